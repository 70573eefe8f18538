// The default output of the diagnostics services: whole UTF-8 lines on standard error.
//
// Internal to VexaDevService. Lines written from several threads never interleave.
#pragma once

#include <string>

namespace vexa {

// The text in UTF-8 with its line breaks shown as "\n" and "\r", so that it fits on one line.
std::string OneLineUtf8(const std::wstring& text);

// Writes `line` and a line break to standard error in one piece and flushes it.
void WriteConsoleLine(const std::string& line);

}  // namespace vexa
