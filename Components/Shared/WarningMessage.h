// SPDX-License-Identifier: MIT
// WarningMessage: the message of one warning of the components, built so that it begins with a
// named text of the installed warnings headers (OvDataSynchronizationWarnings.h,
// OvDataSynchronizationNatsWarnings.h), which hosts compare with.
//
// Its parts follow one another directly: first a WarningText, which nothing but those headers can
// make, then any number of further WarningTexts, reasons (std::wstring: Qt's or the NATS client's
// words, a path, a number, a sentence of the library's for people) and messages built before. A
// literal, a character array or a std::wstring in the first place, or a literal anywhere, does not
// compile: a fixed text of a warning gets its name in a warnings header first.
//
// Internal to the components. A value; any thread may build its own.
#pragma once

#include "OvDataSynchronizationWarnings.h"

#include <string>
#include <type_traits>

namespace vexa {

class WarningMessage {
public:
    template <class First, class... Rest>
    explicit WarningMessage(const First& first, const Rest&... rest) {
        static_assert(std::is_same_v<First, WarningText>,
                      "a warning's message begins with a WarningText: give the text a name, with "
                      "its meaning, in OvDataSynchronizationWarnings.h (or "
                      "OvDataSynchronizationNatsWarnings.h) and pass that name (HACKING.md, "
                      "\"Adding a warning\")");
        static_assert((IsPart<Rest> && ...),
                      "after its first WarningText a warning's message takes WarningTexts, "
                      "reasons as std::wstring and WarningMessages, never a literal: a fixed text "
                      "gets a name in OvDataSynchronizationWarnings.h (or "
                      "OvDataSynchronizationNatsWarnings.h; HACKING.md, \"Adding a warning\")");
        Append(first);
        (Append(rest), ...);
    }

    // The whole message, as hosts receive it in DebugWarning::message.
    const std::wstring& Text() const { return m_text; }

private:
    template <class Part>
    static constexpr bool IsPart =
        std::is_same_v<Part, WarningText> || std::is_same_v<Part, std::wstring> ||
        std::is_same_v<Part, WarningMessage>;

    void Append(WarningText text) { m_text.append(text); }
    void Append(const std::wstring& reason) { m_text += reason; }
    void Append(const WarningMessage& message) { m_text += message.m_text; }

    std::wstring m_text;
};

}  // namespace vexa
