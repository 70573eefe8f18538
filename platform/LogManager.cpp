// SPDX-License-Identifier: MIT
#include "LogManager.h"

#include "ConsoleLine.h"
#include "SinkSlot.h"

#include <utility>

namespace vexa {

LogManager* LogManager::CreateOrGetForWrite(const std::wstring&, const std::wstring&, bool) {
    static LogManager s_manager;
    return &s_manager;
}

void LogManager::WriteLine(LogTypeOfLogManager type, const std::wstring& text, bool) {
    if (const auto pSink = SinkSlot<Sink>::OfProcess().Current()) {
        (*pSink)(type, text);
    } else {
        WriteRepeatableConsoleLine(FormatLine(type, text));
    }
}

LogManager::Sink LogManager::SetSink(Sink sink) {
    Sink previous = SinkSlot<Sink>::OfProcess().Swap(std::move(sink));
    // A count held back for the default output is written now, before the lines that follow
    // go elsewhere.
    FlushRepeatedConsoleLines();
    return previous;
}

std::string LogManager::FormatLine(LogTypeOfLogManager type, const std::wstring& text) {
    return "log[" + std::to_string(static_cast<int>(type)) + "] " + OneLineUtf8(text);
}

}  // namespace vexa
