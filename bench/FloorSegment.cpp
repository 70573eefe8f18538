// SPDX-License-Identifier: MIT
#include "FloorSegment.h"

#include <benchmark/benchmark.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

namespace vexa::bench {

namespace {

constexpr std::size_t kLengthBytes = 4;
const auto kPageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
// The library's thresholds (Components/OvDataSynchronization/SegmentPageHints.cpp and
// platform/PageHints.cpp).
constexpr std::size_t kLeastPopulatedBytes = std::size_t{64} << 10;
constexpr std::size_t kLeastHugeSegmentBytes = std::size_t{2} << 20;
constexpr std::size_t kLeastHugeBufferBytes = std::size_t{4} << 20;

// Gives `advice` for the pages wholly inside [pData, pData + size), from leastBytes on.
void Advise(const void* pData, std::size_t size, std::size_t leastBytes, int advice) {
    if (size < leastBytes) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(pData);
    const std::uintptr_t begin = (start + kPageBytes - 1) & ~(kPageBytes - 1);
    const std::uintptr_t end = (start + size) & ~(kPageBytes - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, advice);
    }
}

// The bytes of the mapping of a segment for a payload of `size` bytes: whole pages.
std::size_t MappedBytes(std::size_t size) {
    return (kLengthBytes + size + kPageBytes - 1) & ~(kPageBytes - 1);
}

}  // namespace

std::unique_ptr<FloorSegment> FloorSegment::Create() {
    std::mt19937 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto key = static_cast<key_t>(0x0f000000 | (generator() & 0x00ffffff));
        // A key that no segment has now; the writer's first Write takes it.
        if (shmget(key, 0, 0) < 0 && errno == ENOENT) {
            return std::unique_ptr<FloorSegment>(new FloorSegment(key));
        }
    }
    return nullptr;
}

FloorSegment::~FloorSegment() { RemoveSegment(); }

void FloorSegment::RemoveSegment() {
    if (m_pMapping != nullptr) {
        shmdt(m_pMapping);
        m_pMapping = nullptr;
    }
    if (m_id >= 0) {
        shmctl(m_id, IPC_RMID, nullptr);
        m_id = -1;
    }
}

bool FloorSegment::Write(const char* pData, std::size_t size) {
    RemoveSegment();
    const std::size_t total = kLengthBytes + size;
    m_id = shmget(m_key, total, IPC_CREAT | IPC_EXCL | 0600);
    if (m_id < 0) {
        return false;
    }
    void* pMapping = shmat(m_id, nullptr, 0);
    if (pMapping == reinterpret_cast<void*>(-1)) {
        RemoveSegment();
        return false;
    }
    m_pMapping = pMapping;
    const std::size_t mapped = MappedBytes(size);
    Advise(pMapping, mapped, kLeastHugeSegmentBytes, MADV_HUGEPAGE);
    Advise(pMapping, mapped, kLeastPopulatedBytes, MADV_POPULATE_WRITE);
    const auto length = static_cast<std::int32_t>(size);
    std::memcpy(pMapping, &length, kLengthBytes);
    std::memcpy(static_cast<char*>(pMapping) + kLengthBytes, pData, size);
    return true;
}

bool FloorSegment::Read(key_t key, std::size_t size) {
    const int id = shmget(key, 0, 0);
    if (id < 0) {
        return false;
    }
    const void* pMapping = shmat(id, nullptr, SHM_RDONLY);
    if (pMapping == reinterpret_cast<void*>(-1)) {
        return false;
    }
    Advise(pMapping, MappedBytes(size), kLeastPopulatedBytes, MADV_POPULATE_READ);
    const char* const pPayload = static_cast<const char*>(pMapping) + kLengthBytes;
    {
        // Left uninitialised, as a vector reserved for a fill is.
        const std::unique_ptr<char[]> buffer(new char[size]);
        Advise(buffer.get(), size, kLeastHugeBufferBytes, MADV_HUGEPAGE);
        std::memcpy(buffer.get(), pPayload, size);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    shmdt(pMapping);
    return true;
}

}  // namespace vexa::bench
