// SPDX-License-Identifier: MIT
#include "TarnRun.h"

#include "ConsoleText.h"
#include "Depository.h"
#include "Interruption.h"
#include "LogManager.h"
#include "Producer.h"
#include "ScopedWarningSink.h"
#include "TarnInPlaceEditConsumer.h"
#include "WideText.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace vexa::demo {

namespace {

constexpr int kTarnItems = 11;
const wchar_t kTestMessage[] = L"Test communication ";

}  // namespace

bool TarnReport::Passed() const {
    if (failed || leftOver || items.size() != kTarnItems || logLines < kTarnItems) {
        return false;
    }
    for (const std::wstring& item : items) {
        if (item != kTestMessage) {
            return false;
        }
    }
    return true;
}

TarnReport RunTarn() {
    TarnReport report;
    // Room for every item, so the producer never waits, whatever the consumer does.
    Depository depository(kTarnItems + 1);
    {
        // Log lines may come from any thread; the warnings go where they went.
        std::mutex logMutex;
        const support::ScopedWarningSink logLines(
            support::ScopedWarningSink::Use::Leave, {},
            [&](LogTypeOfLogManager, const std::wstring& text) {
                std::lock_guard<std::mutex> lock(logMutex);
                if (report.logLines++ == 0) {
                    report.logText = text;
                }
            });
        std::thread producerThread([&depository] {
            Producer producer(&depository);
            for (int i = 0; i < kTarnItems; ++i) {
                // A pause between items, so that some passes find the depository empty.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                producer.Run([] { return OwnerPtr<ConsumptionData>(new InplaceMessageData()); });
            }
        });
        TarnInPlaceEditConsumer consumer(&depository);
        try {
            consumer.Run([&report](OwnerPtr<ConsumptionData> item) {
                report.items.push_back(item ? item->GetData() : L"(empty item)");
            });
        } catch (...) {
            report.failed = true;
        }
        producerThread.join();
    }
    report.leftOver = !depository.Empty();
    return report;
}

void PrintTarnReport(const TarnReport& report, std::FILE* out) {
    Print(out,
          "tarn: a TarnInPlaceEditConsumer takes items that a producer thread "
          "stores one by one\n");
    for (std::size_t i = 0; i < report.items.size(); ++i) {
        Print(out, "  item %2zu: \"%s\"\n", i + 1, WideToUtf8(report.items[i]).c_str());
    }
    const std::uint64_t afterItem = report.items.size();
    const std::uint64_t afterEmptyPass =
        report.logLines > afterItem ? report.logLines - afterItem : 0;
    Print(out,
          "  log lines written by its passes: %llu (%llu after an item, %llu after a "
          "pass that found the depository empty)\n",
          static_cast<unsigned long long>(report.logLines),
          static_cast<unsigned long long>(afterItem),
          static_cast<unsigned long long>(afterEmptyPass));
    Print(out, "  each line: log[6] %s\n", WideToUtf8(report.logText).c_str());
    if (report.failed) {
        Print(out, "  the run ended by an exception\n");
    }
    if (report.leftOver) {
        Print(out, "  the depository still held an item\n");
    }
}

int RunTarnCommand() {
    const TarnReport report = RunTarn();
    PrintTarnReport(report, stdout);
    // The run lasts a few milliseconds and is not cut short; Ctrl-C during it still ends the
    // command as interrupted, as it does every other command.
    return PrintVerdict(report.Passed(), Interrupted());
}

}  // namespace vexa::demo
