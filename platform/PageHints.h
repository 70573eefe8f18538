// Page hints: ask the kernel to ready the pages of a block for what the caller does with it next.
//
// Hints only: whether the kernel takes one changes speed, never content. Each works where the
// kernel offers it (Linux) and does nothing elsewhere or for a block too small to gain from it;
// what each saves is measured in the README's benchmark section.
//   - PopulateForWriting: a new shared mapping that is about to be filled (a segment just
//     created) is first asked to use huge pages when it is large and the system gives shared
//     memory huge pages on request, then gets all its pages in one call instead of one fault per
//     page first written.
//   - PopulateForReading: likewise for a mapping that another process filled and that is about
//     to be read. It commits no memory that the mapping does not already hold.
//   - ReserveForFill: a vector's room for a fill, which the kernel is asked to back with
//     transparent huge pages when it is large, so that filling it takes far fewer faults.
//
// Internal to the project (not installed). Thread safe: no state.
#pragma once

#include "VexaDatabaseExport.h"

#include <cstddef>
#include <vector>

namespace vexa {

// Maps the pages that hold [pData, pData + size), a block of a shared mapping just created that
// the caller is about to fill. A block of 2 MiB or more is first asked to use huge pages where
// /sys/kernel/mm/transparent_hugepage/shmem_enabled gives them on request (advise, within_size,
// always); nothing is asked where it says never. pData may be anywhere in its page.
VEXADATABASE_EXPORT void PopulateForWriting(void* pData, std::size_t size);

// Maps the pages that hold [pData, pData + size), a block of a mapping that the caller is about
// to read. pData may be anywhere in its page.
VEXADATABASE_EXPORT void PopulateForReading(const void* pData, std::size_t size);

// Reserves room for at least `size` bytes in `bytes`, which the caller is about to fill.
void ReserveForFill(std::vector<char>& bytes, std::size_t size);

}  // namespace vexa
