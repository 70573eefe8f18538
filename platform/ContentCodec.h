// SPDX-License-Identifier: MIT
// ContentCodec: a registered database type's codec as the archive services run it, over an
// ArchiveSink and an ArchiveSource. Internal to VexaDatabase.
//
// NdbObject's codec works on the sink and the source directly. A host's codec
// (DbObjectTypeRegistry::Codec) is adapted: it writes its content into `staged` when the object
// is prepared, and loads from a copy of its content that the checksum was verified over.
//
// Thread safety: the functions keep no state; each call works on what it is given.
#pragma once

#include "IDbObject.h"
#include "OwnerPtr.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vexa {

class ArchiveSink;
class ArchiveSource;

struct ContentCodec {
    // The exact number of content bytes that `store` writes for the object.
    std::function<std::size_t(const IDbObject& object)> contentSize;
    // Checks, before anything is written, that the object can be stored; false with a reason in
    // `error`. A codec that produces its content only by writing it leaves the content in
    // `staged`. What prepare accepted, store writes.
    std::function<bool(const IDbObject& object, std::vector<char>& staged, std::wstring& error)>
        prepare;
    // Writes the content of a prepared object, exactly contentSize bytes.
    std::function<void(const IDbObject& object, const std::vector<char>& staged, ArchiveSink& sink)>
        store;
    // Exactly one of the two loads is set. Each gives a new object, or an empty owner with a
    // reason in `error`.
    // From all that remains of `source`, which is exactly the content, as it is read; the
    // checksum is verified afterwards.
    std::function<OwnerPtr<IDbObject>(ArchiveSource& source, std::wstring& error)> load;
    // From a copy of the `size` content bytes at pContent that the checksum was verified over.
    std::function<OwnerPtr<IDbObject>(const char* pContent, std::size_t size, std::wstring& error)>
        loadVerified;
};

}  // namespace vexa
