// SPDX-License-Identifier: MIT
// DesignModelQueue: a model of the depository's locking design, compiled into the benchmarks only,
// so that the library can be measured against what the design itself costs.
//
// Every queue of the process shares one mutex and one condition variable; every Add and Remove
// notifies all waiters under the lock, and each waiter re-tests its own queue's condition. Owns
// the items it holds. Capacity 1 or more bounds the count; a negative capacity means no bound.
//
// Thread safety: any number of threads may call Add and Remove on any number of queues at once.
#pragma once

#include "ConsumptionData.h"
#include "OwnerPtr.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace vexa::bench {

class DesignModelQueue {
public:
    explicit DesignModelQueue(std::int32_t capacity) : m_capacity(capacity) {}

    DesignModelQueue(const DesignModelQueue&) = delete;
    DesignModelQueue& operator=(const DesignModelQueue&) = delete;

    // Appends `item`, first waiting while the queue is full; woken by any Remove of any queue.
    void Add(OwnerPtr<ConsumptionData> item);

    // Takes the oldest item, first waiting while the queue is empty; woken by any Add of any queue.
    OwnerPtr<ConsumptionData> Remove();

    // Remove waiting at most `timeout`: no value when none came by then.
    std::optional<OwnerPtr<ConsumptionData>> RemoveFor(std::chrono::steady_clock::duration timeout);

private:
    bool HasRoom() const {
        return m_capacity < 0 || m_items.size() < static_cast<std::size_t>(m_capacity);
    }

    // The one lock and condition of every model queue.
    static std::mutex s_lock;
    static std::condition_variable s_condition;

    // Fixed after construction.
    const std::int32_t m_capacity;
    // Guarded by s_lock.
    std::deque<OwnerPtr<ConsumptionData>> m_items;
};

}  // namespace vexa::bench
