// SPDX-License-Identifier: MIT
// Conversions between the platform's wide text and UTF-8.
//
// wchar_t holds UTF-32 on Linux and UTF-16 on Windows; both are converted. A code unit that
// cannot stand for a character (a lone surrogate, a value past U+10FFFF) becomes U+FFFD, so a
// damaged text is shown, never dropped and never thrown about. Thread safe: no state.
#pragma once

#include "VexaDevServiceExport.h"

#include <string>

namespace vexa {

VEXADEVSERVICE_EXPORT std::string WideToUtf8(const std::wstring& text);

// Invalid UTF-8 sequences become U+FFFD.
VEXADEVSERVICE_EXPORT std::wstring Utf8ToWide(const std::string& text);

}  // namespace vexa
