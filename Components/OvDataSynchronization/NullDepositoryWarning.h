// The message of the warning that producers and consumers issue when they have no depository.
//
// Internal to the library.
#pragma once

namespace vexa {

inline constexpr wchar_t kNullDepositoryMessage[] = L"pDepository为空!";

}  // namespace vexa
