// SPDX-License-Identifier: MIT
#include "DeliveryLedger.h"

#include <algorithm>

namespace vexa::support {

DeliveryLedger::DeliveryLedger(std::uint32_t producers) {
    for (std::uint32_t i = 0; i < producers; ++i) {
        m_accounts.push_back(std::make_unique<Account>());
    }
}

bool DeliveryLedger::Record(std::uint32_t producer, std::uint64_t sequence) {
    if (producer >= m_accounts.size()) {
        m_unknownProducers.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Account& account = *m_accounts[producer];
    std::lock_guard<std::mutex> lock(account.mutex);
    if (sequence < account.frontier || !account.ahead.insert(sequence).second) {
        ++account.repeats[sequence];
        return false;
    }
    while (!account.ahead.empty() && *account.ahead.begin() == account.frontier) {
        account.ahead.erase(account.ahead.begin());
        ++account.frontier;
    }
    return true;
}

DeliverySummary DeliveryLedger::Summary(const std::vector<std::uint64_t>& made) const {
    DeliverySummary summary;
    summary.unknown = m_unknownProducers.load();
    for (std::size_t p = 0; p < m_accounts.size(); ++p) {
        const DeliverySummary one = Tally(*m_accounts[p], p < made.size() ? made[p] : 0);
        summary.expected += one.expected;
        summary.deliveredOnce += one.deliveredOnce;
        summary.missing += one.missing;
        summary.duplicated += one.duplicated;
        summary.unknown += one.unknown;
    }
    return summary;
}

bool DeliveryLedger::Complete(std::uint32_t producer, std::uint64_t count) const {
    const DeliverySummary summary = Tally(*m_accounts.at(producer), count);
    return summary.deliveredOnce == count && summary.duplicated == 0 && summary.unknown == 0;
}

DeliverySummary DeliveryLedger::Tally(const Account& account, std::uint64_t made) {
    std::lock_guard<std::mutex> lock(account.mutex);
    DeliverySummary summary;
    summary.expected = made;
    // The distinct items delivered, below `made` and from it on.
    std::uint64_t madeDelivered = std::min(account.frontier, made);
    std::uint64_t otherDelivered = account.frontier - madeDelivered;
    for (const std::uint64_t sequence : account.ahead) {
        ++(sequence < made ? madeDelivered : otherDelivered);
    }
    summary.unknown = otherDelivered;
    for (const auto& [sequence, again] : account.repeats) {
        if (sequence < made) {
            ++summary.duplicated;
        } else {
            summary.unknown += again;
        }
    }
    summary.deliveredOnce = madeDelivered - summary.duplicated;
    summary.missing = made - madeDelivered;
    return summary;
}

}  // namespace vexa::support
