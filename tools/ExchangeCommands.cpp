// SPDX-License-Identifier: MIT
#include "ExchangeCommands.h"

#include "BoundedCall.h"
#include "ConsoleText.h"
#include "DemoObject.h"
#include "Interruption.h"
#include "NdbObjectSharedMemory.h"
#include "NumberRange.h"
#include "ScopedWarningSink.h"
#include "SharedMemoryDiagnostics.h"
#include "WideText.h"
#ifdef OVDS_DEMO_NATS
#include "NatsExchangeCommands.h"
#endif

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLongestWait = 86400;

CLI::Validator FieldValidator() {
    return CLI::Validator(
        [](std::string& text) {
            std::wstring name;
            NdbValue value;
            std::string error;
            return ParseField(text, name, value, error) ? std::string() : error;
        },
        "name=value");
}

// The options of the NATS exchange; where it is not built, --nats and --replicas are refused as
// such, rather than as arguments nobody expected.
void AddNatsTargetOptions(CLI::App& command, NatsTarget& target) {
#ifdef OVDS_DEMO_NATS
    AddNatsOptions(command, target);
#else
    static_cast<void>(target);
#ifdef _WIN32
    static const std::string kAbsent = "the NATS exchange is not built for Windows";
#else
    static const std::string kAbsent =
        "the NATS exchange is not built into this ovds-demo (libnats-dev and nettle-dev were "
        "not found when it was built)";
#endif
    for (const auto& [name, value] : {std::pair{"--nats", "URLS"}, std::pair{"--replicas", "N"}}) {
        command.add_option(name)
            ->description("Not available: " + kAbsent)
            ->type_name(value)
            ->check(CLI::Validator([](const std::string&) { return kAbsent; }, ""));
    }
#endif
}

void AddKeyOption(CLI::App& command, std::string& key) {
    command.add_option("--key", key, "The key that writer and reader share")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) { return text.empty() ? "the key is empty" : ""; }, "KEY"));
}

// Refuses a field name given twice, rather than keep the last value silently.
void RefuseRepeatedFields(const std::vector<std::string>& fields) {
    std::set<std::wstring> names;
    for (const std::string& field : fields) {
        std::wstring name;
        NdbValue value;
        std::string error;
        if (ParseField(field, name, value, error) && !names.insert(name).second) {
            throw CLI::ValidationError("--field",
                                       "the field \"" + WideToUtf8(name) + "\" is given twice");
        }
    }
}

// A line of the command about its wait, on standard error.
void PrintCommandLine(const std::string& line) { Print(stderr, "ovds-demo: %s\n", line.c_str()); }

}  // namespace

void AddWriteOptions(CLI::App& command, WriteOptions& options) {
    AddKeyOption(command, options.key);
    command.parse_complete_callback([&options] { RefuseRepeatedFields(options.fields); });
    command
        .add_option("--field", options.fields,
                    "A field, name=value: true/false, a whole number, a number or a text; "
                    "repeat for more")
        ->check(FieldValidator());
    command.add_option("--blob-mib", options.blobMib, "Add a field \"blob\" of this many MiB")
        ->capture_default_str()
        ->check(WholeNumberRange(0, 512));
#ifdef _WIN32
    const char* const holdText =
        "Seconds to keep the object alive (Windows does not show who attaches: the whole time)";
#else
    const char* const holdText = "Seconds to keep the object alive while no reader has attached";
#endif
    command.add_option("--hold", options.holdSeconds, holdText)
        ->capture_default_str()
        ->check(NumberRange(0, kLongestWait));
    AddNatsTargetOptions(command, options.nats);
}

void AddReadOptions(CLI::App& command, ReadOptions& options) {
    AddKeyOption(command, options.key);
    command.add_option("--wait", options.waitSeconds, "Seconds to wait for a writer's object")
        ->capture_default_str()
        ->check(NumberRange(0, kLongestWait));
    AddNatsTargetOptions(command, options.nats);
}

