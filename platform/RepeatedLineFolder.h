// SPDX-License-Identifier: MIT
// RepeatedLineFolder: folds a run of identical log lines into the first line and a count.
//
// Internal to VexaDevService. Given each line as it comes, it answers what to write now: a line
// that differs from the last one is written whole, after the count of the last one's repeats if
// there were any; a repeat is counted and written as nothing, except that while a run goes on a
// count line is written at most once per kCountInterval, so that a live viewer sees the run go on
// without one line per repeat. Flush answers the pending count and forgets the last line, so the
// next line is written whole. No count is ever dropped: every repeat is either in a count line
// already answered or in the pending count.
//
// Not thread safe: its one user holds the standard error lock around every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vexa {

class RepeatedLineFolder {
public:
    using Clock = std::chrono::steady_clock;

    // The shortest time between two lines written for one run: its first line or a count line.
    static constexpr std::chrono::seconds kCountInterval{1};

    // What to write for `line`, arriving at `now`: zero, one or two lines, each ending in '\n'.
    std::string Add(const std::string& line, Clock::time_point now);

    // The count line of the pending repeats, "log: last message repeated N times\n" ("1 time"),
    // or nothing when there are none.
    std::string Flush();

private:
    std::string m_last;  // the last line written whole, while m_hasLast
    bool m_hasLast = false;
    std::uint64_t m_repeats = 0;      // repeats of m_last not yet in a count line
    Clock::time_point m_lastWritten;  // when the run last wrote its line or a count line
};

}  // namespace vexa
