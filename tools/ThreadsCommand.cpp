#include "ThreadsCommand.h"

#include "ProgressLine.h"

#include <cstdio>

namespace vexa::demo {

void AddThreadsOptions(CLI::App& command, ThreadsOptions& options) {
    command.add_option("--producers", options.producers, "Producer threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    command.add_option("--consumers", options.consumers, "Consumer threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    command.add_option("--items", options.items, "Items in all, shared among the producers")
        ->capture_default_str()
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{100000000}));
    command.add_option("--capacity", options.capacity, "Capacity of the Depository")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
}

int RunThreadsCommand(const ThreadsOptions& options) {
    std::atomic<std::uint64_t> moved{0};
    ThreadsReport report;
    {
        ProgressLine progress(moved, static_cast<std::uint64_t>(options.items), stdout);
        report = RunThreads(options, moved);
    }
    PrintThreadsReport(options, report, stdout);
    std::printf("%s\n", report.Passed() ? "every check held" : "A CHECK FAILED");
    return report.Passed() ? 0 : 1;
}

}  // namespace vexa::demo
