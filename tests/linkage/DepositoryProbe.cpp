// SPDX-License-Identifier: MIT
// A module that the DLL load test loads at run time: it links the library, so loading it loads
// the library's DLL and freeing it unloads that DLL again, while the test program itself never
// links the library.
#include "ConsumptionData.h"
#include "Depository.h"
#include "OwnerPtr.h"

#include <string>
#include <thread>

namespace {

class NumberedItem : public vexa::ConsumptionData {
public:
    explicit NumberedItem(int number) : m_number(number) {}
    std::wstring GetData() override { return std::to_wstring(m_number); }

private:
    int m_number;
};

}  // namespace

// Hands `count` numbered items through a depository of capacity 1 from a second thread to this
// one, so that both sides wait on the library's shared condition; returns how many came out in
// the order they went in. Blocks until every item has passed.
extern "C" __declspec(dllexport) int OvdsProbeHandOver(int count) {
    vexa::Depository depository(1);
    std::thread producer([&depository, count] {
        for (int number = 0; number < count; ++number) {
            depository.Add(vexa::OwnerPtr<vexa::ConsumptionData>(new NumberedItem(number)));
        }
    });
    int inOrder = 0;
    for (int number = 0; number < count; ++number) {
        const vexa::OwnerPtr<vexa::ConsumptionData> item = depository.Remove();
        if (item && item->GetData() == std::to_wstring(number)) {
            ++inOrder;
        }
    }
    producer.join();
    return inOrder;
}
