// SPDX-License-Identifier: MIT
// TerminalEscapes: a terminal's escape sequences ("\r\033[K") on a console, for the lifetime of
// the object.
//
// A terminal on Linux interprets them always. A Windows console (Windows 10 and later) does once
// it is asked to (virtual terminal processing), and the destructor gives it its mode back, so
// the console that started the demo is left as it was. A pipe or a file never does. Not
// copyable; one thread uses it.
#pragma once

#include <cstdio>

namespace vexa::demo {

class [[nodiscard]] TerminalEscapes {
public:
    explicit TerminalEscapes(std::FILE* stream);
    // Gives a Windows console its mode back; nothing to do on Linux.
    ~TerminalEscapes();  // NOLINT(performance-trivially-destructible): not on Windows

    TerminalEscapes(const TerminalEscapes&) = delete;
    TerminalEscapes& operator=(const TerminalEscapes&) = delete;

    // Whether the stream is a console that interprets them while this object lives.
    bool Active() const { return m_active; }

private:
    bool m_active = false;
#ifdef _WIN32
    void* m_console = nullptr;       // the console whose mode this changed, or null
    unsigned long m_modeBefore = 0;  // its mode before
#endif
};

}  // namespace vexa::demo
