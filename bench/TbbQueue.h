// SPDX-License-Identifier: MIT
// TbbQueue: tbb::concurrent_bounded_queue behind the Add/Remove calls the benchmarks use, a peer
// that a developer could pick instead of the depository. Compiled into the benchmarks only.
//
// Owns the items it holds. Capacity 1 or more bounds the count; a negative capacity means no bound.
//
// Thread safety: any number of threads may call Add and Remove at once.
#pragma once

#include "ConsumptionData.h"
#include "OwnerPtr.h"

#include <tbb/concurrent_queue.h>

#include <cstdint>
#include <utility>

namespace vexa::bench {

class TbbQueue {
public:
    explicit TbbQueue(std::int32_t capacity) {
        if (capacity >= 0) {
            m_items.set_capacity(capacity);
        }
    }

    TbbQueue(const TbbQueue&) = delete;
    TbbQueue& operator=(const TbbQueue&) = delete;

    // Appends `item`, first waiting while the queue is full.
    void Add(OwnerPtr<ConsumptionData> item) { m_items.push(std::move(item)); }

    // Takes the oldest item, first waiting while the queue is empty.
    OwnerPtr<ConsumptionData> Remove() {
        OwnerPtr<ConsumptionData> item;
        m_items.pop(item);
        return item;
    }

private:
    tbb::concurrent_bounded_queue<OwnerPtr<ConsumptionData>> m_items;
};

}  // namespace vexa::bench
