// SPDX-License-Identifier: MIT
#include "ResidentMemory.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace vexa::soak {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr auto kWarmUp = std::chrono::seconds(1);

}  // namespace

ResidentMemory::~ResidentMemory() { Stop(); }

void ResidentMemory::Start() {
    m_stop = false;
    m_samples.clear();
    m_sampler = std::thread([this] {
        const auto begin = std::chrono::steady_clock::now();
        while (!m_stop) {
            const auto elapsed = std::chrono::steady_clock::now() - begin;
            if (elapsed >= kWarmUp) {
                m_samples.emplace_back(elapsed, Now());
            }
            std::this_thread::sleep_for(kInterval);
        }
    });
}

void ResidentMemory::Stop() {
    m_stop = true;
    if (m_sampler.joinable()) {
        m_sampler.join();
    }
}

std::uint64_t ResidentMemory::StartPeak() const { return PeakBetween(0.0, 0.2); }

std::uint64_t ResidentMemory::EndPeak() const { return PeakBetween(0.8, 1.0); }

std::uint64_t ResidentMemory::Now() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmRSS:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

std::uint64_t ResidentMemory::PeakBetween(double fromFraction, double toFraction) const {
    if (m_samples.empty()) {
        return 0;
    }
    const auto first = m_samples.front().first;
    const auto span = m_samples.back().first - first;
    std::uint64_t peak = 0;
    for (const auto& [when, kib] : m_samples) {
        const double at = span.count() == 0 ? 0.0
                                            : static_cast<double>((when - first).count()) /
                                                  static_cast<double>(span.count());
        if (at >= fromFraction && at <= toFraction) {
            peak = std::max(peak, kib);
        }
    }
    return peak;
}

}  // namespace vexa::soak
