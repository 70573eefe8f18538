// DeliveryLedger: counts how often each item of a threads run reached a consumer.
//
// Items are numbered per producer; producer p makes items 0 .. quota(p) - 1, or fewer when a run
// is cut short. Record may be called from any number of consumer threads at once (one atomic
// counter per item); Summary reads the counters and is called once every consumer has been
// joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vexa::demo {

struct DeliverySummary {
    std::uint64_t expected = 0;
    std::uint64_t deliveredOnce = 0;
    std::uint64_t missing = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t unknown = 0;  // items that no producer of this run could have made
};

class DeliveryLedger {
public:
    explicit DeliveryLedger(const std::vector<std::uint64_t>& quotas);

    void Record(std::uint32_t producerIndex, std::uint64_t sequence);
    // The items that producer p made are 0 .. made[p] - 1 (made[p] at most its quota); an item
    // recorded beyond them counts as unknown.
    DeliverySummary Summary(const std::vector<std::uint64_t>& made) const;

private:
    // Fixed after construction: where each producer's counters start.
    std::vector<std::uint64_t> m_firstIndex;
    std::vector<std::uint64_t> m_quotas;
    std::uint64_t m_total;
    // Updated by consumers without a lock.
    std::unique_ptr<std::atomic<std::uint32_t>[]> m_counts;
    std::atomic<std::uint64_t> m_unknown{0};
};

}  // namespace vexa::demo
