// SPDX-License-Identifier: MIT
// OvdsSoak: puts the thread exchange and the process exchange under load at once for a given
// number of seconds (default 60), checks every item and object as it goes, and prints a summary:
// items, objects, warnings by message, log lines, and the peak resident memory at the start and
// at the end of the run. Exits 1 when a check failed or the resident memory grew.
//
// usage: OvdsSoak [SECONDS]
#include "ResidentMemory.h"
#include "SoakDiagnostics.h"
#include "Soaks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

namespace {

// The end peak may exceed the start peak by this much before the soak counts it as growth:
// allocator caches and thread stacks settle during the first seconds.
constexpr std::uint64_t kRssSlackKiB = std::uint64_t{8} * 1024;

int ParseSeconds(int argc, char** argv) {
    if (argc < 2) {
        return 60;
    }
    char* pEnd = nullptr;
    const long seconds = std::strtol(argv[1], &pEnd, 10);
    if (*pEnd != '\0' || seconds < 1 || seconds > 24L * 3600) {
        std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
        std::exit(2);
    }
    return static_cast<int>(seconds);
}

// A count as printf's %llu takes it.
unsigned long long Llu(std::uint64_t count) { return count; }

void PrintTally(const char* title, const std::map<std::string, std::uint64_t>& tally) {
    std::printf("%s:%s\n", title, tally.empty() ? " none" : "");
    for (const auto& [text, count] : tally) {
        std::printf("  %12llu  \"%s\"\n", Llu(count), text.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = ParseSeconds(argc, argv);
    vexa::soak::SoakDiagnostics diagnostics;
    vexa::soak::ResidentMemory memory;
    memory.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    auto segments = std::async(std::launch::async,
                               [&] { return vexa::soak::RunSegmentSoak(diagnostics, deadline); });
    const auto threads = vexa::soak::RunThreadSoak(diagnostics, deadline);
    const auto objects = segments.get();

    memory.Stop();
    const auto startKiB = memory.StartPeak();
    const auto endKiB = memory.EndPeak();
    const bool grew = endKiB > startKiB + kRssSlackKiB;

    std::printf("soak of %d s\n", seconds);
    std::printf("%s\n%s\n", threads.c_str(), objects.c_str());
    PrintTally("warnings", diagnostics.Warnings());
    PrintTally("log lines", diagnostics.LogLines());
    std::printf("max resident memory: %llu KiB at the start, %llu KiB at the end%s\n",
                Llu(startKiB), Llu(endKiB), grew ? " (GREW)" : "");
    for (const auto& failure : diagnostics.FirstFailures()) {
        std::printf("FAILED: %s\n", failure.c_str());
    }
    const auto failures = diagnostics.FailureCount();
    std::printf("checks: %llu failed\n", Llu(failures));
    return failures == 0 && !grew ? 0 : 1;
}
