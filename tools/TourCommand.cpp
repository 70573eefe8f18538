// SPDX-License-Identifier: MIT
#include "TourCommand.h"

#include "ConsoleText.h"
#include "Interruption.h"
#include "OvDataSynchronizationWarnings.h"
#include "Producer.h"
#include "TarnRun.h"
#include "ThreadsRun.h"
#include "TourConsole.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#ifdef OVDS_DEMO_PROCESS_EXCHANGE
#include "BoundedCall.h"
#include "ChildProcess.h"
#include "DemoObject.h"
#include "NdbObjectSharedMemory.h"
#include "SharedMemoryDiagnostics.h"
#include "WideText.h"

#include <chrono>
#include <memory>
#include <optional>
#ifndef _WIN32
#include <unistd.h>
#endif
#endif

namespace vexa::demo {

namespace {

std::string Unexpected(const std::vector<DebugWarning>& warnings) {
    return warnings.empty() ? std::string() : ", but " + Counted(warnings.size(), "warning");
}

[[nodiscard]] bool ThreadsStep(TourConsole& console) {
    ThreadsOptions options;
    options.producers = 2;
    options.consumers = 2;
    options.items = 20000;
    console.BeginStep(
        "threads: 2 producers and 2 consumers move 20000 items through one "
        "Depository");
    std::atomic<std::uint64_t> moved{0};
    const ThreadsReport report = RunThreads(options, moved, Interrupted);
    const auto warnings = console.StepWarnings();
    if (report.stoppedEarly) {
        console.EndStep(TourConsole::StepEnd::Interrupted,
                        std::to_string(report.delivery.expected) + " of " +
                            std::to_string(options.items) + " items made, " +
                            (report.Passed() ? "each of them delivered exactly once"
                                             : "and A CHECK FAILED for them"));
        return false;
    }
    const bool passed = report.Passed() && warnings.empty();
    char details[160];
    std::snprintf(details, sizeof details,
                  "%llu of %llu delivered exactly once, order %s, %.0f items/s",
                  static_cast<unsigned long long>(report.delivery.deliveredOnce),
                  static_cast<unsigned long long>(report.delivery.expected),
                  report.orderKept ? "kept" : "BROKEN", report.ItemsPerSecond());
    console.EndStep(passed, details + Unexpected(warnings));
    return passed;
}

[[nodiscard]] bool TarnStep(TourConsole& console) {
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
[[nodiscard]] bool MisuseStep(TourConsole& console) {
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
        expected = expected && warning.message == OvDataSynchronizationWarnings::kNullDepository;
    }
    const bool passed = expected && !called;
    console.EndStep(passed, Counted(warnings.size(), "warning") + ", the function " +
                                (called ? "WAS CALLED" : "not called"));
    return passed;
}

#ifdef OVDS_DEMO_PROCESS_EXCHANGE
// The writer's side of an exchange with a reader process: write, start the reader, release the
// object once the reader has attached, and check that the reader got the same object.
[[nodiscard]] bool ExchangeStep(TourConsole& console) {
    using Clock = std::chrono::steady_clock;
    // One key per user, not per run: the library leaves an empty lock file per key in the
    // temporary directory, and a tour should not add one each time it runs. On Windows that
    // directory is the user's own already.
#ifdef _WIN32
    const std::string key = "ovds-demo-tour";
#else
    const std::string key = "ovds-demo-tour-" + std::to_string(getuid());
#endif
    const NdbObject object =
        MakeDemoObject({"greeting=hello from the tour", "count=3", "ratio=0.5", "ready=true"}, 1);
    const std::string digestLine = "digest " + Hex(ObjectDigest(object));
    console.BeginStep("exchange: an object of " + Counted(object.FieldCount(), "field") +
                      ", one a 1 MiB blob, goes to a second process, `ovds-demo read`");

    const std::wstring wideKey = Utf8ToWide(key);
    auto writer = std::make_unique<NdbObjectSharedMemory>(wideKey);
    // Another program may hold the key's lock: the write waits for it until Ctrl-C, or 20 s.
    bool written = false;
    const Clock::time_point writeStart = Clock::now();
    const std::optional<std::string> gaveUp =
        BoundedCall(key, ", nothing was written",
                    [&console](const std::string& line) { console.Note(line); })
            .Run([&](Clock::time_point until) { written = writer->Write(&object, until); },
                 writeStart + std::chrono::seconds(20),
                 [&] {
                     const std::string waited = SecondsText(Clock::now() - writeStart);
                     return (Interrupted() ? "interrupted after " : "gave up after ") + waited;
                 });
    if (gaveUp && Interrupted()) {
        console.EndStep(TourConsole::StepEnd::Interrupted,
                        "the write waited for the key's lock, and wrote nothing");
        return false;
    }
    if (gaveUp) {
        console.EndStep(false, "another program held the key's lock for 20 s");
        return false;
    }
    if (!written) {
        console.EndStep(false, "the write failed");
        return false;
    }
    const bool watched = SharedMemoryDiagnostics::OtherProcessAttached(wideKey).has_value();
    support::ChildProcess reader(support::ChildProcess::SelfPath(),
                                 {"read", "--key", key, "--wait", "10"});
    if (!reader.Started()) {
        console.EndStep(false, reader.Error());
        return false;
    }
    bool sameObject = false;
    const auto showReaderLines = [&] {
        std::string line;
        for (auto wait = std::chrono::milliseconds(20); reader.ReadLine(line, wait);
             wait = std::chrono::milliseconds(0)) {
            console.Note("reader| " + line);
            sameObject = sameObject || line == digestLine;
        }
    };
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !Interrupted()) {
        const bool ended = reader.WaitForExit(std::chrono::milliseconds(0)).has_value();
        showReaderLines();
        // The reader's attachment keeps the content alive from here on.
        if (writer && watched &&
            SharedMemoryDiagnostics::OtherProcessAttached(wideKey).value_or(false)) {
            writer.reset();
        }
        if (ended) {
            break;
        }
    }
    if (Interrupted()) {
        // Ctrl-C reaches the reader too, from a terminal; it is asked again in case only this
        // process was. Both detach, so the segment goes with the last of them.
        writer.reset();
        reader.Interrupt();
        const auto readerDeadline = Clock::now() + std::chrono::seconds(5);
        while (!reader.WaitForExit(std::chrono::milliseconds(0)) && Clock::now() < readerDeadline) {
            showReaderLines();
        }
        reader.Kill();
        console.EndStep(TourConsole::StepEnd::Interrupted,
                        "the writer let go, the reader has ended");
        return false;
    }
    const bool released = !writer || !watched;
    const std::optional<int> status = reader.WaitForExit(std::chrono::milliseconds(0));
    reader.Kill();
    const auto warnings = console.StepWarnings();
    const bool passed = status == 0 && sameObject && released && warnings.empty();
    std::string details =
        status ? (*status == 0 ? "the reader got the same object"
                               : "the reader ended with status " + std::to_string(*status))
               : "the reader did not end within 20 s";
    if (status == 0 && !sameObject) {
        details = "the reader's object DIFFERS from the one written";
    }
    if (watched) {
        details += released ? ", the writer let go once it had attached"
                            : ", the writer NEVER SAW it attach";
    }
    console.EndStep(passed, details + Unexpected(warnings));
    return passed;
}
#endif

}  // namespace

int RunTourCommand() {
    // A tour ended by Ctrl-C ends its step and skips the rest, so the exchange's segment never
    // outlives it.
    Print(stdout, "ovds-demo tour: each step runs the library and checks what it did\n");
    const std::vector<bool (*)(TourConsole&)> steps = {
        ThreadsStep,
        TarnStep,
        MisuseStep,
#ifdef OVDS_DEMO_PROCESS_EXCHANGE
        ExchangeStep,
#endif
    };
    std::uint64_t failed = 0;
    {
        TourConsole console(stdout, stderr, static_cast<int>(steps.size()));
        for (const auto step : steps) {
            if (Interrupted()) {
                break;
            }
            failed += step(console) ? 0 : 1;
        }
    }
    if (Interrupted()) {
        Print(stdout, "tour: interrupted\n");
        return 1;
    }
    if (failed == 0) {
        Print(stdout, "tour: every check held\n");
        return 0;
    }
    Print(stdout, "tour: %s FAILED\n", Counted(failed, "step").c_str());
    return 1;
}

}  // namespace vexa::demo
