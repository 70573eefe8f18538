#include "ConsoleLine.h"

#include "WideText.h"

#include <cstdio>
#include <mutex>

namespace vexa {

std::string OneLineUtf8(const std::wstring& text) {
    const std::string utf8 = WideToUtf8(text);
    std::string line;
    line.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    return line;
}

void WriteConsoleLine(const std::string& line) {
    // One mutex for both services, so a warning and a log line never mix on the terminal.
    // Never destroyed, so that a line written by another module's static destructor finds it.
    static auto* s_pStderrMutex = new std::mutex();
    std::lock_guard<std::mutex> lock(*s_pStderrMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace vexa
