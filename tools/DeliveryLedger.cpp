#include "DeliveryLedger.h"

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

DeliverySummary DeliveryLedger::Summary() const {
    DeliverySummary summary;
    summary.expected = m_total;
    summary.unknown = m_unknown.load();
    for (std::uint64_t i = 0; i < m_total; ++i) {
        const std::uint32_t count = m_counts[i].load();
        if (count == 0) {
            ++summary.missing;
        } else if (count == 1) {
            ++summary.deliveredOnce;
        } else {
            ++summary.duplicated;
        }
    }
    return summary;
}

}  // namespace vexa::demo
