// SPDX-License-Identifier: MIT
#include "TagText.h"

#include <cstring>

namespace vexa {

std::wstring ShowTag(const char* pTag, std::size_t size) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring shown = L"\"";
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(pTag[i]);
        if (c >= 0x21 && c <= 0x7E) {
            shown.push_back(static_cast<wchar_t>(c));
        } else {
            shown += L"\\x";
            shown.push_back(kHex[c >> 4]);
            shown.push_back(kHex[c & 0xF]);
        }
    }
    return shown + L"\"";
}

std::wstring ShowTag(const std::string& tag) { return ShowTag(tag.data(), tag.size()); }

std::wstring ShowTypeName(const std::type_info& type) {
    const char* pName = type.name();
    return ShowTag(pName, std::strlen(pName));
}

}  // namespace vexa
