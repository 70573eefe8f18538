#include "SoakItem.h"

#include <atomic>

namespace vexa::soak {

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

SoakItem::SoakItem(std::uint32_t producer, std::uint64_t sequence)
    : m_producer(producer), m_sequence(sequence), m_payload(PayloadFor(producer, sequence)) {
    g_liveItems.fetch_add(1, std::memory_order_relaxed);
}

SoakItem::~SoakItem() { g_liveItems.fetch_sub(1, std::memory_order_relaxed); }

std::wstring SoakItem::GetData() {
    return L"item " + std::to_wstring(m_producer) + L"/" + std::to_wstring(m_sequence);
}

bool SoakItem::Intact() const { return m_payload == PayloadFor(m_producer, m_sequence); }

std::int64_t SoakItem::LiveCount() { return g_liveItems.load(std::memory_order_relaxed); }

std::vector<unsigned char> SoakItem::PayloadFor(std::uint32_t producer, std::uint64_t sequence) {
    std::uint64_t state = Mix((static_cast<std::uint64_t>(producer) << 40) ^ sequence);
    std::vector<unsigned char> payload(state & 0xFF);
    for (auto& byte : payload) {
        state = Mix(state);
        byte = static_cast<unsigned char>(state);
    }
    return payload;
}

}  // namespace vexa::soak
