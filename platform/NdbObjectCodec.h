// NdbObjectCodec: the content form of an NdbObject, the codec the type registry holds for the
// tag "NdbObject". Internal to VexaDatabase.
//
// Content: a 32-bit little-endian field count, then per field in ascending order of name the
// name as a UTF-32 text (Utf32Text.h), a kind byte (the index of the value's alternative in
// NdbValue) and the value: nothing for empty, one byte 0 or 1 for bool, 8 bytes for an integer or
// the bits of a double, a UTF-32 text, or a 64-bit count and the bytes.
//
// Thread safety: no state; each call works on the object and bytes it is given.
#pragma once

#include "DbObjectTypeRegistry.h"
#include "IDbObject.h"
#include "NdbObject.h"
#include "OwnerPtr.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vexa {

class NdbObjectCodec {
public:
    static DbObjectTypeRegistry::Codec Codec();

    static std::size_t ContentSize(const NdbObject& object);
    // Appends exactly ContentSize(object) bytes; false when the object has more fields than the
    // 32-bit count can say.
    static bool Store(const NdbObject& object, std::vector<char>& bytes, std::wstring* pError);
    // A new NdbObject from exactly `size` content bytes, or an empty owner and the reason.
    static OwnerPtr<IDbObject> Load(const char* pContent, std::size_t size, std::wstring* pError);

    NdbObjectCodec() = delete;
};

}  // namespace vexa
