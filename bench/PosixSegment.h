// SPDX-License-Identifier: MIT
// PosixSegment: raw POSIX shared memory (shm_open and mmap) holding one length-prefixed blob
// under a process-shared mutex: what a developer could pick instead of the library's segment.
// Compiled into the benchmarks only.
//
// One segment, created once at its largest size and reused by every write; the blob starts on a
// cache line. The creator owns the name and removes it when destroyed; an opener only maps it.
//
// Thread safety: Write and Read exclude each other across processes through the mutex in the
// segment; one thread uses a given object at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vexa::bench {

class PosixSegment {
public:
    // A new segment named `name` ("/..."), room for `capacity` bytes; null when it cannot be made.
    static std::unique_ptr<PosixSegment> Create(const std::string& name, std::size_t capacity);
    // The existing segment named `name`; null when there is none.
    static std::unique_ptr<PosixSegment> Open(const std::string& name);

    ~PosixSegment();

    PosixSegment(const PosixSegment&) = delete;
    PosixSegment& operator=(const PosixSegment&) = delete;

    // Stores a copy of the `size` bytes at `pData`, under the mutex. REQUIRES: size <= capacity.
    void Write(const char* pData, std::size_t size);

    // A copy of the blob last written, taken under the mutex.
    std::vector<char> Read();

private:
    struct Header;

    PosixSegment(std::string name, void* pMapping, std::size_t mappedSize, bool owner);

    Header* GetHeader() const;
    char* Blob() const;

    // Fixed after construction.
    const std::string m_name;
    void* const m_pMapping;
    const std::size_t m_mappedSize;
    const bool m_owner;
};

}  // namespace vexa::bench
