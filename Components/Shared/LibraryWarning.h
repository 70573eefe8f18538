// SPDX-License-Identifier: MIT
// The components' one way to issue a debug warning.
//
// Internal to the components. OVDS_WARN captures the source file and line of its call site, so no
// call site spells them; every warning of the library and of the NATS exchange carries the same
// author tag and date. Its message is a WarningMessage: it begins with a named text of the
// installed warnings headers, so that no call site can issue a text that a host cannot name.
#pragma once

#include "WarningMessage.h"

namespace vexa {

// Hands one warning to the platform's debug-message manager, fetched anew for every warning.
void IssueLibraryWarning(const char* file, int line, const char* function,
                         const WarningMessage& message);

}  // namespace vexa

// Issues a warning of `function`, the qualified operation name, whose message is made of the
// parts that follow, as WarningMessage takes them: OVDS_WARN(kRead, Warnings::kLengthWrong), or
// OVDS_WARN(kWrite, Warnings::kSerialiseFailed, reason).
#define OVDS_WARN(function, ...) \
    ::vexa::IssueLibraryWarning(__FILE__, __LINE__, function, ::vexa::WarningMessage(__VA_ARGS__))
