// SPDX-License-Identifier: MIT
#include "ConsoleLine.h"

#include "RepeatedLineFolder.h"
#include "WideText.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace vexa {

namespace {

// The standard error lock and what it guards. Never destroyed, so that a line written by another
// module's static destructor still finds it.
struct ConsoleState {
    std::mutex mutex;
    RepeatedLineFolder folder;  // guarded by mutex
    bool folding = true;        // guarded by mutex; false once the process has begun to exit
};

ConsoleState& State() {
    static auto* s_pState = new ConsoleState();
    return *s_pState;
}

#ifdef _WIN32

// The handle behind the C runtime's standard error, which follows the host's freopen and _dup2.
HANDLE StandardErrorHandle() {
    const intptr_t handle = _get_osfhandle(2);
    return handle == -1 || handle == -2 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

// Writes all of `text` with `write`, which may write less than it is given, until it fails.
template <class Text, class Write>
void WriteAll(const Text& text, Write write) {
    const auto* pNext = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    DWORD written = 0;
    while (left > 0 && write(pNext, left, &written) && written > 0) {
        pNext += written;
        left -= written;
    }
}

// `text` with each line ending in "\r\n", as the C runtime's text mode ends the host's own lines:
// a redirected standard error then holds one kind of line end.
std::string WithWindowsLineEnds(const std::string& text) {
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    return lines;
}

void WriteToStandardError(const std::string& text) {
    if (text.empty()) {
        return;
    }
    // The C runtime's buffer goes first, whatever its mode (_O_U16TEXT included); the handle is
    // written directly, past any text-mode translation of the stream.
    std::fflush(stderr);
    const HANDLE handle = StandardErrorHandle();
    if (handle == nullptr) {
        return;  // no standard error: a GUI program without a console
    }
    const std::string lines = WithWindowsLineEnds(text);
    DWORD consoleMode = 0;
    if (GetConsoleMode(handle, &consoleMode)) {
        WriteAll(Utf8ToWide(lines), [handle](const wchar_t* pText, DWORD count, DWORD* pWritten) {
            return WriteConsoleW(handle, pText, count, pWritten, nullptr);
        });
    } else {
        WriteAll(lines, [handle](const char* pText, DWORD count, DWORD* pWritten) {
            return WriteFile(handle, pText, count, pWritten, nullptr);
        });
    }
}

#else

void WriteToStandardError(const std::string& text) {
    if (text.empty()) {
        return;
    }
    // The stream's pending output goes first, so the host's lines and ours keep their order;
    // fflush works on a byte and a wide stream alike, and our bytes bypass the stream, whose
    // orientation (which would refuse bytes once wide) stays as the host set it.
    std::fflush(stderr);
    const char* pNext = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, pNext, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // standard error is closed or full for good: nowhere to write
        }
        pNext += written;
        left -= static_cast<std::size_t>(written);
    }
}

#endif

// Writes the pending count of repeats when the process exits or this library is unloaded. Made
// while the library loads, it is destroyed after every static object made later, a host's
// included, so their destructors' log lines are counted first; lines that come after it are
// written whole.
struct PendingCountAtExit {
    PendingCountAtExit() = default;
    PendingCountAtExit(const PendingCountAtExit&) = delete;
    PendingCountAtExit& operator=(const PendingCountAtExit&) = delete;
    ~PendingCountAtExit() {
        ConsoleState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.folding = false;
        WriteToStandardError(state.folder.Flush());
    }
} s_pendingCountAtExit;

}  // namespace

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
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    WriteToStandardError(state.folder.Flush() + line + '\n');
}

void WriteRepeatableConsoleLine(const std::string& line) {
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.folding) {
        WriteToStandardError(line + '\n');
        return;
    }
    WriteToStandardError(state.folder.Add(line, RepeatedLineFolder::Clock::now()));
}

void FlushRepeatedConsoleLines() {
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    WriteToStandardError(state.folder.Flush());
}

}  // namespace vexa
