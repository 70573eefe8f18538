// SPDX-License-Identifier: MIT
// What the object exchanges (the segment's and the NATS bucket's) check before they serialise an
// object.
//
// Internal to the components; header only, so that each library compiles it into itself.
#pragma once

#include "IDbObject.h"
#include "NdbObject.h"
#include "OvDataSynchronizationWarnings.h"

namespace vexa {

// Finds the IDbObject view through which *pObject is serialised: true with it in pView, or false
// with the text of the caller's warning in pRefusal when pObject is null or the object answers no
// such view.
[[nodiscard]] inline bool StreamableViewOf(const NdbObject* pObject, const IDbObject*& pView,
                                           const WarningText*& pRefusal) {
    if (pObject == nullptr) {
        pRefusal = &OvDataSynchronizationWarnings::kNullObject;
        return false;
    }
    pView = pObject->QueryInterface(IDbObject::ClassType());
    if (pView == nullptr) {
        pRefusal = &OvDataSynchronizationWarnings::kNotStreamable;
        return false;
    }
    return true;
}

}  // namespace vexa
