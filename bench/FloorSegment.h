// SPDX-License-Identifier: MIT
// FloorSegment: the least that any implementation of the segment exchange's design must do to
// hand one object to another process, compiled into the benchmarks only, so that the library
// can be measured against what the design itself costs.
//
// The writer makes a new System V segment for every object and copies the length and the
// payload into it once; the reader attaches, copies the payload into a new buffer and detaches.
// No lock, no key file and no check of the content: the benchmark's turns keep writer and reader
// apart, and the reader is told the size. The kernel is asked for what the library asks: all of
// a new segment's pages in one call, and huge pages for a segment of 2 MiB or more and for a
// buffer of 4 MiB or more (ignored where the system gives none).
//
// Thread safety: one thread uses a given object at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace vexa::bench {

class FloorSegment {
public:
    // A writer with a System V key of its own that no segment had; null when none was found.
    static std::unique_ptr<FloorSegment> Create();

    // Removes the writer's segment.
    ~FloorSegment();

    FloorSegment(const FloorSegment&) = delete;
    FloorSegment& operator=(const FloorSegment&) = delete;

    key_t Key() const { return m_key; }

    // Removes the last segment and stores the `size` bytes at `pData` in a new one; false when
    // the new segment cannot be made.
    bool Write(const char* pData, std::size_t size);

    // The reader's side: copies the `size` bytes of the payload of the segment of `key` into a
    // new buffer; false when there is no such segment.
    static bool Read(key_t key, std::size_t size);

private:
    explicit FloorSegment(key_t key) : m_key(key) {}

    void RemoveSegment();

    const key_t m_key;
    int m_id = -1;
    void* m_pMapping = nullptr;
};

}  // namespace vexa::bench
