// SPDX-License-Identifier: MIT
// Fuzzes IDbObjectArchiveUtils::LoadDbObject on arbitrary bytes.
//
// LoadDbObject must refuse everything that StoreDbObject did not write, with a reason, and never
// read outside the bytes or allocate more than they can hold (the fuzz runs cap each allocation).
// So: a refusal is an empty owner, the flag false and a reason; an acceptance is an owner, the
// flag true, and an object that stores back to exactly the bytes it was loaded from (a text holds
// Unicode scalar values only, which every platform's wide text holds as they are). Where wchar_t
// is UTF-16 (Windows) the object also stores to bytes that load to the same object again.
#include "FuzzCheck.h"
#include "IDbObjectArchiveUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<char> bytes(data, data + size);
    bool succeeded = false;
    std::wstring error;
    vexa::OwnerPtr<vexa::IDbObject> opLoaded =
        vexa::IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    if (!succeeded) {
        FUZZ_CHECK(!opLoaded);
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(opLoaded);
    std::vector<char> stored;
    std::wstring storeError;
    FUZZ_CHECK(vexa::IDbObjectArchiveUtils::StoreDbObject(opLoaded.Get(), stored, &storeError));
    if constexpr (sizeof(wchar_t) == 4) {
        FUZZ_CHECK(stored == bytes);
    } else {
        bool reloaded = false;
        const auto opReloaded = vexa::IDbObjectArchiveUtils::LoadDbObject(stored, reloaded, &error);
        std::vector<char> restored;
        FUZZ_CHECK(reloaded &&
                   vexa::IDbObjectArchiveUtils::StoreDbObject(opReloaded.Get(), restored, nullptr));
        FUZZ_CHECK(restored == stored);
    }
    return 0;
}
