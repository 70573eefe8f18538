#include "TerminalEscapes.h"

#include "ConsoleOutput.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

namespace vexa::demo {

#ifdef _WIN32

TerminalEscapes::TerminalEscapes(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    const HANDLE console = reinterpret_cast<HANDLE>(handle);
    DWORD mode = 0;
    if (handle == -1 || handle == -2 || !GetConsoleMode(console, &mode)) {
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
