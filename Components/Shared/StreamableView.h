// What the object exchanges (the segment's and the NATS bucket's) check before they serialise an
// object, and the messages of their warnings about serialising.
//
// Internal to the components; header only, so that each library compiles it into itself.
#pragma once

#include "IDbObject.h"
#include "NdbObject.h"

namespace vexa {

// Before the archive's reason.
inline constexpr wchar_t kSerialiseFailedMessage[] = L"向字节流序列化IDbObject失败，错误信息：\n";
inline constexpr wchar_t kDeserialiseFailedMessage[] =
    L"从字节流反序列化IDbObject失败，错误信息：\n";

// The IDbObject view through which *pObject is serialised, or null with the message of the
// caller's warning in pRefusal: pObject is null, or the object answers no such view.
inline const IDbObject* StreamableViewOf(const NdbObject* pObject, const wchar_t*& pRefusal) {
    if (pObject == nullptr) {
        pRefusal = L"pObject为空。";
        return nullptr;
    }
    const IDbObject* pView = pObject->QueryInterface(IDbObject::ClassType());
    if (pView == nullptr) {
        pRefusal = L"只有IDbObject才支持流化\n";
    }
    return pView;
}

}  // namespace vexa
