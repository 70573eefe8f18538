// SPDX-License-Identifier: MIT
#include "TerminalEscapes.h"

#include "ConsoleText.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace vexa::demo {

#ifdef _WIN32

TerminalEscapes::TerminalEscapes(std::FILE* stream) {
    const HANDLE console = static_cast<HANDLE>(ConsoleOf(stream));
    DWORD mode = 0;
    if (console == nullptr || !GetConsoleMode(console, &mode)) {
        return;
    }
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        m_active = true;
        return;
    }
    // Refused by consoles before Windows 10, which would show the sequences as text.
    if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        m_active = true;
        m_console = console;
        m_modeBefore = mode;
    }
}

TerminalEscapes::~TerminalEscapes() {
    if (m_console != nullptr) {
        SetConsoleMode(static_cast<HANDLE>(m_console), m_modeBefore);
    }
}

#else

TerminalEscapes::TerminalEscapes(std::FILE* stream) : m_active(IsConsole(stream)) {}

TerminalEscapes::~TerminalEscapes() = default;

#endif

}  // namespace vexa::demo
