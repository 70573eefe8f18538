// SPDX-License-Identifier: MIT
// BenchSettings: how long the benchmarks run, chosen once in main before any is registered.
//
// The quick run measures every figure once with short batches (under a minute on two cores);
// the full run repeats each figure, interleaved with its peers, and reports medians.
#pragma once

namespace vexa::bench {

struct BenchSettings {
    bool quick = false;
    // Least time Google Benchmark spends on one figure, in seconds.
    double minTime = 0.5;
    // Items that one pipeline moves per measured batch.
    int itemsPerPipeline = 20000;
    // Hand-offs sampled for the latency percentiles.
    int handOffSamples = 20000;
};

}  // namespace vexa::bench
