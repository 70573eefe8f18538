// SPDX-License-Identifier: MIT
// ConsoleText: how the demo words and writes its text, so that it reads well and shows as itself
// on a console of any system.
//
// The demo's text is UTF-8: keys, fields, warnings. A terminal on Linux shows UTF-8 as it is. A
// Windows console shows the bytes a program writes in its output code page, rarely UTF-8, and the
// C runtime converts them on the way by its own locale as well: a console there gets the text as
// wide text (WriteConsoleW) instead, as the library's default sinks write their lines. Pipes and
// files get the UTF-8 through the stream, as the C runtime writes it (on Windows in text mode,
// lines ending in "\r\n"). No state; safe from any thread.
#pragma once

#include "DebugMessageMgr.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// printf's format checks for Print: the MinGW-w64 build formats as its ANSI stdio does, C99 style.
#if defined(__MINGW_PRINTF_FORMAT)
#define OVDS_DEMO_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, formatIndex, firstArgument)))
#elif defined(__GNUC__)
#define OVDS_DEMO_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define OVDS_DEMO_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

namespace vexa::demo {

// Whether `stream` shows on a console or terminal. On Windows a console is what GetConsoleMode
// accepts: isatty() there answers for every character device, the NUL device included.
bool IsConsole(std::FILE* stream);

#ifdef _WIN32
// The console (a HANDLE) behind `stream`, or null when it shows elsewhere.
void* ConsoleOf(std::FILE* stream);
#endif

// Writes the UTF-8 `text` to `stream`: to a Windows console as wide text, after what the stream
// holds buffered; elsewhere through the stream.
void WriteText(std::FILE* stream, const std::string& text);

// std::fprintf's formatting, written with WriteText.
void Print(std::FILE* stream, const char* format, ...) OVDS_DEMO_PRINTF_FORMAT(2, 3);

// Prints the verdict of a command's checks on standard output, `held` or "A CHECK FAILED", after
// "interrupted: " when Ctrl-C cut the command short; returns the command's exit status, 0 only
// when every check held and nothing interrupted it.
int PrintVerdict(bool passed, bool interrupted, const char* held = "every check held");

// "1 field", "2 fields": the count and the noun, plural unless the count is one.
std::string Counted(std::uint64_t count, const std::string& noun);

// `word` as a POSIX shell reads it back as one word: as it is when it holds only characters that
// no shell treats specially, otherwise in single quotes (a quote inside becoming '\'').
std::string PosixShellQuoted(const std::string& word);

// `word` as a Windows program reads it back as one argument from a command line typed at cmd.exe
// (the C runtime's rules, those of CommandLineToArgvW): as it is when it holds only characters
// that neither treats specially, otherwise in double quotes, a double quote inside becoming \"
// and the backslashes before one, or before the closing quote, doubled. cmd.exe still expands
// %NAME% inside quotes.
std::string WindowsCommandQuoted(const std::string& word);

// `word` quoted for a command line that the user types on this system: WindowsCommandQuoted on
// Windows, PosixShellQuoted elsewhere.
std::string CommandLineQuoted(const std::string& word);

// `text` in UTF-8 with every control character escaped, so that text another program wrote can
// neither drive the terminal (ESC sequences, titles, CR) nor forge a line of output: "\n", "\r"
// and "\t" as written here, other C0 controls and DEL as "\x1b", C1 controls as "\u009b"; a
// backslash becomes "\\" and a double quote "\"", so that the escaped text reads back as one.
std::string EscapedText(const std::wstring& text);

// A time in seconds to one decimal, "1.2 s".
std::string SecondsText(std::chrono::steady_clock::duration duration);

// "warning from <function>: <message>  (<file>:<line>)", in UTF-8; a line break inside the
// message is shown as "\n", a final one dropped.
std::string WarningLine(const DebugWarning& warning);

// Writes the warning's WarningLine and a line end to standard error: how the demo shows a
// warning where nothing else takes it.
void PrintWarningLine(const DebugWarning& warning);

}  // namespace vexa::demo
