// SPDX-License-Identifier: MIT
#include "LibraryWarning.h"

#include "DebugMessageMgr.h"

namespace vexa {

namespace {

const wchar_t kWarningAuthor[] = L"OvDataSynchronization";
const wchar_t kWarningDate[] = L"2026-12-22";

}  // namespace

void IssueLibraryWarning(const char* file, int line, const char* function,
                         const WarningMessage& message) {
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(file, line, function, message.Text(),
                                                         kWarningAuthor, kWarningDate);
}

}  // namespace vexa
