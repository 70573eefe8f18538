// SPDX-License-Identifier: MIT
// IDbObjectArchiveUtils: turns a database object into bytes and bytes into a new object.
//
// The bytes are self-describing and checked, so that LoadDbObject refuses anything that
// StoreDbObject did not write, whole, in this format. All integers are little-endian:
//
//   offset      size  content
//   0           4     magic "VXDB"
//   4           2     format version, 1
//   6           1     T, the length of the type tag (1 to 255)
//   7           T     the type tag, e.g. "NdbObject" (see DbObjectTypeRegistry)
//   7+T         8     C, the length of the content
//   15+T        C     the content, as the type's codec writes it
//   15+T+C      8     XXH3-64 (seed 0) of the bytes [0, 15+T+C)
//
// The content of an NdbObject is a 32-bit field count and then, per field in ascending order of
// name: the name as a text, a one-byte kind and the value. Kinds: 0 empty (no value bytes),
// 1 bool (one byte, 0 or 1), 2 64-bit integer (8 bytes), 3 double (its IEEE-754 bits, 8 bytes),
// 4 text, 5 bytes (a 64-bit count, then the bytes). A text is a 64-bit count of code points and
// then each as 4 bytes (UTF-32), on every platform: Linux stores its wchar_t units as they are,
// Windows joins each UTF-16 surrogate pair into one code point. Each code point must be a Unicode
// scalar value (not a surrogate, not past U+10FFFF): StoreDbObject refuses a text that holds
// another (a lone surrogate, say), and LoadDbObject bytes that do, with the field and the code
// point in the reason, so that every text round-trips unchanged, on one platform and between
// them.
//
// Storing measures the object in a pass that copies nothing and then writes each byte once;
// loading reads each byte once, copying each value into the new object (or a local) and hashing
// those copies, not the bytes again, so bytes that another process changes during the load give
// the object that was stored or a refusal, never a mix. Either takes the checksum in the same
// pass and allocates exactly the bytes needed.
// StoreDbObject runs on DbObjectSerialiser (DbObjectSerialiser.h), through which a caller also
// serialises straight into a block of its own, such as a shared-memory segment: one codec for both.
// Thread safe: no state of their own beyond the registry, which is thread safe.
#pragma once

#include "IDbObject.h"
#include "OwnerPtr.h"
#include "VexaDatabaseExport.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vexa {

class VEXADATABASE_EXPORT IDbObjectArchiveUtils {
public:
    // Replaces the bytes in `bytes` with the serialisation of pObject and returns true. Returns
    // false with `bytes` empty when pObject is null or its type is not registered, and sets
    // *pError (when pError is not null) to the reason.
    static bool StoreDbObject(const IDbObject* pObject, std::vector<char>& bytes,
                              std::wstring* pError);

    // A new object built from `bytes`, of the type their tag names, with `succeeded` set to
    // true. On bytes that are cut short, damaged, of an unknown version or type, followed by
    // more bytes, or not written by StoreDbObject: an empty owner, `succeeded` false and the
    // reason in *pError (when pError is not null). Never reads outside `bytes` and never
    // allocates more than the bytes can hold.
    static OwnerPtr<IDbObject> LoadDbObject(const std::vector<char>& bytes, bool& succeeded,
                                            std::wstring* pError);

    // As above, from the `size` bytes at pBytes, which the caller keeps alive during the call
    // (not checked); a null pBytes counts as no bytes.
    static OwnerPtr<IDbObject> LoadDbObject(const char* pBytes, std::size_t size, bool& succeeded,
                                            std::wstring* pError);

    IDbObjectArchiveUtils() = delete;
};

}  // namespace vexa