Clock::time_point DeadlineAfter(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int RunWriteCommand(const WriteOptions& options) {
#ifdef OVDS_DEMO_NATS
    if (!options.nats.urls.empty()) {
        return RunNatsWriteCommand(options);
    }
#endif
    const NdbObject object = MakeDemoObject(options.fields, options.blobMib);
    const std::wstring key = Utf8ToWide(options.key);
    NdbObjectSharedMemory memory(key);
    // The hold bounds the wait for the key's lock: a Write that waits for it is given up, with
    // nothing written; one past the lock finishes or fails, however long it takes.
    const Clock::time_point start = Clock::now();
    const auto deadline = DeadlineAfter(options.holdSeconds);
    bool written = false;
    const std::optional<std::string> gaveUp =
        BoundedCall(options.key, "; nothing was written", PrintCommandLine)
            .Run([&](Clock::time_point until) { written = memory.Write(&object, until); }, deadline,
                 [&] {
                     const std::string waited = SecondsText(Clock::now() - start);
                     return Interrupted() ? "interrupted after " + waited
                                          : "gave up after " + waited + " (--hold)";
                 });
    if (gaveUp) {
        return 1;
    }
    if (written && Interrupted()) {
        Print(stdout,
              "interrupted: the object was written under key \"%s\", and is let go of at once\n",
              options.key.c_str());
        return 1;
    }
    if (!written) {
        Print(stderr,
              "ovds-demo: could not write the object under key \"%s\" (the "
              "warnings above say why)\n",
              options.key.c_str());
        return 1;
    }
    PrintWrittenObject(object, options.key, "");

    const std::string readCommand = "ovds-demo read --key " + CommandLineQuoted(options.key);
    const bool watched = SharedMemoryDiagnostics::OtherProcessAttached(key).has_value();
    if (watched) {
        Print(stdout,
              "holding it until a reader attaches, at most %g s: run `%s` in another "
              "terminal\n",
              options.holdSeconds, readCommand.c_str());
    } else {
        Print(stdout,
              "holding it for %g s (this system does not show who attaches): run `%s` in "
              "another terminal\n",
              options.holdSeconds, readCommand.c_str());
    }
    std::fflush(stdout);
    while (Clock::now() < deadline && !Interrupted()) {
        if (watched && SharedMemoryDiagnostics::OtherProcessAttached(key).value_or(false)) {
            Print(stdout, "a reader attached: the object now lives on in its attachment\n");
            return 0;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (Interrupted()) {
        Print(stdout, "interrupted: detaching, so the segment goes unless a reader holds it\n");
        return 1;
    }
    if (watched) {
        Print(stdout, "no reader attached within %g s: the object goes with this process\n",
              options.holdSeconds);
        return 1;
    }
    Print(stdout, "hold ended\n");
    return 0;
}

int RunReadCommand(const ReadOptions& options) {
#ifdef OVDS_DEMO_NATS
    if (!options.nats.urls.empty()) {
        return RunNatsReadCommand(options);
    }
#endif
    const Clock::time_point start = Clock::now();
    const auto deadline = DeadlineAfter(options.waitSeconds);
    bool interrupted = false;
    const auto endingText = [&] {
        interrupted = Interrupted();
        const std::string waited = SecondsText(Clock::now() - start);
        return interrupted ? "interrupted after " + waited
                           : "no object under key \"" + options.key + "\" within " + waited;
    };
    // Warnings are counted, and still shown: damaged content stays damaged until the next
    // Write, so reading on would only repeat the warning.
    const support::ScopedWarningSink warnings(support::ScopedWarningSink::Use::Forward,
                                              PrintWarningLine);
    NdbObjectSharedMemory memory(Utf8ToWide(options.key));
    BoundedCall reads(options.key, "", PrintCommandLine);
    OwnerPtr<NdbObject> object;
    // At least one read, however soon the wait ends: `read --wait 0` tries once. A read past the
    // key's lock when the wait ends still brings its object.
    std::string ending;
    for (;;) {
        if (reads.Run([&](Clock::time_point until) { object = memory.Read(until); }, deadline,
                      endingText)) {
            return 1;  // the wait ended on the lock, and its line said so
        }
        if (object || warnings.Count() != 0) {
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
        if (Clock::now() >= deadline || Interrupted()) {
            ending = endingText();
            break;
        }
    }

    if (warnings.Count() != 0) {
        Print(stderr,
              "ovds-demo: the content under key \"%s\" could not be read "
              "(the warning above says why)\n",
              options.key.c_str());
        return 1;
    }
    if (object) {
        PrintReadObject(*object, options.key, "");
        return 0;
    }
    if (interrupted) {
        Print(stderr, "ovds-demo: %s: no object under key \"%s\" yet\n", ending.c_str(),
              options.key.c_str());
        return 1;
    }
    Print(stderr,
          "ovds-demo: no object under key \"%s\" within %g s; is a writer "
          "holding one (`ovds-demo write --key %s`)?\n",
          options.key.c_str(), options.waitSeconds, CommandLineQuoted(options.key).c_str());
    return 1;
}

}  // namespace vexa::demo
