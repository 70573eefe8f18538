// ovds-example: a host that links the installed OvDataSynchronization package.
//
// A producer thread hands numbered items to a consumer thread through a Depository; the
// consumer stops at the empty item stored after the last one. Exits 0 when every item arrived
// once and in order.
#include "ConsumptionData.h"
#include "Depository.h"
#include "OvDataSynchronizationVersion.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The host's own item type.
class Number final : public vexa::ConsumptionData {
public:
    explicit Number(int value) : m_value(value) {}
    std::wstring GetData() override { return std::to_wstring(m_value); }

private:
    int m_value;
};

constexpr int kItems = 1000;

bool HandItemsToAnotherThread() {
    vexa::Depository depository(16);
    std::vector<std::wstring> received;

    std::thread consumer([&] {
        for (;;) {
            vexa::OwnerPtr<vexa::ConsumptionData> item = depository.Remove();
            if (!item) {
                return;  // the stop signal
            }
            received.push_back(item->GetData());
        }
    });
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) {
            depository.Add(vexa::OwnerPtr<vexa::ConsumptionData>(new Number(i)));
        }
        depository.Add(vexa::OwnerPtr<vexa::ConsumptionData>());
    });
    producer.join();
    consumer.join();

    bool inOrder = received.size() == kItems;
    for (int i = 0; inOrder && i < kItems; ++i) {
        inOrder = received[static_cast<std::size_t>(i)] == std::to_wstring(i);
    }
    std::printf("threads: %zu of %d items arrived%s\n", received.size(), kItems,
                inOrder ? ", each once and in order" : ", NOT as sent");
    return inOrder;
}

}  // namespace

int main() {
    std::printf("ovds-example, built against OvDataSynchronization %s\n",
                OVDATASYNCHRONIZATION_VERSION);
    return HandItemsToAnotherThread() ? 0 : 1;
}
