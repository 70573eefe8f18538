#include "PrefaultPages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexa {

void PrefaultForReading(const void* pData, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_READ)
    // Below this the faults cost less than the call.
    constexpr std::size_t kLeastBytes = std::size_t{64} << 10;
    if (pData == nullptr || size < kLeastBytes) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(pData);
    // Rounded outwards: every page that holds a byte of the block, and no other.
    const std::uintptr_t begin = start & ~(page - 1);
    const std::uintptr_t end = (start + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
    (void)pData;
    (void)size;
#endif
}

}  // namespace vexa
