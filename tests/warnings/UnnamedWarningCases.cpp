// SPDX-License-Identifier: MIT
// The warnings a call site may issue, and those it must not be able to, for
// UnnamedWarningRefused.sh: compiled (syntax only, never linked) once per case, OVDS_CASE 0 must
// compile, every other case must fail to. Each failing case is a way to issue a text that has no
// name in the installed warnings headers.
#include "LibraryWarning.h"
#include "OvDataSynchronizationWarnings.h"

#include <string>

namespace vexa {

void IssueEachKind(const std::wstring& reason) {
    using Warnings = OvDataSynchronizationWarnings;
#if OVDS_CASE == 0
    // The forms the components use: a whole text, a start and its reason, a start with further
    // named texts, and a message built before.
    OVDS_WARN("vexa::Case", Warnings::kNullDepository);
    OVDS_WARN("vexa::Case", Warnings::kSerialiseFailed, reason);
    OVDS_WARN("vexa::Case", Warnings::kCreateError, Warnings::kForeignKeyFile, reason);
    const WarningMessage built(Warnings::kKeyTooLong, reason);
    OVDS_WARN("vexa::Case", built);
    OVDS_WARN("vexa::Case", Warnings::kCreateError, built);
#elif OVDS_CASE == 1
    OVDS_WARN("vexa::Case", L"新的警告");  // a literal
#elif OVDS_CASE == 2
    const wchar_t kNewWarning[] = L"新的警告";  // a constant of the call site's own file
    OVDS_WARN("vexa::Case", kNewWarning);
#elif OVDS_CASE == 3
    OVDS_WARN("vexa::Case", reason);  // a text built at the call site
#elif OVDS_CASE == 4
    OVDS_WARN("vexa::Case", std::wstring(L"新的警告") + reason);
#elif OVDS_CASE == 5
    OVDS_WARN("vexa::Case", Warnings::kCreateError, L"新的原因");  // a literal after a named start
#elif OVDS_CASE == 6
    static constexpr WarningText kNewWarning{L"新的警告"};  // a WarningText of one's own
    OVDS_WARN("vexa::Case", kNewWarning);
#endif
}

}  // namespace vexa
