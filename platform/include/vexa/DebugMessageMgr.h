// SPDX-License-Identifier: MIT
// DebugMessageMgr: the host's service for debug warnings.
//
// A warning names where a check failed (source file, line, qualified operation name), what failed
// (a wide message) and who wrote the check (an author tag and a date). By default each warning is
// written as one UTF-8 line on standard error, whatever orientation the host gave the stream (on
// Windows a console gets it as wide text); a host or a test may route warnings elsewhere with
// SetSink.
//
// Thread safety: every operation may be called from any number of threads at once, also while
// another thread calls SetSink. A sink runs on the reporting thread and under no lock of this
// service, so a sink may itself issue warnings or swap the sink.
#pragma once

#include "VexaDevServiceExport.h"

#include <functional>
#include <string>

namespace vexa {

struct DebugWarning {
    std::string file;
    int line;
    std::string function;
    std::wstring message;
    std::wstring author;
    std::wstring date;
};

class VEXADEVSERVICE_EXPORT DebugMessageMgr {
public:
    using Sink = std::function<void(const DebugWarning&)>;

    // The process's one manager; never null.
    static const DebugMessageMgr* GetDebugMessageMgr();

    // Hands one warning to the current sink and returns when the sink has returned.
    void ShowDebugWarn(const std::string& file, int line, const std::string& function,
                       const std::wstring& message, const std::wstring& author,
                       const std::wstring& date) const;

    // Every later warning goes to `sink`; returns the sink it replaces (empty while the default
    // was in place). An empty Sink restores the default. A warning already handed to the old
    // sink completes there.
    static Sink SetSink(Sink sink);

    DebugMessageMgr(const DebugMessageMgr&) = delete;
    DebugMessageMgr& operator=(const DebugMessageMgr&) = delete;

private:
    DebugMessageMgr() = default;

    // The default sink's line for a warning, without the line break: file, line, function,
    // message, author and date, in UTF-8, with line breaks inside the texts shown as "\n".
    static std::string FormatLine(const DebugWarning& warning);
};

}  // namespace vexa
