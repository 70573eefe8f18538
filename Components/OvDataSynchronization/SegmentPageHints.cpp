// SPDX-License-Identifier: MIT
#include "SegmentPageHints.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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

// Gives `advice` for the pages that hold a byte of [pData, pData + size), for a block of at least
// leastBytes.
[[maybe_unused]] void Advise(const void* pData, std::size_t size, std::size_t leastBytes,
                             int advice) {
    if (pData == nullptr || size < leastBytes) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(pData);
    const std::uintptr_t begin = start & ~(page - 1);
    const std::uintptr_t end = (start + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, advice);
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
        Advise(pData, size, kLeastHugeSegmentBytes, MADV_HUGEPAGE);
    }
#endif
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    Advise(pData, size, kLeastPopulatedBytes, MADV_POPULATE_WRITE);
#endif
}

void PopulateForReading([[maybe_unused]] const void* pData, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_READ)
    Advise(pData, size, kLeastPopulatedBytes, MADV_POPULATE_READ);
#endif
}

}  // namespace vexa
