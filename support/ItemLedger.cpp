// SPDX-License-Identifier: MIT
#include "ItemLedger.h"

namespace vexa::support {

void ItemLedger::MarkDeleted(std::int64_t sequence) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_deletions[sequence];
}

int ItemLedger::Deletions(std::int64_t sequence) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_deletions.find(sequence);
    return found == m_deletions.end() ? 0 : found->second;
}

}  // namespace vexa::support
