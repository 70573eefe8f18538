// SPDX-License-Identifier: MIT
#include "NatsExchangeCommands.h"

#include "ConsoleText.h"
#include "DemoObject.h"
#include "Interruption.h"
#include "NdbObjectNatsKeyValue.h"
#include "ScopedWarningSink.h"
#include "WideText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vexa::demo {

namespace {

using Clock = std::chrono::steady_clock;

// A wait is made of slices this long, so that Ctrl-C ends it soon.
constexpr std::chrono::milliseconds kWaitSlice{200};

// The options of the object the command exchanges through.
NdbObjectNatsKeyValue::Options OptionsOf(const NatsTarget& target) {
    NdbObjectNatsKeyValue::Options options;
    options.serverUrls = target.urls;
    options.replicas = target.replicas;
    options.caFile = target.caFile;
    options.certificateFile = target.certificateFile;
    options.keyFile = target.keyFile;
    options.credentialsFile = target.credentialsFile;
    return options;
}

}  // namespace

void AddNatsOptions(CLI::App& command, NatsTarget& target) {
    command.add_option("--nats", target.urls,
                       "Exchange through the NATS servers at URLS (nats://host:port, or tls:// "
                       "to require TLS; several separated by commas) instead of a shared-memory "
                       "segment");
    command
        .add_option("--replicas", target.replicas,
                    "Replicas of the NATS bucket, should this command make it")
        ->capture_default_str()
        ->check(CLI::Range(1, 5));
    command
        .add_option("--nats-ca", target.caFile,
                    "PEM file of the authorities that sign the NATS servers' certificates "
                    "(requires TLS)")
        ->check(CLI::ExistingFile);
    command
        .add_option("--nats-cert", target.certificateFile,
                    "PEM file of this client's certificate, for servers that ask for one")
        ->check(CLI::ExistingFile);
    command.add_option("--nats-key", target.keyFile, "PEM file of the private key of --nats-cert")
        ->check(CLI::ExistingFile);
    command
        .add_option("--nats-creds", target.credentialsFile,
                    "NATS credentials file (user JWT and NKey seed)")
        ->check(CLI::ExistingFile);
}

int RunNatsWriteCommand(const WriteOptions& options) {
    const NdbObject object = MakeDemoObject(options.fields, options.blobMib);
    NdbObjectNatsKeyValue store(Utf8ToWide(options.key), OptionsOf(options.nats));
    if (!store.Write(&object)) {
        Print(stderr,
              "ovds-demo: could not write the object under key \"%s\" to NATS "
              "(the warnings above say why)\n",
              options.key.c_str());
        return 1;
    }
    PrintWrittenObject(object, options.key, " to the NATS bucket");
    Print(stdout,
          "the bucket keeps it: run `ovds-demo read --nats URLS --key %s` on any machine "
          "that reaches the servers\n",
          CommandLineQuoted(options.key).c_str());
    return 0;
}

int RunNatsReadCommand(const ReadOptions& options) {
    NdbObjectNatsKeyValue store(Utf8ToWide(options.key), OptionsOf(options.nats));
    const support::ScopedWarningSink warnings(support::ScopedWarningSink::Use::Forward,
                                              PrintWarningLine);
    const Clock::time_point start = Clock::now();
    const auto deadline = DeadlineAfter(options.waitSeconds);
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const OwnerPtr<NdbObject> object =
            store.WaitForNewer(std::clamp(left, std::chrono::milliseconds(0), kWaitSlice));
        if (warnings.Count() != 0) {
            Print(stderr,
                  "ovds-demo: the object under key \"%s\" could not be read from "
                  "NATS (the warning above says why)\n",
                  options.key.c_str());
            return 1;
        }
        if (object) {
            PrintReadObject(*object, options.key, " from the NATS bucket");
            return 0;
        }
    } while (Clock::now() < deadline && !Interrupted());
    const std::string waited = SecondsText(Clock::now() - start);
    if (Interrupted()) {
        Print(stderr,
              "ovds-demo: interrupted after %s: no object under key \"%s\" in the NATS "
              "bucket yet\n",
              waited.c_str(), options.key.c_str());
        return 1;
    }
    Print(stderr,
          "ovds-demo: no object under key \"%s\" in the NATS bucket within %s; "
          "write one with `ovds-demo write --nats URLS --key %s`\n",
          options.key.c_str(), waited.c_str(), CommandLineQuoted(options.key).c_str());
    return 1;
}

}  // namespace vexa::demo
