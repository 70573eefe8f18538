// SPDX-License-Identifier: MIT
// ConsumptionData: the data item that depositories carry from producers to consumers.
//
// An item is owned by one OwnerPtr<ConsumptionData> at a time and deleted through the deleter its
// maker attached; the virtual destructor lets an item adopted as ConsumptionData be destroyed as
// its own type. The library never creates, reads or looks inside an item: hosts derive their own
// items and read them with GetData. InplaceMessageData is the one item the library provides.
//
// Thread safety: these classes hold no state; InplaceMessageData::GetData may run on any number
// of threads at once.
#pragma once

#include "OvDataSynchronizationExport.h"

#include <string>

namespace vexa {

class OVDATASYNCHRONIZATION_EXPORT ConsumptionData {
public:
    ConsumptionData();
    ConsumptionData(const ConsumptionData& other);
    ConsumptionData& operator=(const ConsumptionData& other);
    virtual ~ConsumptionData();

    // The item's content as text.
    virtual std::wstring GetData() = 0;
};

// An item whose text is always the test message "Test communication ".
class OVDATASYNCHRONIZATION_EXPORT InplaceMessageData : public ConsumptionData {
public:
    InplaceMessageData();
    InplaceMessageData(const InplaceMessageData& other);
    InplaceMessageData& operator=(const InplaceMessageData& other);
    ~InplaceMessageData() override;

    // A new string of the 19 characters "Test communication ", on every call.
    std::wstring GetData() override;
};

}  // namespace vexa
