#include "ExchangeCommands.h"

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
#include <unistd.h>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr double kLongestWait = 86400;
// How long a read may stay in one Read before the command asks whether it waits for the lock.
constexpr auto kLockSuspicion = std::chrono::milliseconds(200);
// Where the system cannot show who waits for a lock: how long a read that has been asked to stop
// may stay in its Read before the command takes it to be waiting for the lock.
constexpr auto kStopGrace = std::chrono::seconds(1);

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "the key's lock is held by process 1234", as /proc/locks tells it.
std::string LockHolderText(const FlockWait& wait) {
    return wait.holder > 0 ? "the key's lock is held by process " + std::to_string(wait.holder)
                           : "the key's lock is held by another process";
}

// Stops the poller. A read in progress may still bring the object, and ends by itself unless it
// waits for the key's lock, which nothing ends: then this says so, after `ending`, and ends the
// process, without the destructors that would wait for the reading thread or pull the library
// from under it.
void StopPoller(ObjectPoller& poller, const std::string& ending) {
    const Clock::time_point stopAsked = Clock::now();
    while (!poller.Stop(kPollInterval)) {
        const std::optional<FlockWait> wait = FlockWaitOf(getpid());
        if (wait ? wait->waiting : Clock::now() - stopAsked > kStopGrace) {
            const std::string holder =
                wait ? LockHolderText(*wait) : "the key's lock seems to be held by another process";
            std::fprintf(stderr, "ovds-demo: %s: %s, and reading waits for it\n", ending.c_str(),
                         holder.c_str());
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
}

void PrintObject(const NdbObject& object, const std::string& key) {
    std::printf("read an object of %s under key \"%s\":\n",
                Counted(object.FieldCount(), "field").c_str(), key.c_str());
    for (const std::string& line : DescribeFields(object)) {
        std::printf("%s\n", line.c_str());
    }
    std::printf("digest %s\n", Hex(ObjectDigest(object)).c_str());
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
    command
        .add_option("--hold", options.holdSeconds,
                    "Seconds to keep the object alive while no reader has attached")
        ->capture_default_str()
        ->check(NumberRange(0, kLongestWait));
#ifdef OVDS_DEMO_NATS
    AddNatsOptions(command, options.nats);
#endif
}

void AddReadOptions(CLI::App& command, ReadOptions& options) {
    AddKeyOption(command, options.key);
    command.add_option("--wait", options.waitSeconds, "Seconds to wait for a writer's object")
        ->capture_default_str()
        ->check(NumberRange(0, kLongestWait));
#ifdef OVDS_DEMO_NATS
    AddNatsOptions(command, options.nats);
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
        std::fprintf(stderr,
                     "ovds-demo: could not write the object under key \"%s\" (the "
                     "warnings above say why)\n",
                     options.key.c_str());
        return 1;
    }
    std::printf("wrote an object of %s under key \"%s\", digest %s\n",
                Counted(object.FieldCount(), "field").c_str(), options.key.c_str(),
                Hex(ObjectDigest(object)).c_str());
    for (const std::string& line : DescribeFields(object)) {
        std::printf("%s\n", line.c_str());
    }

    const std::string readCommand = "ovds-demo read --key " + ShellQuoted(options.key);
    const std::optional<SegmentWatch> watch = SegmentWatch::OfOwnSegment();
    if (watch) {
        std::printf(
            "holding it until a reader attaches, at most %g s: run `%s` in another "
            "terminal\n",
            options.holdSeconds, readCommand.c_str());
    } else {
        std::printf(
            "holding it for %g s (this system does not show who attaches): run `%s` in "
            "another terminal\n",
            options.holdSeconds, readCommand.c_str());
    }
    std::fflush(stdout);
    const auto deadline = After(options.holdSeconds);
    while (Clock::now() < deadline && !Interrupted()) {
        if (watch && watch->OtherProcessAttached().value_or(false)) {
            std::printf("a reader attached: the object now lives on in its attachment\n");
            return 0;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (Interrupted()) {
        std::printf("interrupted: detaching, so the segment goes unless a reader holds it\n");
        return 1;
    }
    if (watch) {
        std::printf("no reader attached within %g s: the object goes with this process\n",
                    options.holdSeconds);
        return 1;
    }
    std::printf("hold ended\n");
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
        if (!lockNoted && poller.TimeInRead() > kLockSuspicion) {
            const std::optional<FlockWait> wait = FlockWaitOf(getpid());
            if (wait && wait->waiting) {
                lockNoted = true;
                std::fprintf(stderr, "ovds-demo: %s; waiting for it\n",
                             LockHolderText(*wait).c_str());
            }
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
        std::fprintf(stderr,
                     "ovds-demo: the content under key \"%s\" could not be read "
                     "(the warning above says why)\n",
                     options.key.c_str());
        return 1;
    case ObjectPoller::Outcome::Waiting: break;
    }
    if (interrupted) {
        std::fprintf(stderr, "ovds-demo: %s: no object under key \"%s\" yet\n", ending.c_str(),
                     options.key.c_str());
        return 1;
    }
    std::fprintf(stderr,
                 "ovds-demo: no object under key \"%s\" within %g s; is a writer "
                 "holding one (`ovds-demo write --key %s`)?\n",
                 options.key.c_str(), options.waitSeconds, ShellQuoted(options.key).c_str());
    return 1;
}

}  // namespace vexa::demo
