#include "ExchangeCommands.h"

#include "DemoObject.h"
#include "FieldText.h"
#include "Interruption.h"
#include "NdbObjectSharedMemory.h"
#include "SegmentWatch.h"
#include "WarningCounter.h"
#include "WideText.h"
#ifdef OVDS_DEMO_NATS
#include "NatsExchangeCommands.h"
#endif

#include <chrono>
#include <cstdio>
#include <thread>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(20);

Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds));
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

}  // namespace

void AddWriteOptions(CLI::App& command, WriteOptions& options) {
    AddKeyOption(command, options.key);
    command.add_option("--field", options.fields,
                       "A field, name=value: true/false, a whole number, a number or a text; "
                       "repeat for more")
        ->check(FieldValidator());
    command.add_option("--blob-mib", options.blobMib, "Add a field \"blob\" of this many MiB")
        ->capture_default_str()
        ->check(CLI::Range(0, 512));
    command.add_option("--hold", options.holdSeconds,
                       "Seconds to keep the object alive while no reader has attached")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
#ifdef OVDS_DEMO_NATS
    AddNatsOptions(command, options.nats);
#endif
}

void AddReadOptions(CLI::App& command, ReadOptions& options) {
    AddKeyOption(command, options.key);
    command.add_option("--wait", options.waitSeconds, "Seconds to wait for a writer's object")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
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
    CatchInterruptions();
    const NdbObject object = MakeDemoObject(options.fields, options.blobMib);
    NdbObjectSharedMemory memory(Utf8ToWide(options.key));
    if (!memory.Write(&object)) {
        std::fprintf(stderr, "ovds-demo: could not write the object under key \"%s\" (the "
                             "warnings above say why)\n", options.key.c_str());
        return 1;
    }
    std::printf("wrote an object of %zu fields under key \"%s\", digest %s\n",
                object.FieldCount(), options.key.c_str(), Hex(ObjectDigest(object)).c_str());
    for (const std::string& line : DescribeFields(object)) {
        std::printf("%s\n", line.c_str());
    }

    const std::optional<SegmentWatch> watch = SegmentWatch::OfOwnSegment();
    if (watch) {
        std::printf("holding it until a reader attaches, at most %g s: run "
                    "`ovds-demo read --key %s` in another terminal\n",
                    options.holdSeconds, options.key.c_str());
    } else {
        std::printf("holding it for %g s (this system does not show who attaches): run "
                    "`ovds-demo read --key %s` in another terminal\n",
                    options.holdSeconds, options.key.c_str());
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
    CatchInterruptions();
    NdbObjectSharedMemory memory(Utf8ToWide(options.key));
    const auto deadline = After(options.waitSeconds);
    const WarningCounter warnings;
    for (;;) {
        OwnerPtr<NdbObject> object = memory.Read();
        if (warnings.Count() != 0) {
            // Damaged content stays damaged until the next Write: polling on would only repeat
            // the warning.
            std::fprintf(stderr, "ovds-demo: the content under key \"%s\" could not be read "
                                 "(the warning above says why)\n", options.key.c_str());
            return 1;
        }
        if (object) {
            std::printf("read an object of %zu fields under key \"%s\":\n", object->FieldCount(),
                        options.key.c_str());
            for (const std::string& line : DescribeFields(*object)) {
                std::printf("%s\n", line.c_str());
            }
            std::printf("digest %s\n", Hex(ObjectDigest(*object)).c_str());
            return 0;
        }
        if (Clock::now() >= deadline || Interrupted()) {
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    std::fprintf(stderr, "ovds-demo: no object under key \"%s\" within %g s; is a writer "
                         "holding one (`ovds-demo write --key %s`)?\n",
                 options.key.c_str(), options.waitSeconds, options.key.c_str());
    return 1;
}

}  // namespace vexa::demo
