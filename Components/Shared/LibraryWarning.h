// SPDX-License-Identifier: MIT
// The components' one way to issue a debug warning.
//
// Internal to the components. OVDS_WARN captures the source file and line of its call site, so no
// call site spells them; every warning of the library and of the NATS exchange carries the same
// author tag and date.
#pragma once

#include <string>

namespace vexa {

// Hands one warning to the platform's debug-message manager, fetched anew for every warning.
void IssueLibraryWarning(const char* file, int line, const char* function,
                         const std::wstring& message);

}  // namespace vexa

// Issues `message` (a std::wstring) as a warning of `function`, the qualified operation name.
#define OVDS_WARN(function, message) \
    ::vexa::IssueLibraryWarning(__FILE__, __LINE__, function, message)
