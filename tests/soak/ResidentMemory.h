// SPDX-License-Identifier: MIT
// ResidentMemory: samples the process's resident memory while a soak runs, so the soak can show
// that it does not grow.
//
// Start() begins sampling VmRSS every 100 ms on a thread of its own; Stop() ends and joins it.
// StartPeak() is the largest sample of the first fifth of the sampled time (after the first
// second, which the warm-up fills), EndPeak() the largest of the last fifth.
//
// Thread safety: Start and Stop from one thread; the peaks after Stop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace vexa::soak {

class ResidentMemory {
public:
    ResidentMemory() = default;
    ~ResidentMemory();

    ResidentMemory(const ResidentMemory&) = delete;
    ResidentMemory& operator=(const ResidentMemory&) = delete;

    void Start();
    void Stop();

    // In KiB; 0 when nothing was sampled.
    std::uint64_t StartPeak() const;
    std::uint64_t EndPeak() const;

    // The resident memory of this process now, in KiB (0 when /proc cannot tell).
    static std::uint64_t Now();

private:
    using Sample = std::pair<std::chrono::steady_clock::duration, std::uint64_t>;

    std::uint64_t PeakBetween(double fromFraction, double toFraction) const;

    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
    // Written by the sampler thread only until Stop has joined it.
    std::vector<Sample> m_samples;
};

}  // namespace vexa::soak
