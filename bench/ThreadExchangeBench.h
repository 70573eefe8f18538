// SPDX-License-Identifier: MIT
// The thread-exchange benchmarks: the library's Depository beside the design model, the textbook
// queue and tbb::concurrent_bounded_queue, in the same scenarios.
#pragma once

#include "BenchSettings.h"

namespace vexa::bench {

// Registers every thread-exchange benchmark under names "thread/<scenario>/<queue>".
void RegisterThreadExchangeBenchmarks(const BenchSettings& settings);

}  // namespace vexa::bench
