// SPDX-License-Identifier: MIT
// DbObjectSerialiser: serialises one database object, in the form IDbObjectArchiveUtils.h
// describes, into a block of memory that the caller provides at the exact size.
//
// The part of the platform's interface through which a caller places a serialisation where it
// wants it, without a copy (the library writes straight into a shared-memory segment): a host
// platform provides it beside IDbObjectArchiveUtils, whose LoadDbObject from an address and a
// size reads a serialisation back where it lies, and whose StoreDbObject is these steps into a
// vector. Three steps, so that a caller learns the size, and every reason to refuse the object,
// before it makes or touches the block: Measure finds the object's type and the exact size of its
// serialisation, in a pass over the object that copies nothing; Prepare runs the type's own
// checks (a host's codec writes the object's content now, into the serialiser); StoreInto then
// writes the whole serialisation into the block in one pass, checksum included, and cannot be
// refused for the object's sake.
//
// Holds a plain pointer to the object from Measure on: the caller keeps the object alive and
// unchanged until StoreInto has returned (not checked). Thread safety: none; one serialiser
// belongs to one store. The type registry it consults is thread safe.
#pragma once

#include "IDbObject.h"
#include "VexaDatabaseExport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

struct ContentCodec;

class VEXADATABASE_EXPORT DbObjectSerialiser {
public:
    DbObjectSerialiser();
    ~DbObjectSerialiser();

    DbObjectSerialiser(const DbObjectSerialiser&) = delete;
    DbObjectSerialiser& operator=(const DbObjectSerialiser&) = delete;

    // Sets Size() to the exact length of pObject's serialisation and returns true; false with
    // the reason in `error` for a null object, a type that is not registered, or a size that
    // size_t cannot hold. Allocates nothing of the object's size.
    bool Measure(const IDbObject* pObject, std::wstring& error);

    // The size the last successful Measure found; 0 before.
    std::size_t Size() const;

    // Checks that the measured object can be stored; false with the reason in `error` when its
    // type's codec refuses it. Call after a successful Measure.
    bool Prepare(std::wstring& error);

    // Writes the prepared object's serialisation, exactly Size() bytes, into
    // [pBlock, pBlock + size). False with the reason in `error`, writing nothing, when nothing
    // was prepared or size is not Size(); false when the codec wrote other than it announced
    // (the block is then not a valid serialisation).
    bool StoreInto(char* pBlock, std::size_t size, std::wstring& error) const;

private:
    const IDbObject* m_pObject = nullptr;  // not owned; set by Measure
    std::string m_tag;
    std::shared_ptr<const ContentCodec> m_codec;
    std::size_t m_contentSize = 0;
    std::size_t m_size = 0;
    bool m_prepared = false;
    std::vector<char> m_staged;  // the content, for codecs that write it only into a vector
};

}  // namespace vexa
