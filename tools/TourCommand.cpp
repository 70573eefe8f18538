#include "TourCommand.h"

#include "ThreadsRun.h"
#include "TourConsole.h"

#include <cstdio>
#include <string>

namespace vexa::demo {

namespace {

std::string Unexpected(const std::vector<DebugWarning>& warnings) {
    return warnings.empty() ? std::string()
                            : ", but " + std::to_string(warnings.size()) + " warning(s)";
}

bool ThreadsStep(TourConsole& console) {
    ThreadsOptions options;
    options.producers = 2;
    options.consumers = 2;
    options.items = 20000;
    console.BeginStep("threads: 2 producers and 2 consumers move 20000 items through one "
                      "Depository");
    std::atomic<std::uint64_t> moved{0};
    const ThreadsReport report = RunThreads(options, moved);
    const auto warnings = console.StepWarnings();
    const bool passed = report.Passed() && warnings.empty();
    char details[160];
    std::snprintf(details, sizeof details, "%llu of %llu delivered exactly once, order %s, %.0f items/s",
                  static_cast<unsigned long long>(report.delivery.deliveredOnce),
                  static_cast<unsigned long long>(report.delivery.expected),
                  report.orderKept ? "kept" : "BROKEN", report.ItemsPerSecond());
    console.EndStep(passed, details + Unexpected(warnings));
    return passed;
}

}  // namespace

int RunTourCommand(const char* selfPath) {
    (void)selfPath;
    std::printf("ovds-demo tour: each step runs the library and checks what it did\n");
    int failed = 0;
    {
        TourConsole console(stdout, 1);
        failed += ThreadsStep(console) ? 0 : 1;
    }
    if (failed == 0) {
        std::printf("tour: every check held\n");
        return 0;
    }
    std::printf("tour: %d step(s) FAILED\n", failed);
    return 1;
}

}  // namespace vexa::demo
