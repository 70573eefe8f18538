#include "PageHints.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexa {

#ifdef __linux__
namespace {

// Below this a block's faults cost less than the call that spares them.
constexpr std::size_t kLeastPopulatedBytes = std::size_t{64} << 10;
// From this size glibc gives a block a mapping of its own, so the hint never reaches memory that
// the allocator later hands to someone else.
constexpr std::size_t kLeastHugeBytes = std::size_t{32} << 20;

// Gives `advice` for the pages that hold a byte of [pData, pData + size) or, with
// wholePagesOnly, for the pages that lie wholly inside it.
void Advise(const void* pData, std::size_t size, int advice, bool wholePagesOnly) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(pData);
    const std::uintptr_t inwards = wholePagesOnly ? page - 1 : 0;
    const std::uintptr_t begin = (start + inwards) & ~(page - 1);
    const std::uintptr_t end = (start + size + (page - 1 - inwards)) & ~(page - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, advice);
    }
}

}  // namespace
#endif

void PopulateForWriting(void* pData, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (pData != nullptr && size >= kLeastPopulatedBytes) {
        Advise(pData, size, MADV_POPULATE_WRITE, false);
    }
#else
    (void)pData;
    (void)size;
#endif
}

void PopulateForReading(const void* pData, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_READ)
    if (pData != nullptr && size >= kLeastPopulatedBytes) {
        Advise(pData, size, MADV_POPULATE_READ, false);
    }
#else
    (void)pData;
    (void)size;
#endif
}

void ReserveForFill(std::vector<char>& bytes, std::size_t size) {
    bytes.reserve(size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes.data() != nullptr && bytes.capacity() >= kLeastHugeBytes) {
        Advise(bytes.data(), bytes.capacity(), MADV_HUGEPAGE, true);
    }
#endif
}

}  // namespace vexa
