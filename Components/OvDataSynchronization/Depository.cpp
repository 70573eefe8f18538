// SPDX-License-Identifier: MIT
#include "Depository.h"

#include "LibraryWarning.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace vexa {

namespace {

// One lock and one condition for every depository of the process. Defined in this order, they
// are created at library load the lock first and destroyed at unload the condition first.
std::mutex g_depositoryLock;
std::condition_variable g_depositoryCondition;

}  // namespace

Depository::Depository(std::int32_t capacity) : m_capacity(capacity) {}

Depository::~Depository() = default;

void Depository::Add(OwnerPtr<ConsumptionData> item) {
    if (m_capacity == 0) {
        // The caller destroys the refused item after this returns, under no lock.
        OVDS_WARN("vexa::Depository::Add", L"m_capacity为0，数据未存入!");
        return;
    }
    std::unique_lock<std::mutex> lock(g_depositoryLock);
    // The capacity, widened with its sign and read as unsigned: a negative one is beyond any
    // count, so it never makes Add wait.
    const auto limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_capacity));
    while (static_cast<std::uint64_t>(m_items.size()) >= limit) {
        g_depositoryCondition.wait(lock);
    }
    m_items.push_back(std::move(item));
    // Notify under the lock: every waiter of every depository re-tests its own condition.
    g_depositoryCondition.notify_all();
}

OwnerPtr<ConsumptionData> Depository::Remove() {
    std::unique_lock<std::mutex> lock(g_depositoryLock);
    while (m_items.empty()) {
        g_depositoryCondition.wait(lock);
    }
    OwnerPtr<ConsumptionData> item(std::move(m_items.front()));
    m_items.pop_front();
    g_depositoryCondition.notify_all();
    return item;
}

bool Depository::Empty() const {
    std::lock_guard<std::mutex> lock(g_depositoryLock);
    return m_items.empty();
}

}  // namespace vexa
