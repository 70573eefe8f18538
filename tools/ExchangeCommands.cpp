#include "ExchangeCommands.h"

#include "ConsoleOutput.h"
#include "ConsoleText.h"
#include "DemoObject.h"
#include "FieldText.h"
#include "FlockWait.h"
#include "Interruption.h"
#include "NdbObjectSharedMemory.h"
#include "NumberRange.h"
#include "ObjectPoller.h"
#include "SegmentWatch.h"
#include "WideText.h"
#ifdef OVDS_DEMO_NATS
#include "NatsExchangeCommands.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr double kLongestWait = 86400;
// How long a read may stay in one Read before the command asks whether it waits for the lock.
constexpr auto kLockSuspicion = std::chrono::milliseconds(200);
// Where the system cannot show who waits for a lock (Windows): how long a read may stay in one
// Read before the command says that it seems to wait for the lock.
constexpr auto kUnseenLockSuspicion = std::chrono::seconds(1);
// How long a read that has been asked to stop may stay in its Read before the command ends
// without it, whatever the system shows of the lock: the deadline and Ctrl-C are the command's,
// and a Read that waits for the lock has no end of its own.
constexpr auto kStopGrace = std::chrono::seconds(1);

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "the key's lock is held by process 1234", as /proc/locks tells it.
std::string LockHolderText(const FlockWait& wait) {
    return wait.holder > 0 ? "the key's lock is held by process " + std::to_string(wait.holder)
                           : "the key's lock is held by another process";
}

// Says, once the Read in progress has lasted long enough to suggest it, that it waits for the
// key's lock, and who holds it where the system shows that; answers whether it said so.
bool NoteLockWait(ObjectPoller& poller) {
    const Clock::duration inRead = poller.TimeInRead();
    if (inRead <= kLockSuspicion) {
        return false;
    }
    const std::optional<FlockWait> wait = FlockWaitOf(getpid());
    if (wait) {
        if (wait->waiting) {
            Print(stderr, "ovds-demo: %s; waiting for it\n", LockHolderText(*wait).c_str());
        }
        return wait->waiting;
    }
    if (inRead <= kUnseenLockSuspicion) {
        return false;
    }
    Print(stderr,
          "ovds-demo: a read has lasted %s: the key's lock seems to be held by another "
          "process; waiting for it\n",
          SecondsText(std::chrono::duration<double>(inRead).count()).c_str());
    return true;
}

