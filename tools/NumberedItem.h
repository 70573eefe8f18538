// SPDX-License-Identifier: MIT
// NumberedItem: the demo's own data item, which tells which producer made it and in which order.
//
// A host derives its items from ConsumptionData; this one carries the producer's index and the
// item's place in that producer's sequence, so that a consumer can check that every item arrives
// exactly once and that each producer's items keep their order. Immutable, so any thread may
// read it.
#pragma once

#include "ConsumptionData.h"

#include <cstdint>
#include <string>

namespace vexa::demo {

class NumberedItem final : public ConsumptionData {
public:
    NumberedItem(std::uint32_t producerIndex, std::uint64_t sequence);

    // "producer P, item S".
    std::wstring GetData() override;

    std::uint32_t ProducerIndex() const { return m_producerIndex; }
    std::uint64_t Sequence() const { return m_sequence; }

private:
    const std::uint32_t m_producerIndex;
    const std::uint64_t m_sequence;
};

}  // namespace vexa::demo
