// SPDX-License-Identifier: MIT
#include "DebugMessageMgr.h"

#include "ConsoleLine.h"
#include "SinkSlot.h"

#include <utility>

namespace vexa {

const DebugMessageMgr* DebugMessageMgr::GetDebugMessageMgr() {
    static const DebugMessageMgr s_manager;
    return &s_manager;
}

void DebugMessageMgr::ShowDebugWarn(const std::string& file, int line, const std::string& function,
                                    const std::wstring& message, const std::wstring& author,
                                    const std::wstring& date) const {
    const DebugWarning warning{file, line, function, message, author, date};
    if (const auto pSink = SinkSlot<Sink>::OfProcess().Current()) {
        (*pSink)(warning);
    } else {
        WriteConsoleLine(FormatLine(warning));
    }
}

DebugMessageMgr::Sink DebugMessageMgr::SetSink(Sink sink) {
    return SinkSlot<Sink>::OfProcess().Swap(std::move(sink));
}

std::string DebugMessageMgr::FormatLine(const DebugWarning& warning) {
    return "warning: " + warning.file + ":" + std::to_string(warning.line) + ": " +
           warning.function + ": " + OneLineUtf8(warning.message) + " [" +
           OneLineUtf8(warning.author) + " " + OneLineUtf8(warning.date) + "]";
}

}  // namespace vexa
