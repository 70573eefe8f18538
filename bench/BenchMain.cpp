// SPDX-License-Identifier: MIT
// The benchmark program: registers the thread-exchange and process-exchange benchmarks and runs
// them through Google Benchmark.
//
// Own options, taken before Google Benchmark sees the command line:
//   --quick   every figure once, short batches (under a minute on two cores);
//   --reader  (first, internal) run as the reader process of a process-exchange benchmark;
//   --round-trips (first, internal) a fixed number of round trips, for a count of their system
//             calls (bench/SystemCallCount.sh);
// otherwise every figure is repeated, interleaved with its peers, and reported as medians.
// Options of Google Benchmark (--benchmark_out=..., --benchmark_filter=...) pass through and
// win over the defaults set here.
#include "BenchSettings.h"
#ifdef OVDS_BENCH_NATS
#include "NatsExchangeBench.h"
#endif
#include "ProcessExchangeBench.h"
#include "ThpSettings.h"
#include "ThreadExchangeBench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--reader") == 0) {
        return vexa::bench::RunReader(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--round-trips") == 0) {
        return vexa::bench::RunCountedRoundTrips(argc, argv);
    }
    vexa::bench::BenchSettings settings;
    std::vector<std::string> arguments{argv[0]};
    std::vector<std::string> passed;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings.quick = true;
        } else {
            passed.emplace_back(argv[i]);
        }
    }
    if (settings.quick) {
        settings.minTime = 0.05;
        settings.itemsPerPipeline = 8000;
        settings.handOffSamples = 3000;
    } else {
        arguments.emplace_back("--benchmark_repetitions=5");
        arguments.emplace_back("--benchmark_enable_random_interleaving=true");
        arguments.emplace_back("--benchmark_report_aggregates_only=true");
    }
    arguments.insert(arguments.end(), passed.begin(), passed.end());

    vexa::bench::RecordThpSettings();
    vexa::bench::RegisterThreadExchangeBenchmarks(settings);
    vexa::bench::RegisterProcessExchangeBenchmarks(settings);
#ifdef OVDS_BENCH_NATS
    vexa::bench::RegisterNatsExchangeBenchmarks(settings);
#endif

    std::vector<char*> pointers;
    for (auto& argument : arguments) {
        pointers.push_back(argument.data());
    }
    int count = static_cast<int>(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
