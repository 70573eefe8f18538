// SPDX-License-Identifier: MIT
// The value an object is stored as under its NATS key. Internal.
//
//   offset       size  content
//   0            N     the object, as IDbObjectArchiveUtils::StoreDbObject wrote it (checksummed)
//   N            4K    the wide key it was written under, as KeyUnits (NatsKeyName.h)
//   N + 4K       4     K, the number of units of the key, little-endian
//   N + 4K + 4   4     the mark "OVK1"
//
// The key follows the object, so that Write serialises the object and the key into one block
// and Read parses the object where the value arrived, both without another copy. A value whose
// mark is missing was not written by this library; one that names another key is refused, so
// that two keys never read each other's objects, even if their NATS keys met. The trailer holds
// the whole key, where a segment's holds a hash of it (KeyHashTrailer.h).
//
// Thread safety: no state.
#pragma once

#include <cstddef>
#include <string>

namespace vexa {

// The bytes WriteWholeKeyTrailer writes for `key`.
std::size_t WholeKeyTrailerSize(const std::wstring& key);

// Writes the key, its length and the mark, WholeKeyTrailerSize(key) bytes, at pOut.
void WriteWholeKeyTrailer(char* pOut, const std::wstring& key);

// Why CheckWholeKeyTrailer found no object of the key.
enum class ValueRefusal {
    kNoMark,    // not a value of this format
    kOtherKey,  // written under another key
};

// Checks the trailer of the `size` bytes at pValue against `key`: true with `objectBytes` set, the
// object's bytes being the first of the value; false with the refusal otherwise.
[[nodiscard]] bool CheckWholeKeyTrailer(const char* pValue, std::size_t size,
                                        const std::wstring& key, std::size_t& objectBytes,
                                        ValueRefusal& refusal);

}  // namespace vexa
