// SPDX-License-Identifier: MIT
// Page hints for a segment's mapping: ask the kernel to ready its pages for what the caller does
// with them next.
//
// Hints only: whether the kernel takes one changes speed, never content. Each works where the
// kernel offers it (Linux) and does nothing elsewhere or for a block too small to gain from it;
// what each saves is measured in docs/benchmarks.md ("Where the time goes in the process
// exchange", "Huge pages for big objects").
//   - PopulateForWriting: a new segment that is about to be filled is first asked to use huge
//     pages when it is large and the system gives shared memory huge pages on request, then gets
//     all its pages in one call instead of one fault per page first written.
//   - PopulateForReading: likewise for a segment that another process filled and that is about
//     to be read. It commits no memory that the mapping does not already hold.
//
// Internal. Thread safe: no state.
#pragma once

#include <cstddef>

namespace vexa {

// Maps the pages that hold [pData, pData + size), a block of a shared mapping just created that
// the caller is about to fill. A block of 2 MiB or more is first asked to use huge pages where
// /sys/kernel/mm/transparent_hugepage/shmem_enabled gives them on request (advise, within_size,
// always); nothing is asked where it says never. pData may be anywhere in its page.
void PopulateForWriting(void* pData, std::size_t size);

// Maps the pages that hold [pData, pData + size), a block of a mapping that the caller is about
// to read. pData may be anywhere in its page.
void PopulateForReading(const void* pData, std::size_t size);

}  // namespace vexa
