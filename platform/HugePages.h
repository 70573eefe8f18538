// AdviseHugePages: asks the kernel to back a large, freshly allocated buffer with huge pages.
//
// The first touch of every 4 KiB page of a new buffer is a page fault; on a virtual machine a
// fault costs microseconds, several times the copy of the page itself, so filling a new 64 MiB
// buffer takes five to six times as long as filling a touched one. Where the kernel gives
// transparent huge pages on request (Linux, mode "madvise" or "always"), the same buffer costs
// 32 faults instead of 16384. Elsewhere, and for buffers below 32 MiB, it does nothing: glibc
// gives blocks that large a mapping of their own, so the hint never reaches memory that the
// allocator later hands to someone else. A hint only: whether it is taken changes speed, never
// content.
//
// Internal to the project (not installed). Thread safe: no state.
#pragma once

#include "VexaDatabaseExport.h"

#include <cstddef>

namespace vexa {

// Advises the whole pages inside [pData, pData + size), a buffer the caller owns and is about to
// fill. Best called before the first byte is written.
VEXADATABASE_EXPORT void AdviseHugePages(const void* pData, std::size_t size);

}  // namespace vexa
