// SPDX-License-Identifier: MIT
// NdbObject: the platform's database object, a set of named fields each holding one value.
//
// A field name is a wide text; a value is empty, a bool, a 64-bit integer, a double, a wide text
// or a run of bytes (NdbValue). Names are unique: setting a name that is present replaces its
// value. The object owns its fields and copies them when it is copied.
//
// Thread safety: none of its own. Const operations may run on many threads at once; an object
// that one thread changes is used by that thread alone.
#pragma once

#include "IDbObject.h"
#include "VexaDatabaseExport.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vexa {

using NdbValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::wstring, std::vector<char>>;

class VEXADATABASE_EXPORT NdbObject : public IDbObject {
public:
    NdbObject();
    ~NdbObject() override;
    NdbObject(const NdbObject& other);
    NdbObject(NdbObject&& other) noexcept;
    NdbObject& operator=(const NdbObject& other);
    NdbObject& operator=(NdbObject&& other) noexcept;

    // This object's IDbObject view when classType names IDbObject::ClassType() (compared as
    // text), null otherwise and for a null classType.
    virtual const IDbObject* QueryInterface(const char* classType) const;

    // Sets the field `name` to `value`, adding the field or replacing its value.
    void SetField(const std::wstring& name, NdbValue value);
    // The value of the field `name`, or null when the object has no such field. The pointer
    // stays valid until the field is set again or the object changes or goes.
    const NdbValue* GetField(const std::wstring& name) const;
    std::size_t FieldCount() const;
    // The names of the fields, in ascending order: how a reader that did not write the object
    // finds out what it holds.
    std::vector<std::wstring> FieldNames() const;

    // Same field names with equal values (doubles compared with ==, so NaN never equals).
    bool operator==(const NdbObject& other) const;
    bool operator!=(const NdbObject& other) const;

private:
    // The archive codec reads and builds the fields directly, in ascending order of name.
    friend class NdbObjectCodec;

    std::map<std::wstring, NdbValue> m_fields;
};

}  // namespace vexa
