// SPDX-License-Identifier: MIT
// What the NATS exchange's tests share about the library's objects and warnings: the names of
// its operations and the texts of its warnings as they check them, objects of an exact value
// size, and a URL where nobody listens.
//
// Thread safety: no state.
#pragma once

#include "IDbObject.h"
#include "NdbObject.h"
#include "ScopedWarningSink.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vexa::test {

extern const char kWrite[];
extern const char kRead[];
extern const char kWaitForNewer[];
extern const wchar_t kBucketRenewed[];

// A server URL where nobody listens.
std::string UnusedUrl();

// Expects exactly one warning since the last check, from `function`, starting with `prefix`, and
// forgets the warnings.
void ExpectOneWarning(support::ScopedWarningSink& warnings, const std::string& function,
                      const std::wstring& prefix);

// The object's bytes as StoreDbObject writes them.
std::vector<char> Serialise(const IDbObject& object);

// The object a value of `key` holds, as the library stores it; nothing when it holds none.
std::optional<NdbObject> ObjectOfValue(const std::wstring& key, const std::vector<char>& value);

// An object of one blob field whose stored value, key included, is exactly `valueBytes` long.
NdbObject ObjectOfValueSize(const std::wstring& key, std::size_t valueBytes);

}  // namespace vexa::test
