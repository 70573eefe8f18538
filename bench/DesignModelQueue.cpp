// SPDX-License-Identifier: MIT
#include "DesignModelQueue.h"

#include <utility>

namespace vexa::bench {

std::mutex DesignModelQueue::s_lock;
std::condition_variable DesignModelQueue::s_condition;

void DesignModelQueue::Add(OwnerPtr<ConsumptionData> item) {
    std::unique_lock<std::mutex> lock(s_lock);
    s_condition.wait(lock, [this] { return HasRoom(); });
    m_items.push_back(std::move(item));
    s_condition.notify_all();
}

OwnerPtr<ConsumptionData> DesignModelQueue::Remove() {
    std::unique_lock<std::mutex> lock(s_lock);
    s_condition.wait(lock, [this] { return !m_items.empty(); });
    OwnerPtr<ConsumptionData> item(std::move(m_items.front()));
    m_items.pop_front();
    s_condition.notify_all();
    return item;
}

std::optional<OwnerPtr<ConsumptionData>> DesignModelQueue::RemoveFor(
    std::chrono::steady_clock::duration timeout) {
    std::unique_lock<std::mutex> lock(s_lock);
    if (!s_condition.wait_until(lock, std::chrono::steady_clock::now() + timeout,
                                [this] { return !m_items.empty(); })) {
        return std::nullopt;
    }
    std::optional<OwnerPtr<ConsumptionData>> item(std::move(m_items.front()));
    m_items.pop_front();
    s_condition.notify_all();
    return item;
}

}  // namespace vexa::bench
