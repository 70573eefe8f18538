// ExactlyOnceLedger: checks, while a soak runs and in bounded memory, that every item of every
// producer is delivered exactly once.
//
// Each producer numbers its items 0, 1, 2, ... Record(producer, sequence) notes one delivery and
// answers false at once for a duplicate. Because a depository hands items out oldest first, the
// deliveries of one producer arrive nearly in order: the ledger keeps, per producer, the first
// number not yet delivered and the few delivered beyond it, so its memory stays as small as the
// number of items in flight. Complete(producer, count) tells, at the end, whether exactly the
// numbers 0 to count - 1 were delivered.
//
// Thread safety: all operations may be called from any thread at once; one mutex per producer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vexa::soak {

class ExactlyOnceLedger {
public:
    explicit ExactlyOnceLedger(std::uint32_t producers);

    // False when this item had been delivered already.
    bool Record(std::uint32_t producer, std::uint64_t sequence);

    // Whether exactly the items 0 .. count - 1 of the producer were delivered, each once.
    bool Complete(std::uint32_t producer, std::uint64_t count) const;

private:
    struct Account {
        // Guards the two members below.
        mutable std::mutex mutex;
        // Every number below it has been delivered.
        std::uint64_t frontier = 0;
        // Numbers above the frontier delivered already.
        std::set<std::uint64_t> ahead;
    };

    // Fixed after construction; each account guarded by its own mutex.
    std::vector<std::unique_ptr<Account>> m_accounts;
};

}  // namespace vexa::soak
