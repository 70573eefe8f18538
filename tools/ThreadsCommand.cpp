#include "ThreadsCommand.h"

#include "ConsoleOutput.h"
#include "Interruption.h"
#include "NumberRange.h"
#include "ProgressLine.h"

#include <cstdio>

namespace vexa::demo {

void AddThreadsOptions(CLI::App& command, ThreadsOptions& options) {
    command.add_option("--producers", options.producers, "Producer threads")
        ->capture_default_str()
        ->check(WholeNumberRange(1, 256));
    command.add_option("--consumers", options.consumers, "Consumer threads")
        ->capture_default_str()
        ->check(WholeNumberRange(1, 256));
    command.add_option("--items", options.items, "Items in all, shared among the producers")
        ->capture_default_str()
        ->check(WholeNumberRange(0, 100000000));
    command.add_option("--capacity", options.capacity, "Capacity of the Depository")
        ->capture_default_str()
        ->check(WholeNumberRange(1, 1000000));
}

int RunThreadsCommand(const ThreadsOptions& options) {
    std::atomic<std::uint64_t> moved{0};
    ThreadsReport report;
    PrintThreadsHeader(options, stdout);
    {
        ProgressLine progress(moved, static_cast<std::uint64_t>(options.items), stdout);
        report = RunThreads(options, moved, Interrupted);
        progress.Stop(report.stoppedEarly ? ProgressLine::LineEnd::Keep
                                          : ProgressLine::LineEnd::Clear);
    }
    PrintThreadsReport(options, report, stdout);
    if (report.stoppedEarly) {
        Print(stdout, "interrupted: %s\n",
              report.Passed() ? "every check held for the items made" : "A CHECK FAILED");
        return 1;
    }
    Print(stdout, "%s\n", report.Passed() ? "every check held" : "A CHECK FAILED");
    return report.Passed() ? 0 : 1;
}

}  // namespace vexa::demo
