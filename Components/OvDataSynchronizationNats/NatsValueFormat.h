// The value an object is stored as under its NATS key. Internal.
//
//   offset       size  content
//   0            N     the object, as IDbObjectArchiveUtils::StoreDbObject wrote it (checksummed)
//   N            4K    the wide key it was written under, as KeyUnits (NatsKeyName.h)
//   N + 4K       4     K, the number of units of the key, little-endian
//   N + 4K + 4   4     the mark "OVK1"
//
// The key follows the object, so that Write appends it to the serialised bytes and Read cuts it
// off again, both in place. A value whose mark is missing was not written by this library; one
// that names another key is refused, so that two keys never read each other's objects, even if
// their NATS keys met.
//
// Thread safety: no state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vexa {

// The bytes AppendKeyTrailer adds for `key`.
std::size_t KeyTrailerSize(const std::wstring& key);

// Appends the key, its length and the mark to the serialised object in `bytes`.
void AppendKeyTrailer(std::vector<char>& bytes, const std::wstring& key);

enum class KeyTrailer {
    kOwnKey,    // cut off: `value` holds the object's bytes alone
    kNoMark,    // not a value of this format; `value` unchanged
    kOtherKey,  // written under another key; `value` unchanged
};

// Checks the trailer of `value` against `key` and, when it names that key, cuts it off.
KeyTrailer CutKeyTrailer(std::vector<char>& value, const std::wstring& key);

}  // namespace vexa
