// SPDX-License-Identifier: MIT
#include "TrackedItem.h"

#include "ItemLedger.h"

#include <atomic>

namespace vexa::support {

namespace {

std::atomic<std::int64_t> g_liveItems{0};

// SplitMix64: a cheap, well-mixed function of the seed, so neighbouring items differ in every
// payload byte.
std::uint64_t Mix(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

TrackedItem::TrackedItem(std::uint32_t producer, std::int64_t sequence, ItemLedger* pLedger)
    : m_producer(producer),
      m_sequence(sequence),
      m_payload(PayloadFor(producer, sequence)),
      m_pLedger(pLedger) {
    g_liveItems.fetch_add(1, std::memory_order_relaxed);
}

TrackedItem::~TrackedItem() {
    g_liveItems.fetch_sub(1, std::memory_order_relaxed);
    if (m_pLedger != nullptr) {
        m_pLedger->MarkDeleted(m_sequence);
    }
}

std::wstring TrackedItem::GetData() {
    return L"item " + std::to_wstring(m_producer) + L"/" + std::to_wstring(m_sequence);
}

bool TrackedItem::Intact() const { return m_payload == PayloadFor(m_producer, m_sequence); }

std::int64_t TrackedItem::LiveCount() { return g_liveItems.load(std::memory_order_relaxed); }

std::vector<unsigned char> TrackedItem::PayloadFor(std::uint32_t producer, std::int64_t sequence) {
    std::uint64_t state =
        Mix((static_cast<std::uint64_t>(producer) << 40) ^ static_cast<std::uint64_t>(sequence));
    std::vector<unsigned char> payload(state & 0xFF);
    for (auto& byte : payload) {
        state = Mix(state);
        byte = static_cast<unsigned char>(state);
    }
    return payload;
}

}  // namespace vexa::support
