// SPDX-License-Identifier: MIT
// The process-exchange benchmarks: a writer process and a reader process taking turns over one
// object, through the library, through the peers a developer could pick instead and through the
// design's floor, beside the copy bandwidth of the machine.
#pragma once

#include "BenchSettings.h"
#include "ReaderProcess.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <initializer_list>

namespace vexa::bench {

// Registers every process-exchange benchmark under names "process/<size>/<kind>",
// "memcpy/64MiB/<pages>" and "archive/64MiB/<operation>".
void RegisterProcessExchangeBenchmarks(const BenchSettings& settings);

// One kind of round trips of an object of `size` bytes, and the name its figures go by.
struct RoundTripPeer {
    const char* name;
    void (*roundTrips)(benchmark::State& state, std::size_t size);
};

// Registers "process/<size>/<peer>" for each of `peers`, size by size: objects of 64 B, 4 KiB and
// 1 MiB, and with `upTo64MiB` of 64 MiB as well; timed in real time.
void RegisterRoundTrips(std::initializer_list<RoundTripPeer> peers, bool upTo64MiB,
                        const BenchSettings& settings);

// Runs round trips until Google Benchmark has enough: `write` stores the object, then the reader
// takes its turn; one round first, untimed. Any failure ends the benchmark with an error.
void RunRoundTrips(benchmark::State& state, ReaderProcess& reader, std::size_t size,
                   const std::function<bool()>& write);

// The reader child's main: arguments "--reader KIND KEY SIZE".
int RunReader(int argc, char** argv);

// The object whose round trips RunCountedRoundTrips makes: small enough that no page hint and no
// page fault adds a system call.
constexpr std::size_t kSystemCallObjectBytes = 64;

// Main of "--round-trips KIND COUNT": one round trip of an object of kSystemCallObjectBytes, then
// COUNT more, outside Google Benchmark, so that bench/SystemCallCount.sh can count their system
// calls under strace. KIND is library, floor or turns, the last the reader's turns alone (no
// object moves), whose calls the count takes off the others'. 0 when every round trip found
// its object.
int RunCountedRoundTrips(int argc, char** argv);

}  // namespace vexa::bench
