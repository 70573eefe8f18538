// SPDX-License-Identifier: MIT
// The tarn run, and `ovds-demo tarn`, which shows it: a TarnInPlaceEditConsumer takes eleven
// items that a producer thread stores one by one, and the run counts the log lines that its
// passes wrote.
//
// The consumer polls: every pass writes one log line through PostMessages, also a pass that
// found the depository empty, so the count is eleven plus the passes that came too early. While
// the run lasts, log lines are counted instead of shown (the log sink is replaced and restored).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexa::demo {

struct TarnReport {
    std::vector<std::wstring> items;  // the texts the consumer's function received, in order
    std::uint64_t logLines = 0;
    std::wstring logText;   // the text of the first log line
    bool leftOver = false;  // the depository still held an item after the run
    bool failed = false;    // the run ended by an exception

    bool Passed() const;
};

TarnReport RunTarn();

void PrintTarnReport(const TarnReport& report, std::FILE* out);

// `ovds-demo tarn`: runs, reports on standard output and returns 0 when every check held, 1
// otherwise.
int RunTarnCommand();

}  // namespace vexa::demo
