// SPDX-License-Identifier: MIT
// The message of the warning that producers and consumers issue when they have no depository.
//
// Internal to the components (the library's workers issue it).
#pragma once

namespace vexa {

inline constexpr wchar_t kNullDepositoryMessage[] = L"pDepository为空!";

}  // namespace vexa
