// SPDX-License-Identifier: MIT
#include "TourConsole.h"

#include "ConsoleText.h"

namespace vexa::demo {

TourConsole::TourConsole(std::FILE* out, std::FILE* warningsOut, int steps)
    : m_out(out),
      m_warningsOut(warningsOut),
      m_steps(steps),
      m_warnings(support::ScopedWarningSink::Use::Record,
                 [this](const DebugWarning& warning) { OnWarning(warning); }) {}

void TourConsole::BeginStep(const std::string& title) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLineLocked();
    ++m_step;
    m_warnings.Clear();
    Print(m_out, "[%d/%d] %s ...", m_step, m_steps, title.c_str());
    std::fflush(m_out);
    m_lineOpen = true;
}

void TourConsole::Note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLineLocked();
    Print(m_out, "      %s\n", line.c_str());
    std::fflush(m_out);
}

void TourConsole::EndStep(StepEnd end, const std::string& details) {
    const char* const word = end == StepEnd::Passed   ? "ok"
                             : end == StepEnd::Failed ? "FAILED"
                                                      : "interrupted";
    std::lock_guard<std::mutex> lock(m_mutex);
    Print(m_out, "%s%s: %s\n", m_lineOpen ? " " : "      ", word, details.c_str());
    std::fflush(m_out);
    m_lineOpen = false;
}

void TourConsole::EndStep(bool passed, const std::string& details) {
    EndStep(passed ? StepEnd::Passed : StepEnd::Failed, details);
}

std::vector<DebugWarning> TourConsole::StepWarnings() const { return m_warnings.Warnings(); }

void TourConsole::OnWarning(const DebugWarning& warning) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLineLocked();
    std::fflush(m_out);
    Print(m_warningsOut, "      %s\n", WarningLine(warning).c_str());
    std::fflush(m_warningsOut);
}

void TourConsole::CloseLineLocked() {
    if (m_lineOpen) {
        WriteText(m_out, "\n");
        m_lineOpen = false;
    }
}

}  // namespace vexa::demo
