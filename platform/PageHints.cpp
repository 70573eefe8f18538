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
[[maybe_unused]] constexpr std::size_t kLeastPopulatedBytes = std::size_t{64} << 10;
// From this size glibc gives a block a mapping of its own, so the hint never reaches memory that
// the allocator later hands to someone else.
[[maybe_unused]] constexpr std::size_t kLeastHugeBytes = std::size_t{32} << 20;

// Gives `advice` for a block of at least leastBytes: for the pages that hold a byte of
// [pData, pData + size) or, with wholePagesOnly, for the pages that lie wholly inside it.
[[maybe_unused]] void Advise(const void* pData, std::size_t size, std::size_t leastBytes,
                             int advice, bool wholePagesOnly) {
    if (pData == nullptr || size < leastBytes) {
        return;
    }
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

void PopulateForWriting([[maybe_unused]] void* pData, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    Advise(pData, size, kLeastPopulatedBytes, MADV_POPULATE_WRITE, false);
#endif
}

void PopulateForReading([[maybe_unused]] const void* pData, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_READ)
    Advise(pData, size, kLeastPopulatedBytes, MADV_POPULATE_READ, false);
#endif
}

void ReserveForFill(std::vector<char>& bytes, std::size_t size) {
    bytes.reserve(size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    Advise(bytes.data(), bytes.capacity(), kLeastHugeBytes, MADV_HUGEPAGE, true);
#endif
}

}  // namespace vexa
