// SPDX-License-Identifier: MIT
// LogManager: the host's service for log lines.
//
// By default each line is written as one UTF-8 line on standard error, behind its log type, in
// the way DebugMessageMgr writes warnings; a host or a test may route lines elsewhere with
// SetSink. The default output folds a run of identical lines: the first is written, its repeats
// are counted, and the count is written as "log: last message repeated N times" when another
// line (a log line or a warning) is written, when SetSink is called, when the process exits, and
// at most once a second while the run goes on. A sink set with SetSink receives every line.
//
// Thread safety: as DebugMessageMgr. Every operation may be called from any number of threads at
// once, also while another thread calls SetSink; a sink runs on the writing thread under no lock
// of this service.
#pragma once

#include "VexaDevServiceExport.h"

#include <functional>
#include <string>

namespace vexa {

enum LogTypeOfLogManager {
    LogTypeTrace = 0,
    LogTypeDebug = 1,
    LogTypeInfo = 2,
    LogTypeWarning = 3,
    LogTypeError = 4,
    LogTypeFatal = 5,
    // A worker thread's message to the thread that started it.
    LogTypeThreadMessage = 6,
};

class VEXADEVSERVICE_EXPORT LogManager {
public:
    using Sink = std::function<void(LogTypeOfLogManager type, const std::wstring& text)>;

    // The process's one log manager, whatever the arguments; never null. The two texts (a log
    // name and a folder) and the flag are accepted for hosts that keep several logs, and unused.
    static LogManager* CreateOrGetForWrite(const std::wstring& logName, const std::wstring& folder,
                                           bool append);

    // Hands one line to the current sink and returns when the sink has returned. The flag
    // (flush at once) is accepted and unused: the default sink flushes every line.
    void WriteLine(LogTypeOfLogManager type, const std::wstring& text, bool flush);

    // Every later line goes to `sink`; returns the sink it replaces (empty while the default was
    // in place). An empty Sink restores the default. Writes the default output's pending count
    // of repeats, if any.
    static Sink SetSink(Sink sink);

    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

private:
    LogManager() = default;

    // The default sink's line, without the line break: "log[<type>] <text>" in UTF-8, with line
    // breaks inside the text shown as "\n".
    static std::string FormatLine(LogTypeOfLogManager type, const std::wstring& text);
};

}  // namespace vexa
