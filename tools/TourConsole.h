// TourConsole: the tour's output, one line per step, with the warnings that arrive while a step
// runs shown beneath it as they happen.
//
// While it lives, every debug warning of the process comes here (it replaces the warning sink
// and puts the previous one back when destroyed). Warnings may arrive on any thread; one mutex
// guards the output and the warnings of the current step.
#pragma once

#include "DebugMessageMgr.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vexa::demo {

class TourConsole {
public:
    TourConsole(std::FILE* out, int steps);
    ~TourConsole();

    TourConsole(const TourConsole&) = delete;
    TourConsole& operator=(const TourConsole&) = delete;

    // Starts the next step's line, "[n/N] title", and forgets the warnings of the last step.
    void BeginStep(const std::string& title);
    // An indented line under the current step.
    void Note(const std::string& line);
    // Ends the step's line with "ok" or "FAILED" and the details.
    void EndStep(bool passed, const std::string& details);

    // The warnings issued since the current step began.
    std::vector<DebugWarning> StepWarnings() const;

private:
    void OnWarning(const DebugWarning& warning);
    void CloseLineLocked();

    // Fixed after construction.
    std::FILE* const m_out;
    const int m_steps;
    DebugMessageMgr::Sink m_previousSink;
    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    int m_step = 0;
    bool m_lineOpen = false;
    std::vector<DebugWarning> m_warnings;
};

}  // namespace vexa::demo
