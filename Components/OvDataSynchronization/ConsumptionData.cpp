// SPDX-License-Identifier: MIT
#include "ConsumptionData.h"

namespace vexa {

ConsumptionData::ConsumptionData() = default;
ConsumptionData::ConsumptionData(const ConsumptionData&) = default;
ConsumptionData& ConsumptionData::operator=(const ConsumptionData&) = default;
ConsumptionData::~ConsumptionData() = default;

InplaceMessageData::InplaceMessageData() = default;
InplaceMessageData::InplaceMessageData(const InplaceMessageData&) = default;
InplaceMessageData& InplaceMessageData::operator=(const InplaceMessageData&) = default;
InplaceMessageData::~InplaceMessageData() = default;

std::wstring InplaceMessageData::GetData() { return L"Test communication "; }

}  // namespace vexa
