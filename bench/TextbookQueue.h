// SPDX-License-Identifier: MIT
// TextbookQueue: the bounded blocking queue a C++ developer would write first, a peer that the
// benchmarks measure the depository against. Compiled into the benchmarks only.
//
// Each queue has its own mutex and two condition variables (room, items); a waiter is woken by
// notify_one after the lock is released, so it never wakes into a held lock. Owns the items it
// holds. Capacity 1 or more bounds the count; a negative capacity means no bound.
//
// Thread safety: any number of threads may call Add and Remove at once.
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
#include <utility>

namespace vexa::bench {

class TextbookQueue {
public:
    explicit TextbookQueue(std::int32_t capacity) : m_capacity(capacity) {}

    TextbookQueue(const TextbookQueue&) = delete;
    TextbookQueue& operator=(const TextbookQueue&) = delete;

    // Appends `item`, first waiting while the queue is full; woken by a Remove of this queue.
    void Add(OwnerPtr<ConsumptionData> item) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_room.wait(lock, [this] { return HasRoom(); });
            m_items.push_back(std::move(item));
        }
        m_filled.notify_one();
    }

    // Takes the oldest item, first waiting while the queue is empty; woken by an Add of this queue.
    OwnerPtr<ConsumptionData> Remove() {
        OwnerPtr<ConsumptionData> item;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_filled.wait(lock, [this] { return !m_items.empty(); });
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        m_room.notify_one();
        return item;
    }

    // Remove waiting at most `timeout`: no value when none came by then.
    std::optional<OwnerPtr<ConsumptionData>> RemoveFor(
        std::chrono::steady_clock::duration timeout) {
        std::optional<OwnerPtr<ConsumptionData>> item;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_filled.wait_for(lock, timeout, [this] { return !m_items.empty(); })) {
                return item;
            }
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        m_room.notify_one();
        return item;
    }

private:
    bool HasRoom() const {
        return m_capacity < 0 || m_items.size() < static_cast<std::size_t>(m_capacity);
    }

    // Fixed after construction.
    const std::int32_t m_capacity;
    // Guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_room;
    std::condition_variable m_filled;
    std::deque<OwnerPtr<ConsumptionData>> m_items;
};

}  // namespace vexa::bench
