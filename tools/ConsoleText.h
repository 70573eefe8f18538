// ConsoleText: how the demo words counts, times and command lines for a person at a terminal.
// No state.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::demo {

// "1 field", "2 fields": the count and the noun, plural unless the count is one.
std::string Counted(std::uint64_t count, const std::string& noun);

// `word` as a POSIX shell reads it back as one word: as it is when it holds only characters that
// no shell treats specially, otherwise in single quotes (a quote inside becoming '\'').
std::string ShellQuoted(const std::string& word);

// Seconds to one decimal, "1.2 s".
std::string SecondsText(double seconds);

}  // namespace vexa::demo
