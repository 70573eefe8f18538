#include "WarningText.h"

#include "ConsoleOutput.h"
#include "WideText.h"

#include <cstdio>

namespace vexa::demo {

std::string WarningLine(const DebugWarning& warning) {
    std::string message = WideToUtf8(warning.message);
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    std::string line = "warning from " + warning.function + ": ";
    for (char c : message) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line + "  (" + warning.file + ":" + std::to_string(warning.line) + ")";
}

void PrintWarningLine(const DebugWarning& warning) {
    Print(stderr, "%s\n", WarningLine(warning).c_str());
}

}  // namespace vexa::demo
