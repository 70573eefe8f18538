// SPDX-License-Identifier: MIT
#include "PageHints.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace vexa {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {

// From this size a vector reserved for a fill asks for huge pages: the least size that always
// holds a whole 2 MiB page wherever the allocator puts it; a block of 2 MiB rarely holds one and
// gains nothing. Filling a fresh block that asked takes about two thirds of the time at 4 MiB, a
// quarter at 16 MiB. Below 32 MiB glibc may carve the block from its heap, where the pages that
// asked stay so after the block is freed and go to later allocations; they are pages the fill
// made resident anyway, now held in 2 MiB units instead of 4 KiB ones.
constexpr std::size_t kLeastHugeBytes = std::size_t{4} << 20;

// Asks for huge pages for the pages that lie wholly inside [pData, pData + size): the block's
// neighbours on the heap are left alone.
void AdviseHugePagesInside(const void* pData, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(pData);
    const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + size) & ~(page - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

}  // namespace
#endif

void ReserveForFill(std::vector<char>& bytes, std::size_t size) {
    bytes.reserve(size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes.capacity() >= kLeastHugeBytes) {
        AdviseHugePagesInside(bytes.data(), bytes.capacity());
    }
#endif
}

}  // namespace vexa
