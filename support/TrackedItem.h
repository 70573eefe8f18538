// SPDX-License-Identifier: MIT
// TrackedItem: a data item whose content proves where it came from and that it arrived whole,
// and which tells when it is deleted.
//
// An item carries its producer's number, its sequence number within that producer, and a payload
// of 0 to 255 bytes derived from both. Intact() recomputes the payload, so an item that was
// corrupted, mixed up with another or read after deletion fails the check. LiveCount() counts the
// items in existence, so a run can tell that every item it made was deleted; an item made with a
// ledger also notes its deletion there, so a test can tell which items were deleted, and how
// often.
//
// Thread safety: an item is used by one thread at a time; LiveCount may be read on any thread.
#pragma once

#include "ConsumptionData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::support {

class ItemLedger;

class TrackedItem : public ConsumptionData {
public:
    // `pLedger` (may be null) outlives the item; not owned.
    TrackedItem(std::uint32_t producer, std::int64_t sequence, ItemLedger* pLedger = nullptr);
    ~TrackedItem() override;

    TrackedItem(const TrackedItem&) = delete;
    TrackedItem& operator=(const TrackedItem&) = delete;

    // "item P/S".
    std::wstring GetData() override;

    std::uint32_t Producer() const { return m_producer; }
    std::int64_t Sequence() const { return m_sequence; }
    // Whether the payload is the one this producer and sequence number give.
    bool Intact() const;

    static std::int64_t LiveCount();

private:
    static std::vector<unsigned char> PayloadFor(std::uint32_t producer, std::int64_t sequence);

    // Fixed after construction.
    const std::uint32_t m_producer;
    const std::int64_t m_sequence;
    const std::vector<unsigned char> m_payload;
    ItemLedger* const m_pLedger;  // not owned; may be null
};

}  // namespace vexa::support
