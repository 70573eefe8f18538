// SPDX-License-Identifier: MIT
#include "ConsoleText.h"

#include "WideText.h"

#include <cstdarg>
#include <cstdint>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vexa::demo {

#ifdef _WIN32

void* ConsoleOf(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    if (handle == -1 || handle == -2 || !GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode)) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(handle);
}

bool IsConsole(std::FILE* stream) { return ConsoleOf(stream) != nullptr; }

void WriteText(std::FILE* stream, const std::string& text) {
    const HANDLE console = static_cast<HANDLE>(ConsoleOf(stream));
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stream);
        // Standard error is unbuffered by C's rules, and the C runtime keeps to that not always
        // (Wine's, into a file): a message on it is seen when it is written.
        if (stream == stderr) {
            std::fflush(stderr);
        }
        return;
    }
    std::fflush(stream);
    const std::wstring wide = Utf8ToWide(text);
    const wchar_t* pNext = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    DWORD written = 0;
    while (left > 0 && WriteConsoleW(console, pNext, left, &written, nullptr) && written > 0) {
        pNext += written;
        left -= written;
    }
}

#else

bool IsConsole(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void WriteText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

#endif

void Print(std::FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    WriteText(stream, text);
}

int PrintVerdict(bool passed, bool interrupted, const char* held) {
    Print(stdout, "%s%s\n", interrupted ? "interrupted: " : "", passed ? held : "A CHECK FAILED");
    return passed && !interrupted ? 0 : 1;
}

std::string Counted(std::uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

namespace {

// Whether `word` is not empty and holds only characters of `plain`.
bool IsPlain(const std::string& word, const char* plain) {
    return !word.empty() && word.find_first_not_of(plain) == std::string::npos;
}

}  // namespace

std::string PosixShellQuoted(const std::string& word) {
    if (IsPlain(word, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/@%+=")) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string WindowsCommandQuoted(const std::string& word) {
    if (IsPlain(word,
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,:/\\@+=")) {
        return word;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a double quote follows them.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string CommandLineQuoted(const std::string& word) {
#ifdef _WIN32
    return WindowsCommandQuoted(word);
#else
    return PosixShellQuoted(word);
#endif
}

std::string SecondsText(std::chrono::steady_clock::duration duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(duration).count());
    return text;
}

std::string EscapedText(const std::wstring& text) {
    std::wstring shown;
    shown.reserve(text.size());
    for (const wchar_t unit : text) {
        const auto code = static_cast<std::uint32_t>(unit);
        const wchar_t* named = unit == L'\n'   ? L"\\n"
                               : unit == L'\r' ? L"\\r"
                               : unit == L'\t' ? L"\\t"
                               : unit == L'\\' ? L"\\\\"
                               : unit == L'"'  ? L"\\\""
                                               : nullptr;
        if (named != nullptr) {
            shown += named;
        } else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0)) {
            const wchar_t digits[] = L"0123456789abcdef";
            shown += code < 0x80 ? L"\\x" : L"\\u00";
            shown += digits[code >> 4];
            shown += digits[code & 0xf];
        } else {
            shown += unit;
        }
    }
    return WideToUtf8(shown);
}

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
