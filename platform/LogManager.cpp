#include "LogManager.h"

#include "ConsoleLine.h"
#include "SinkSlot.h"

#include <utility>

namespace vexa {

namespace {

// Never destroyed, as the warning sink slot.
SinkSlot<LogManager::Sink>& LogSinkSlot() {
    static auto* s_pSlot = new SinkSlot<LogManager::Sink>();
    return *s_pSlot;
}

}  // namespace

LogManager* LogManager::CreateOrGetForWrite(const std::wstring&, const std::wstring&, bool) {
    static LogManager s_manager;
    return &s_manager;
}

void LogManager::WriteLine(LogTypeOfLogManager type, const std::wstring& text, bool) {
    if (const auto pSink = LogSinkSlot().Current()) {
        (*pSink)(type, text);
    } else {
        WriteRepeatableConsoleLine(FormatLine(type, text));
    }
}

LogManager::Sink LogManager::SetSink(Sink sink) {
    Sink previous = LogSinkSlot().Swap(std::move(sink));
    // A count held back for the default output is written now, before the lines that follow
    // go elsewhere.
    FlushRepeatedConsoleLines();
    return previous;
}

std::string LogManager::FormatLine(LogTypeOfLogManager type, const std::wstring& text) {
    return "log[" + std::to_string(static_cast<int>(type)) + "] " + OneLineUtf8(text);
}

}  // namespace vexa
