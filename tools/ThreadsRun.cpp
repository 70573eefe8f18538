// SPDX-License-Identifier: MIT
#include "ThreadsRun.h"

#include "ConsoleText.h"
#include "Consumer.h"
#include "Depository.h"
#include "Interruption.h"
#include "NumberRange.h"
#include "NumberedItem.h"
#include "Producer.h"
#include "ProgressLine.h"

#include <chrono>
#include <thread>
#include <vector>

namespace vexa::demo {

namespace {

using support::DeliverySummary;

std::vector<std::uint64_t> SplitItems(std::int64_t items, int producers) {
    std::vector<std::uint64_t> quotas(static_cast<std::size_t>(producers),
                                      static_cast<std::uint64_t>(items / producers));
    for (std::int64_t i = 0; i < items % producers; ++i) {
        ++quotas[static_cast<std::size_t>(i)];
    }
    return quotas;
}

}  // namespace

bool ThreadsReport::Passed() const {
    return delivery.deliveredOnce == delivery.expected && delivery.duplicated == 0 &&
           delivery.unknown == 0 && orderKept && failedThreads == 0;
}

double ThreadsReport::ItemsPerSecond() const {
    return seconds > 0 ? static_cast<double>(delivery.expected) / seconds : 0.0;
}

ThreadsReport RunThreads(const ThreadsOptions& options, std::atomic<std::uint64_t>& moved,
                         const std::function<bool()>& stopRequested) {
    const std::vector<std::uint64_t> quotas = SplitItems(options.items, options.producers);
    std::vector<std::uint64_t> made(quotas.size(), 0);  // each written by its producer alone
    support::DeliveryLedger ledger(static_cast<std::uint32_t>(quotas.size()));
    Depository depository(options.capacity);
    std::atomic<bool> orderKept{true};
    std::atomic<int> failedThreads{0};

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> consumers;
    for (int c = 0; c < options.consumers; ++c) {
        consumers.emplace_back([&] {
            // The last sequence number seen from each producer, by this consumer alone: the
            // depository hands items out oldest first, so they must rise.
            std::vector<std::int64_t> lastSequence(quotas.size(), -1);
            const auto handle = [&](OwnerPtr<ConsumptionData> item) {
                auto* pItem = dynamic_cast<NumberedItem*>(item.Get());
                if (pItem == nullptr) {
                    ledger.Record(UINT32_MAX, 0);
                    return;
                }
                ledger.Record(pItem->ProducerIndex(), pItem->Sequence());
                if (pItem->ProducerIndex() < lastSequence.size()) {
                    auto& last = lastSequence[pItem->ProducerIndex()];
                    if (static_cast<std::int64_t>(pItem->Sequence()) <= last) {
                        orderKept = false;
                    }
                    last = static_cast<std::int64_t>(pItem->Sequence());
                }
                moved.fetch_add(1, std::memory_order_relaxed);
            };
            // Run returns once the depository is closed and drained. An error is counted and the
            // thread drains on, so that the producers never wait for room that no consumer will
            // make.
            Consumer consumer(&depository);
            for (;;) {
                try {
                    consumer.Run(handle);
                    break;
                } catch (...) {
                    ++failedThreads;
                }
            }
        });
    }

    std::vector<std::thread> producers;
    for (std::size_t p = 0; p < quotas.size(); ++p) {
        producers.emplace_back([&, p] {
            Producer producer(&depository);
            try {
                for (std::uint64_t s = 0; s < quotas[p]; ++s) {
                    if (stopRequested && stopRequested()) {
                        break;
                    }
                    producer.Run([p, s] {
                        return OwnerPtr<ConsumptionData>(
                            new NumberedItem(static_cast<std::uint32_t>(p), s));
                    });
                    made[p] = s + 1;
                }
            } catch (...) {
                ++failedThreads;
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // Every consumer hands over what is left, then returns.
    depository.Close();
    for (auto& consumer : consumers) {
        consumer.join();
    }

    ThreadsReport report;
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.delivery = ledger.Summary(made);
    report.stoppedEarly = report.delivery.expected < static_cast<std::uint64_t>(options.items);
    report.orderKept = orderKept;
    report.failedThreads = failedThreads;
    return report;
}

void PrintThreadsHeader(const ThreadsOptions& options, std::FILE* out) {
    Print(out, "threads: %s, %s, %s, capacity %d\n",
          Counted(static_cast<std::uint64_t>(options.producers), "producer").c_str(),
          Counted(static_cast<std::uint64_t>(options.consumers), "consumer").c_str(),
          Counted(static_cast<std::uint64_t>(options.items), "item").c_str(), options.capacity);
    std::fflush(out);
}

void PrintThreadsReport(const ThreadsOptions& options, const ThreadsReport& report,
                        std::FILE* out) {
    const DeliverySummary& d = report.delivery;
    if (report.stoppedEarly) {
        Print(out, "  stopped early: %llu of %lld items made; the checks cover those\n",
              static_cast<unsigned long long>(d.expected), static_cast<long long>(options.items));
    }
    Print(out, "  delivered exactly once: %llu of %llu%s\n",
          static_cast<unsigned long long>(d.deliveredOnce),
          static_cast<unsigned long long>(d.expected),
          d.deliveredOnce == d.expected ? "" : "  FAILED");
    if (d.missing != 0 || d.duplicated != 0 || d.unknown != 0) {
        Print(out, "  missing: %llu, delivered more than once: %llu, unknown: %llu\n",
              static_cast<unsigned long long>(d.missing),
              static_cast<unsigned long long>(d.duplicated),
              static_cast<unsigned long long>(d.unknown));
    }
    Print(out, "  order per producer kept: %s\n", report.orderKept ? "yes" : "NO");
    if (report.failedThreads != 0) {
        Print(out, "  threads ended by an error: %d\n", report.failedThreads);
    }
    Print(out, "  throughput: %.0f items/s (%.3f s)\n", report.ItemsPerSecond(), report.seconds);
}

void AddThreadsOptions(CLI::App& command, ThreadsOptions& options) {
    command.add_option("--producers", options.producers, "Producer threads")
        ->capture_default_str()
        ->check(WholeNumberRange(1, 256));
    command.add_option("--consumers", options.consumers, "Consumer threads")
        ->capture_default_str()
        ->check(WholeNumberRange(1, 256));
    command.add_option("--items", options.items, "Items in all, shared among the producers")
        ->capture_default_str()
        ->check(WholeNumberRange(0, 100000000));
    command.add_option("--capacity", options.capacity, "Capacity of the Depository")
        ->capture_default_str()
        ->check(WholeNumberRange(1, 1000000));
}

int RunThreadsCommand(const ThreadsOptions& options) {
    std::atomic<std::uint64_t> moved{0};
    ThreadsReport report;
    PrintThreadsHeader(options, stdout);
    {
        ProgressLine progress(moved, static_cast<std::uint64_t>(options.items), stdout);
        report = RunThreads(options, moved, Interrupted);
        progress.Stop(report.stoppedEarly ? ProgressLine::LineEnd::Keep
                                          : ProgressLine::LineEnd::Clear);
    }
    PrintThreadsReport(options, report, stdout);
    return PrintVerdict(
        report.Passed(), report.stoppedEarly,
        report.stoppedEarly ? "every check held for the items made" : "every check held");
}

}  // namespace vexa::demo
