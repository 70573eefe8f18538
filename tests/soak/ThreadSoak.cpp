// SPDX-License-Identifier: MIT
#include "Soaks.h"

#include "Consumer.h"
#include "DeliveryLedger.h"
#include "Depository.h"
#include "Producer.h"
#include "TarnInPlaceEditConsumer.h"
#include "TrackedItem.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vexa::soak {

namespace {

using support::TrackedItem;

constexpr std::array<std::int32_t, 3> kCapacities = {1, 4, 10};
constexpr std::uint32_t kProducersPerDepository = 2;
// One Consumer thread and one in-place edit consumer thread per depository.
constexpr int kConsumerThreadsPerDepository = 2;

// Thrown by a consumer function on the empty item that ends its thread.
struct StopConsuming {};

std::uint32_t ProducerId(std::size_t laneIndex, std::uint32_t slot) {
    return static_cast<std::uint32_t>(laneIndex) * kProducersPerDepository + slot;
}

struct Lane {
    explicit Lane(std::int32_t capacity) : depository(capacity) {}
    Depository depository;
    std::vector<std::uint64_t> made = std::vector<std::uint64_t>(kProducersPerDepository, 0);
};

}  // namespace

std::string RunThreadSoak(SoakDiagnostics& diagnostics,
                          std::chrono::steady_clock::time_point deadline) {
    const auto producers = static_cast<std::uint32_t>(kCapacities.size()) * kProducersPerDepository;
    support::DeliveryLedger ledger(producers);
    std::vector<std::unique_ptr<Lane>> lanes;
    for (const auto capacity : kCapacities) {
        lanes.push_back(std::make_unique<Lane>(capacity));
    }
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> toConsumers{0};
    std::atomic<std::uint64_t> inPlace{0};
    std::atomic<std::uint64_t> inPlaceRuns{0};

    // Checks one delivered item of lane `laneIndex`; throws StopConsuming on the empty item.
    auto check = [&](std::size_t laneIndex, OwnerPtr<ConsumptionData>& item) {
        if (!item) {
            throw StopConsuming{};
        }
        const auto* pItem = dynamic_cast<const TrackedItem*>(item.Get());
        if (pItem == nullptr) {
            diagnostics.Fail("a depository handed out an item that no producer made");
            return;
        }
        if (pItem->Producer() / kProducersPerDepository != laneIndex) {
            diagnostics.Fail("item " + std::to_string(pItem->Producer()) +
                             " came out of another depository");
        }
        if (!pItem->Intact()) {
            diagnostics.Fail("item content corrupted");
        }
        if (!ledger.Record(pItem->Producer(), static_cast<std::uint64_t>(pItem->Sequence()))) {
            diagnostics.Fail("item " + std::to_string(pItem->Producer()) + "/" +
                             std::to_string(pItem->Sequence()) + " delivered twice");
        }
    };

    std::vector<std::thread> producerThreads;
    std::vector<std::thread> consumerThreads;
    for (std::size_t laneIndex = 0; laneIndex < lanes.size(); ++laneIndex) {
        Lane& lane = *lanes[laneIndex];
        for (std::uint32_t slot = 0; slot < kProducersPerDepository; ++slot) {
            const std::uint32_t producerId = ProducerId(laneIndex, slot);
            producerThreads.emplace_back([&lane, &stop, slot, producerId] {
                Producer producer(&lane.depository);
                std::int64_t sequence = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    producer.Run([producerId, &sequence] {
                        return OwnerPtr<ConsumptionData>(new TrackedItem(producerId, sequence++));
                    });
                }
                lane.made[slot] = static_cast<std::uint64_t>(sequence);
            });
        }
        consumerThreads.emplace_back([&lane, &check, &toConsumers, laneIndex] {
            Consumer consumer(&lane.depository);
            try {
                consumer.Run([&](OwnerPtr<ConsumptionData> item) {
                    check(laneIndex, item);
                    toConsumers.fetch_add(1, std::memory_order_relaxed);
                });
            } catch (const StopConsuming&) {
            }
        });
        consumerThreads.emplace_back([&lane, &check, &inPlace, &inPlaceRuns, laneIndex] {
            TarnInPlaceEditConsumer consumer(&lane.depository);
            try {
                for (;;) {
                    consumer.Run([&](OwnerPtr<ConsumptionData> item) {
                        check(laneIndex, item);
                        inPlace.fetch_add(1, std::memory_order_relaxed);
                    });
                    inPlaceRuns.fetch_add(1, std::memory_order_relaxed);
                }
            } catch (const StopConsuming&) {
            }
        });
    }

    std::this_thread::sleep_until(deadline);
    stop = true;
    for (auto& thread : producerThreads) {
        thread.join();
    }
    for (auto& lane : lanes) {
        for (int i = 0; i < kConsumerThreadsPerDepository; ++i) {
            lane->depository.Add(OwnerPtr<ConsumptionData>());
        }
    }
    for (auto& thread : consumerThreads) {
        thread.join();
    }

    std::uint64_t itemsMade = 0;
    for (std::size_t laneIndex = 0; laneIndex < lanes.size(); ++laneIndex) {
        const Lane& lane = *lanes[laneIndex];
        if (!lane.depository.Empty()) {
            diagnostics.Fail("depository " + std::to_string(laneIndex) + " not empty at the end");
        }
        for (std::uint32_t slot = 0; slot < kProducersPerDepository; ++slot) {
            const std::uint32_t producerId = ProducerId(laneIndex, slot);
            itemsMade += lane.made[slot];
            if (!ledger.Complete(producerId, lane.made[slot])) {
                diagnostics.Fail("producer " + std::to_string(producerId) +
                                 ": items lost or delivered out of the ledger");
            }
        }
    }
    if (TrackedItem::LiveCount() != 0) {
        diagnostics.Fail(std::to_string(TrackedItem::LiveCount()) + " items never deleted");
    }
    return "items: " + std::to_string(itemsMade) + " made over " + std::to_string(lanes.size()) +
           " depositories, " + std::to_string(toConsumers) + " to consumers, " +
           std::to_string(inPlace) + " in place (" + std::to_string(inPlaceRuns) +
           " in-place runs)";
}

}  // namespace vexa::soak
