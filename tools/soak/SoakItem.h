// SoakItem: a data item whose content proves where it came from and that it arrived whole.
//
// An item carries its producer's number, its sequence number within that producer, and a payload
// of 0 to 255 bytes derived from both. Intact() recomputes the payload, so an item that was
// corrupted, mixed up with another or read after deletion fails the check. LiveCount() counts the
// items in existence, so a soak can tell that every item it made was deleted exactly once.
//
// Thread safety: an item is used by one thread at a time; LiveCount may be read on any thread.
#pragma once

#include "ConsumptionData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::soak {

class SoakItem : public ConsumptionData {
public:
    SoakItem(std::uint32_t producer, std::uint64_t sequence);
    ~SoakItem() override;

    SoakItem(const SoakItem&) = delete;
    SoakItem& operator=(const SoakItem&) = delete;

    std::wstring GetData() override;

    std::uint32_t Producer() const { return m_producer; }
    std::uint64_t Sequence() const { return m_sequence; }
    // Whether the payload is the one this producer and sequence number give.
    bool Intact() const;

    static std::int64_t LiveCount();

private:
    static std::vector<unsigned char> PayloadFor(std::uint32_t producer, std::uint64_t sequence);

    // Fixed after construction.
    const std::uint32_t m_producer;
    const std::uint64_t m_sequence;
    const std::vector<unsigned char> m_payload;
};

}  // namespace vexa::soak
