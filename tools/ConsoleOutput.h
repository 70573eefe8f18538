// ConsoleOutput: how the demo writes its text, so that it shows as itself on a console of any
// system.
//
// The demo's text is UTF-8: keys, fields, warnings. A terminal on Linux shows UTF-8 as it is. A
// Windows console shows the bytes a program writes in its output code page, rarely UTF-8, and the
// C runtime converts them on the way by its own locale as well: a console there gets the text as
// wide text (WriteConsoleW) instead, as the library's default sinks write their lines. Pipes and
// files get the UTF-8 through the stream, as the C runtime writes it (on Windows in text mode,
// lines ending in "\r\n"). No state; safe from any thread.
#pragma once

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

// Writes the UTF-8 `text` to `stream`: to a Windows console as wide text, after what the stream
// holds buffered; elsewhere through the stream.
void WriteText(std::FILE* stream, const std::string& text);

// std::fprintf's formatting, written with WriteText.
void Print(std::FILE* stream, const char* format, ...) OVDS_DEMO_PRINTF_FORMAT(2, 3);

}  // namespace vexa::demo