// Stops the poller. A read in progress may still bring the object, and ends by itself unless it
// waits for the key's lock, which nothing ends. Once it waits for the lock, or has not ended
// kStopGrace after the stop, this says so after `ending` and ends the process, without the
// destructors that would wait for the reading thread or pull the library from under it.
void StopPoller(ObjectPoller& poller, const std::string& ending) {
    const Clock::time_point stopAsked = Clock::now();
    while (!poller.Stop(kPollInterval)) {
        const std::optional<FlockWait> wait = FlockWaitOf(getpid());
        const bool waitsForLock = wait && wait->waiting;
        if (!waitsForLock && Clock::now() - stopAsked <= kStopGrace) {
            continue;
        }
        if (waitsForLock) {
            Print(stderr, "ovds-demo: %s: %s, and reading waits for it\n", ending.c_str(),
                  LockHolderText(*wait).c_str());
        } else if (!wait) {
            Print(stderr,
                  "ovds-demo: %s: the key's lock seems to be held by another process, "
                  "and reading waits for it\n",
                  ending.c_str());
        } else {
            Print(stderr, "ovds-demo: %s: the read in progress had not ended %s later\n",
                  ending.c_str(),
                  SecondsText(std::chrono::duration<double>(kStopGrace).count()).c_str());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

void PrintObject(const NdbObject& object, const std::string& key) {
    Print(stdout, "read an object of %s under key \"%s\":\n",
          Counted(object.FieldCount(), "field").c_str(), key.c_str());
    for (const std::string& line : DescribeFields(object)) {
        Print(stdout, "%s\n", line.c_str());
    }
    Print(stdout, "digest %s\n", Hex(ObjectDigest(object)).c_str());
}

Clock::time_point After(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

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

#ifndef OVDS_DEMO_NATS
// --nats and --replicas where the NATS exchange is not built: refused as such, rather than as
// arguments nobody expected.
void AddAbsentNatsOptions(CLI::App& command) {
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
}
#endif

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
#ifdef OVDS_DEMO_NATS
    AddNatsOptions(command, options.nats);
#else
    AddAbsentNatsOptions(command);
#endif
}

void AddReadOptions(CLI::App& command, ReadOptions& options) {
    AddKeyOption(command, options.key);
    command.add_option("--wait", options.waitSeconds, "Seconds to wait for a writer's object")
        ->capture_default_str()
        ->check(NumberRange(0, kLongestWait));
#ifdef OVDS_DEMO_NATS
    AddNatsOptions(command, options.nats);
#else
    AddAbsentNatsOptions(command);
#endif
}

int RunWriteCommand(const WriteOptions& options) {
#ifdef OVDS_DEMO_NATS
    if (!options.nats.urls.empty()) {
        return RunNatsWriteCommand(options);
    }
#endif
    const NdbObject object = MakeDemoObject(options.fields, options.blobMib);
    NdbObjectSharedMemory memory(Utf8ToWide(options.key));
    if (!memory.Write(&object)) {
        Print(stderr,
              "ovds-demo: could not write the object under key \"%s\" (the "
              "warnings above say why)\n",
              options.key.c_str());
        return 1;
    }
    Print(stdout, "wrote an object of %s under key \"%s\", digest %s\n",
          Counted(object.FieldCount(), "field").c_str(), options.key.c_str(),
          Hex(ObjectDigest(object)).c_str());
    for (const std::string& line : DescribeFields(object)) {
        Print(stdout, "%s\n", line.c_str());
    }

    const std::string readCommand = "ovds-demo read --key " + ShellQuoted(options.key);
    const std::optional<SegmentWatch> watch = SegmentWatch::OfOwnSegment();
    if (watch) {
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
    const auto deadline = After(options.holdSeconds);
    while (Clock::now() < deadline && !Interrupted()) {
        if (watch && watch->OtherProcessAttached().value_or(false)) {
            Print(stdout, "a reader attached: the object now lives on in its attachment\n");
            return 0;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (Interrupted()) {
        Print(stdout, "interrupted: detaching, so the segment goes unless a reader holds it\n");
        return 1;
    }
    if (watch) {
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
    const auto deadline = After(options.waitSeconds);
    ObjectPoller poller(options.key, kPollInterval);
    bool lockNoted = false;
    while (poller.WaitFor(kPollInterval) == ObjectPoller::Outcome::Waiting &&
           Clock::now() < deadline && !Interrupted()) {
        if (!lockNoted) {
            lockNoted = NoteLockWait(poller);
        }
    }
    const double waited = SecondsSince(start);
    const bool interrupted = Interrupted();
    const std::string ending =
        interrupted ? "interrupted after " + SecondsText(waited)
                    : "no object under key \"" + options.key + "\" within " + SecondsText(waited);
    StopPoller(poller, ending);

    switch (poller.WaitFor(std::chrono::milliseconds(0))) {
    case ObjectPoller::Outcome::Object: PrintObject(*poller.TakeObject(), options.key); return 0;
    case ObjectPoller::Outcome::Warning:
        Print(stderr,
              "ovds-demo: the content under key \"%s\" could not be read "
              "(the warning above says why)\n",
              options.key.c_str());
        return 1;
    case ObjectPoller::Outcome::Waiting: break;
    }
    if (interrupted) {
        Print(stderr, "ovds-demo: %s: no object under key \"%s\" yet\n", ending.c_str(),
              options.key.c_str());
        return 1;
    }
    Print(stderr,
          "ovds-demo: no object under key \"%s\" within %g s; is a writer "
          "holding one (`ovds-demo write --key %s`)?\n",
          options.key.c_str(), options.waitSeconds, ShellQuoted(options.key).c_str());
    return 1;
}

}  // namespace vexa::demo
