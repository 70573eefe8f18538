// SPDX-License-Identifier: MIT
// DeliveryLedger: checks, while a run goes on and in bounded memory, that every item of every
// producer is delivered exactly once.
//
// Each producer numbers its items 0, 1, 2, ... Record(producer, sequence) notes one delivery and
// answers at once whether it was the item's first. Because a depository hands items out oldest
// first, the deliveries of one producer arrive nearly in order: the ledger keeps, per producer,
// the first number not yet delivered and the few delivered beyond it, so its memory stays as
// small as the number of items in flight (items delivered more than once, which a sound run has
// none of, are kept besides). At the end, Summary and Complete tell how the items that were
// made fared.
//
// Thread safety: all operations may be called from any thread at once; one mutex per producer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace vexa::support {

struct DeliverySummary {
    std::uint64_t expected = 0;  // the items made
    std::uint64_t deliveredOnce = 0;
    std::uint64_t missing = 0;
    std::uint64_t duplicated = 0;  // items delivered more than once
    std::uint64_t unknown = 0;     // deliveries of items that no producer made
};

class DeliveryLedger {
public:
    // Producers 0 .. producers - 1.
    explicit DeliveryLedger(std::uint32_t producers);

    // False when the item had been delivered already, or no producer of the ledger made it.
    bool Record(std::uint32_t producer, std::uint64_t sequence);

    // Producer p made the items 0 .. made[p] - 1 (none where `made` has no entry for it); a
    // delivery of any other item counts as unknown.
    DeliverySummary Summary(const std::vector<std::uint64_t>& made) const;

    // Whether exactly the items 0 .. count - 1 of the producer were delivered, each once.
    bool Complete(std::uint32_t producer, std::uint64_t count) const;

private:
    struct Account {
        // Guards the members below.
        mutable std::mutex mutex;
        // Every number below it has been delivered.
        std::uint64_t frontier = 0;
        // Numbers above the frontier delivered already.
        std::set<std::uint64_t> ahead;
        // Numbers delivered again, with how many deliveries came after the first.
        std::map<std::uint64_t, std::uint64_t> repeats;
    };

    static DeliverySummary Tally(const Account& account, std::uint64_t made);

    // Fixed after construction; each account guarded by its own mutex.
    std::vector<std::unique_ptr<Account>> m_accounts;
    // Deliveries from producers the ledger does not know.
    std::atomic<std::uint64_t> m_unknownProducers{0};
};

}  // namespace vexa::support
