#include "PageHints.h"

#include <cstdint>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#endif

namespace vexa {

#ifdef __linux__
namespace {

// Below this a block's faults cost less than the call that spares them.
[[maybe_unused]] constexpr std::size_t kLeastPopulatedBytes = std::size_t{64} << 10;
// From this size a new segment asks for huge pages: a segment starts on a 2 MiB boundary where
// the system gives shared memory huge pages, so it holds at least one whole 2 MiB page, which the
// kernel clears and maps in one go instead of 512 pages of 4 KiB one by one.
[[maybe_unused]] constexpr std::size_t kLeastHugeSegmentBytes = std::size_t{2} << 20;
// From this size a vector reserved for a fill asks for huge pages: the least size that always
// holds a whole 2 MiB page wherever the allocator puts it; a block of 2 MiB rarely holds one and
// gains nothing. Filling a fresh block that asked takes about two thirds of the time at 4 MiB, a
// quarter at 16 MiB. Below 32 MiB glibc may carve the block from its heap, where the pages that
// asked stay so after the block is freed and go to later allocations; they are pages the fill
// made resident anyway, now held in 2 MiB units instead of 4 KiB ones.
[[maybe_unused]] constexpr std::size_t kLeastHugeBytes = std::size_t{4} << 20;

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

// Whether the system gives shared memory huge pages to a mapping that asks for them: the choice,
// in brackets, in shmem_enabled is advise, within_size or always (not never, deny or force, and
// not where the kernel has no such file). Read at every call: an administrator may change it
// while a process runs, and reading it costs microseconds beside filling 2 MiB.
[[maybe_unused]] bool SharedMemoryHugePagesAllowed() {
    const int file =
        open("/sys/kernel/mm/transparent_hugepage/shmem_enabled", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    char text[256];
    const ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    if (length <= 0) {
        return false;
    }
    text[length] = '\0';
    const char* const pOpen = std::strchr(text, '[');
    const char* const pClose = pOpen != nullptr ? std::strchr(pOpen, ']') : nullptr;
    if (pClose == nullptr) {
        return false;
    }
    const std::string_view chosen(pOpen + 1, static_cast<std::size_t>(pClose - pOpen - 1));
    return chosen == "advise" || chosen == "within_size" || chosen == "always";
}

}  // namespace
#endif

void PopulateForWriting([[maybe_unused]] void* pData, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Asked before the pages exist: the kernel chooses a page's size when it first maps it.
    if (size >= kLeastHugeSegmentBytes && SharedMemoryHugePagesAllowed()) {
        Advise(pData, size, kLeastHugeSegmentBytes, MADV_HUGEPAGE, false);
    }
#endif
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
