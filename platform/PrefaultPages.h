// PrefaultForReading: maps the pages of a block that is about to be read, in one call.
//
// A mapping that another process filled (a shared-memory segment just attached) is mapped into
// this process a page at a time as each page is first read; on a virtual machine each such fault
// costs several times the read of its page. Where the kernel offers it (Linux 5.14 and later,
// MADV_POPULATE_READ) the pages of the block are mapped in one call instead; elsewhere, and for
// blocks of a few pages, it does nothing. It commits no memory that the block does not already
// hold, and reads nothing: a hint only, which changes speed, never content.
//
// Internal to the project (not installed). Thread safe: no state.
#pragma once

#include "VexaDatabaseExport.h"

#include <cstddef>

namespace vexa {

// Maps the pages that hold [pData, pData + size), a block of a mapping that the caller is
// about to read. pData may be anywhere in its page.
VEXADATABASE_EXPORT void PrefaultForReading(const void* pData, std::size_t size);

}  // namespace vexa
