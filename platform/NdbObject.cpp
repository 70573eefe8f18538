// SPDX-License-Identifier: MIT
#include "NdbObject.h"

#include <cstring>
#include <utility>

namespace vexa {

NdbObject::NdbObject() = default;
NdbObject::~NdbObject() = default;
NdbObject::NdbObject(const NdbObject& other) = default;
NdbObject::NdbObject(NdbObject&& other) noexcept = default;
NdbObject& NdbObject::operator=(const NdbObject& other) = default;
NdbObject& NdbObject::operator=(NdbObject&& other) noexcept = default;

const IDbObject* NdbObject::QueryInterface(const char* classType) const {
    if (classType != nullptr && std::strcmp(classType, IDbObject::ClassType()) == 0) {
        return this;
    }
    return nullptr;
}

void NdbObject::SetField(const std::wstring& name, NdbValue value) {
    m_fields.insert_or_assign(name, std::move(value));
}

const NdbValue* NdbObject::GetField(const std::wstring& name) const {
    const auto found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : &found->second;
}

std::size_t NdbObject::FieldCount() const { return m_fields.size(); }

std::vector<std::wstring> NdbObject::FieldNames() const {
    std::vector<std::wstring> names;
    names.reserve(m_fields.size());
    for (const auto& field : m_fields) {
        names.push_back(field.first);
    }
    return names;
}

bool NdbObject::operator==(const NdbObject& other) const { return m_fields == other.m_fields; }

bool NdbObject::operator!=(const NdbObject& other) const { return !(*this == other); }

}  // namespace vexa
