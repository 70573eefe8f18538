// SPDX-License-Identifier: MIT
#include "PosixSegment.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vexa::bench {

// The start of the segment; the blob follows at kBlobOffset. Guarded by `mutex`: `size`.
struct PosixSegment::Header {
    pthread_mutex_t mutex;
    std::uint64_t size;
};

namespace {

constexpr std::size_t kBlobOffset = 64;
static_assert(sizeof(pthread_mutex_t) + sizeof(std::uint64_t) <= kBlobOffset);

// Maps the whole of the open shared-memory object `fd`; null on failure. Closes `fd`.
void* MapAll(int fd, std::size_t size) {
    void* pMapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return pMapping == MAP_FAILED ? nullptr : pMapping;
}

}  // namespace

std::unique_ptr<PosixSegment> PosixSegment::Create(const std::string& name, std::size_t capacity) {
    const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) {
        return nullptr;
    }
    const std::size_t size = kBlobOffset + capacity;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        shm_unlink(name.c_str());
        return nullptr;
    }
    void* pMapping = MapAll(fd, size);
    if (pMapping == nullptr) {
        shm_unlink(name.c_str());
        return nullptr;
    }
    auto* pHeader = static_cast<Header*>(pMapping);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&pHeader->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    pHeader->size = 0;
    return std::unique_ptr<PosixSegment>(new PosixSegment(name, pMapping, size, true));
}

std::unique_ptr<PosixSegment> PosixSegment::Open(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || static_cast<std::size_t>(status.st_size) < kBlobOffset) {
        close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* pMapping = MapAll(fd, size);
    if (pMapping == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<PosixSegment>(new PosixSegment(name, pMapping, size, false));
}

PosixSegment::PosixSegment(std::string name, void* pMapping, std::size_t mappedSize, bool owner)
    : m_name(std::move(name)), m_pMapping(pMapping), m_mappedSize(mappedSize), m_owner(owner) {}

PosixSegment::~PosixSegment() {
    if (m_owner) {
        pthread_mutex_destroy(&GetHeader()->mutex);
        shm_unlink(m_name.c_str());
    }
    munmap(m_pMapping, m_mappedSize);
}

void PosixSegment::Write(const char* pData, std::size_t size) {
    Header* pHeader = GetHeader();
    pthread_mutex_lock(&pHeader->mutex);
    pHeader->size = size;
    std::memcpy(Blob(), pData, size);
    pthread_mutex_unlock(&pHeader->mutex);
}

std::vector<char> PosixSegment::Read() {
    Header* pHeader = GetHeader();
    pthread_mutex_lock(&pHeader->mutex);
    const std::size_t size =
        pHeader->size <= m_mappedSize - kBlobOffset ? static_cast<std::size_t>(pHeader->size) : 0;
    std::vector<char> blob(Blob(), Blob() + size);
    pthread_mutex_unlock(&pHeader->mutex);
    return blob;
}

PosixSegment::Header* PosixSegment::GetHeader() const { return static_cast<Header*>(m_pMapping); }

char* PosixSegment::Blob() const { return static_cast<char*>(m_pMapping) + kBlobOffset; }

}  // namespace vexa::bench
