// SPDX-License-Identifier: MIT
// MakeSegmentObject: the segment object that an NdbObjectSharedMemory of a key reaches its
// segment through.
//
// Internal, and a seam: the library's own definition (SegmentObjectMaker.cpp, built into the
// shared library alone) makes a QtSharedMemory; a test that builds NdbObjectSharedMemory.cpp into
// a program of its own links another definition, and so gives the object an ISharedMemory of the
// test's, through which it reaches every path of Read and Write, the empty m_opImpl among them,
// without a real segment.
#pragma once

#include "ISharedMemory.h"
#include "OwnerPtr.h"

#include <string>

namespace vexa {

// A new segment object for `key`, held with a deleter made for its concrete class.
OwnerPtr<ISharedMemory> MakeSegmentObject(const std::wstring& key);

}  // namespace vexa
