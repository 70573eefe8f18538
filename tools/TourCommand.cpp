#include "TourCommand.h"

#include "Producer.h"
#include "TarnRun.h"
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

bool TarnStep(TourConsole& console) {
    console.BeginStep("tarn: a TarnInPlaceEditConsumer takes 11 items from a producer thread");
    const TarnReport report = RunTarn();
    const auto warnings = console.StepWarnings();
    const bool passed = report.Passed() && warnings.empty();
    console.EndStep(passed, std::to_string(report.items.size()) + " items taken, " +
                                std::to_string(report.logLines) +
                                " log lines written by its passes" + Unexpected(warnings));
    return passed;
}

// The library answers misuse with a warning and a neutral result, never a crash.
bool MisuseStep(TourConsole& console) {
    console.BeginStep("misuse: a Producer made without a Depository, then run");
    bool called = false;
    Producer producer(nullptr);
    producer.Run([&called] {
        called = true;
        return OwnerPtr<ConsumptionData>();
    });
    const auto warnings = console.StepWarnings();
    bool expected = warnings.size() == 2;
    for (const DebugWarning& warning : warnings) {
        expected = expected && warning.message == L"pDepository为空!";
    }
    const bool passed = expected && !called;
    console.EndStep(passed, std::to_string(warnings.size()) + " warnings, the function " +
                                (called ? "WAS CALLED" : "not called"));
    return passed;
}

}  // namespace

int RunTourCommand(const char* selfPath) {
    (void)selfPath;
    std::printf("ovds-demo tour: each step runs the library and checks what it did\n");
    int failed = 0;
    {
        TourConsole console(stdout, 3);
        failed += ThreadsStep(console) ? 0 : 1;
        failed += TarnStep(console) ? 0 : 1;
        failed += MisuseStep(console) ? 0 : 1;
    }
    if (failed == 0) {
        std::printf("tour: every check held\n");
        return 0;
    }
    std::printf("tour: %d step(s) FAILED\n", failed);
    return 1;
}

}  // namespace vexa::demo
