// SPDX-License-Identifier: MIT
// ovds-demo: the demo host of OvDataSynchronization, the first thing a new user runs. The code a
// host copies is examples/, a host of its own against the installed package.
//
// Each subcommand shows one facility; `tour` runs them all in a few seconds and exits 0 only if
// every check held. Exit status: 0 success, 1 a failed check or exchange, 2 bad arguments.
#include "CommandLine.h"
#include "ConsoleText.h"
#include "Interruption.h"
#include "OvDataSynchronizationVersion.h"
#include "ScopedWarningSink.h"
#include "TarnRun.h"
#include "ThreadsRun.h"
#include "TourCommand.h"
#ifdef OVDS_DEMO_PROCESS_EXCHANGE
#include "ExchangeCommands.h"
#endif

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kBadArguments = 2;

// A parse error as one line, then the usage of the subcommand it happened in. A first argument
// that names no command or option is said as such, rather than as a missing command.
int ReportBadArguments(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    const CLI::App* pUsage = &app;
    for (const CLI::App* pSub : app.get_subcommands()) {
        pUsage = pSub;
    }
    std::string what = error.what();
    if (pUsage == &app && argc > 1) {
        what = std::string(argv[1][0] == '-' ? "unknown option \"" : "unknown command \"") +
               argv[1] + "\"";
    }
    vexa::demo::WriteText(stderr, "ovds-demo: " + what + "\n\n" + pUsage->help());
    return kBadArguments;
}

}  // namespace

// An exception that escapes (std::bad_alloc, say) ends the demo through std::terminate, which
// names it: no command catches what it cannot mend.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    using namespace vexa::demo;
    // First of all, so that Ctrl-C at any moment of any command ends it through its own way out
    // (letting go of a segment, stopping a reader) rather than by the signal's default action.
    CatchInterruptions();

    // Keys and texts as typed, also where argv cannot spell them (Windows).
    std::vector<std::string> arguments = vexa::support::CommandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();

    CLI::App app{
        "Hands data items between threads and database objects between processes "
        "with OvDataSynchronization.",
        "ovds-demo"};
    app.set_version_flag("--version", "ovds-demo " OVDATASYNCHRONIZATION_VERSION);
    app.require_subcommand(1, 1);
    app.footer("Start with `ovds-demo tour`; `ovds-demo COMMAND --help` tells more.\n");

    ThreadsOptions threads;
    CLI::App* pThreads = app.add_subcommand(
        "threads", "Producers and consumers move items through one Depository; checks the result");
    AddThreadsOptions(*pThreads, threads);

    CLI::App* pTarn = app.add_subcommand(
        "tarn", "A TarnInPlaceEditConsumer fed by a producer thread: its 11 items and log lines");

#ifdef OVDS_DEMO_PROCESS_EXCHANGE
    WriteOptions write;
#ifdef _WIN32
    const char* const writeText = "Store a database object under a key; keep it for the hold";
#else
    const char* const writeText =
        "Store a database object under a key; keep it until a reader has attached";
#endif
    CLI::App* pWrite = app.add_subcommand("write", writeText);
    AddWriteOptions(*pWrite, write);

    ReadOptions read;
    CLI::App* pRead =
        app.add_subcommand("read", "Wait for a database object under a key and print its fields");
    AddReadOptions(*pRead, read);
#endif

    CLI::App* pTour = app.add_subcommand(
        "tour", "A short run of every facility, each step checked; what `./dev demo` runs");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion& done) {
        if (argc > 2) {
            WriteText(stderr, "ovds-demo: --version takes no other argument\n\n" + app.help());
            return kBadArguments;
        }
        return app.exit(done);
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help
    } catch (const CLI::ParseError& error) {
        return ReportBadArguments(app, error, argc, argv);
    }

    // Every command shows the library's warnings in one form, the demo's WarningLine; the tour and
    // the reader take them for themselves while they run.
    const vexa::support::ScopedWarningSink warnings(vexa::support::ScopedWarningSink::Use::Forward,
                                                    PrintWarningLine);
    try {
        if (*pThreads) {
            return RunThreadsCommand(threads);
        }
        if (*pTarn) {
            return RunTarnCommand();
        }
#ifdef OVDS_DEMO_PROCESS_EXCHANGE
        if (*pWrite) {
            return RunWriteCommand(write);
        }
        if (*pRead) {
            return RunReadCommand(read);
        }
#endif
        if (*pTour) {
            return RunTourCommand();
        }
    } catch (const std::exception& error) {
        Print(stderr, "ovds-demo: %s\n", error.what());
        return 1;
    }
    return kBadArguments;
}
