// SPDX-License-Identifier: MIT
// How the archive services' error texts show a type tag or a C++ type name. Internal to
// VexaDatabase. Thread safe: no state.
#pragma once

#include <cstddef>
#include <string>
#include <typeinfo>

namespace vexa {

// The bytes in double quotes: visible ASCII as it is, every other byte as \xNN.
std::wstring ShowTag(const char* pTag, std::size_t size);
std::wstring ShowTag(const std::string& tag);

// The implementation's name of `type`, shown as a tag.
std::wstring ShowTypeName(const std::type_info& type);

}  // namespace vexa
