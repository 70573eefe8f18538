// SPDX-License-Identifier: MIT
#include "SegmentObjectMaker.h"

#include "QtSharedMemory.h"

namespace vexa {

// Adopted as a QtSharedMemory, whose deleter destroys it as such: ISharedMemory has no virtual
// destructor.
OwnerPtr<ISharedMemory> MakeSegmentObject(const std::wstring& key) {
    return MakeOwnerPtr<QtSharedMemory>(key);
}

}  // namespace vexa
