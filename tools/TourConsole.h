// SPDX-License-Identifier: MIT
// TourConsole: the tour's output, one line per step, with the warnings that arrive while a step
// runs shown beneath it as they happen.
//
// While it lives, every debug warning of the process comes here (a ScopedWarningSink that
// records them) and goes to the warnings' stream, as every command of the demo shows warnings
// on standard error; the output is flushed first, so that a terminal showing both shows each
// warning beneath its step. Warnings may arrive on any thread; one mutex guards both streams.
#pragma once

#include "DebugMessageMgr.h"
#include "ScopedWarningSink.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vexa::demo {

class TourConsole {
public:
    TourConsole(std::FILE* out, std::FILE* warningsOut, int steps);

    TourConsole(const TourConsole&) = delete;
    TourConsole& operator=(const TourConsole&) = delete;

    // Starts the next step's line, "[n/N] title", and forgets the warnings of the last step.
    void BeginStep(const std::string& title);
    // An indented line under the current step.
    void Note(const std::string& line);
    enum class StepEnd { Passed, Failed, Interrupted };
    // Ends the step's line with "ok", "FAILED" or "interrupted", and the details.
    void EndStep(StepEnd end, const std::string& details);
    // EndStep with Passed or Failed.
    void EndStep(bool passed, const std::string& details);

    // The warnings issued since the current step began.
    std::vector<DebugWarning> StepWarnings() const;

private:
    void OnWarning(const DebugWarning& warning);
    void CloseLineLocked();

    // Fixed after construction.
    std::FILE* const m_out;
    std::FILE* const m_warningsOut;
    const int m_steps;
    // Guarded by m_mutex.
    std::mutex m_mutex;
    int m_step = 0;
    bool m_lineOpen = false;
    // The warnings of the current step; made last, once what OnWarning uses exists.
    support::ScopedWarningSink m_warnings;
};

}  // namespace vexa::demo
