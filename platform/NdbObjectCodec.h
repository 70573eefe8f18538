// SPDX-License-Identifier: MIT
// NdbObjectCodec: the content form of an NdbObject, the codec the type registry holds for the
// tag "NdbObject". Internal to VexaDatabase.
//
// Content: a 32-bit little-endian field count, then per field in ascending order of name the
// name as a UTF-32 text (Utf32Text.h), a kind byte (the index of the value's alternative in
// NdbValue) and the value: nothing for empty, one byte 0 or 1 for bool, 8 bytes for an integer or
// the bits of a double, a UTF-32 text, or a 64-bit count and the bytes.
//
// Store writes each value straight from the object into the sink's block, Load each value from
// the source's block straight into the new object: one copy each way.
//
// Thread safety: no state; each call works on the object and bytes it is given.
#pragma once

#include "ArchiveSink.h"
#include "ArchiveSource.h"
#include "ContentCodec.h"
#include "IDbObject.h"
#include "NdbObject.h"
#include "OwnerPtr.h"

#include <cstddef>
#include <string>

namespace vexa {

class NdbObjectCodec {
public:
    static ContentCodec Codec();

    static std::size_t ContentSize(const NdbObject& object);
    // False with the reason when the object has more fields than the 32-bit count can say.
    [[nodiscard]] static bool CanStore(const NdbObject& object, std::wstring& error);
    // Writes exactly ContentSize(object) bytes of an object that CanStore accepted.
    static void Store(const NdbObject& object, ArchiveSink& sink);
    // A new NdbObject from all that remains of `source`, or an empty owner and the reason.
    static OwnerPtr<IDbObject> Load(ArchiveSource& source, std::wstring& error);

    NdbObjectCodec() = delete;
};

}  // namespace vexa
