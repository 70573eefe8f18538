#include "DeliveryLedger.h"

#include <algorithm>

namespace vexa::demo {

DeliveryLedger::DeliveryLedger(const std::vector<std::uint64_t>& quotas)
    : m_quotas(quotas), m_total(0) {
    for (std::uint64_t quota : quotas) {
        m_firstIndex.push_back(m_total);
        m_total += quota;
    }
    m_counts = std::make_unique<std::atomic<std::uint32_t>[]>(m_total);
}

void DeliveryLedger::Record(std::uint32_t producerIndex, std::uint64_t sequence) {
    if (producerIndex >= m_quotas.size() || sequence >= m_quotas[producerIndex]) {
        m_unknown.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_counts[m_firstIndex[producerIndex] + sequence].fetch_add(1, std::memory_order_relaxed);
}

DeliverySummary DeliveryLedger::Summary(const std::vector<std::uint64_t>& made) const {
    DeliverySummary summary;
    summary.unknown = m_unknown.load();
    for (std::size_t p = 0; p < m_quotas.size(); ++p) {
        const std::uint64_t madeHere = p < made.size() ? std::min(made[p], m_quotas[p]) : 0;
        summary.expected += madeHere;
        for (std::uint64_t s = 0; s < m_quotas[p]; ++s) {
            const std::uint32_t count = m_counts[m_firstIndex[p] + s].load();
            if (s >= madeHere) {
                summary.unknown += count;
            } else if (count == 0) {
                ++summary.missing;
            } else if (count == 1) {
                ++summary.deliveredOnce;
            } else {
                ++summary.duplicated;
            }
        }
    }
    return summary;
}

}  // namespace vexa::demo
