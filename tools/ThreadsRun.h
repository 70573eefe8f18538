// SPDX-License-Identifier: MIT
// The threads run, and `ovds-demo threads`, which shows it with a live progress line: producers
// and consumers move numbered items through one Depository, and the run checks what arrived.
//
// Each producer thread stores its share of the items, in order; each consumer thread drains the
// depository until the run closes it, once every producer has finished. Every item is recorded in a
// DeliveryLedger, and every consumer checks that the items of each producer reach it in the order
// they were made. A run asked to stop early (Ctrl-C) stops making items, delivers those it made and
// checks them.
#pragma once

#include "DeliveryLedger.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace vexa::demo {

struct ThreadsOptions {
    int producers = 4;
    int consumers = 4;
    std::int64_t items = 200000;
    int capacity = 10;
};

struct ThreadsReport {
    support::DeliverySummary delivery;  // of the items made: all of them unless the run was stopped
    bool stoppedEarly = false;
    bool orderKept = true;
    int failedThreads = 0;  // exceptions that ended a producer thread or a consumer's Run
    double seconds = 0;

    bool Passed() const;
    double ItemsPerSecond() const;
};

// Runs the producers and consumers to the end, or until `stopRequested` (asked before every
// item, when given) answers true; `moved` counts the items consumed so far, for a progress line
// on another thread.
ThreadsReport RunThreads(const ThreadsOptions& options, std::atomic<std::uint64_t>& moved,
                         const std::function<bool()>& stopRequested = {});

// The run's first line: its producers, consumers, items and capacity; printed before it starts.
void PrintThreadsHeader(const ThreadsOptions& options, std::FILE* out);

// The report as a few lines under the header: delivered exactly once, order per producer,
// throughput; for a run stopped early, how many of the items it made.
void PrintThreadsReport(const ThreadsOptions& options, const ThreadsReport& report, std::FILE* out);

// Adds --producers, --consumers, --items and --capacity, each range-checked, to `command`.
void AddThreadsOptions(CLI::App& command, ThreadsOptions& options);

// `ovds-demo threads`: runs, reports on standard output and returns 0 when every check held, 1
// otherwise.
int RunThreadsCommand(const ThreadsOptions& options);

}  // namespace vexa::demo
