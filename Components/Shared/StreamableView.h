// SPDX-License-Identifier: MIT
// What the object exchanges (the segment's and the NATS bucket's) check before they serialise an
// object, and the messages of their warnings about serialising.
//
// Internal to the components; header only, so that each library compiles it into itself.
#pragma once

#include "IDbObject.h"
#include "NdbObject.h"

#include <string>

namespace vexa {

// Before the archive's reason.
inline constexpr wchar_t kSerialiseFailedMessage[] = L"向字节流序列化IDbObject失败，错误信息：\n";
inline constexpr wchar_t kDeserialiseFailedMessage[] =
    L"从字节流反序列化IDbObject失败，错误信息：\n";

// Finds the IDbObject view through which *pObject is serialised: true with it in pView, or false
// with the message of the caller's warning in `reason` when pObject is null or the object
// answers no such view.
[[nodiscard]] inline bool StreamableViewOf(const NdbObject* pObject, const IDbObject*& pView,
                                           std::wstring& reason) {
    if (pObject == nullptr) {
        reason = L"pObject为空。";
        return false;
    }
    pView = pObject->QueryInterface(IDbObject::ClassType());
    if (pView == nullptr) {
        reason = L"只有IDbObject才支持流化\n";
        return false;
    }
    return true;
}

}  // namespace vexa
