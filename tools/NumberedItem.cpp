// SPDX-License-Identifier: MIT
#include "NumberedItem.h"

namespace vexa::demo {

NumberedItem::NumberedItem(std::uint32_t producerIndex, std::uint64_t sequence)
    : m_producerIndex(producerIndex), m_sequence(sequence) {}

std::wstring NumberedItem::GetData() {
    return L"producer " + std::to_wstring(m_producerIndex) + L", item " +
           std::to_wstring(m_sequence);
}

}  // namespace vexa::demo
