// SPDX-License-Identifier: MIT
// ItemLedger: counts how often each TrackedItem given to it has been deleted, by the item's
// sequence number (the items of one ledger carry numbers of their own).
//
// Thread safe: items may be deleted on any thread while another thread asks.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace vexa::support {

class ItemLedger {
public:
    void MarkDeleted(std::int64_t sequence);
    // How often the item has been deleted: 0 while it lives, 1 once deleted.
    int Deletions(std::int64_t sequence) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::int64_t, int> m_deletions;  // guarded by m_mutex
};

}  // namespace vexa::support
