// SPDX-License-Identifier: MIT
// IIOStream: typed reads and writes over a device.
//
// Integers travel little-endian whatever the host's byte order, so what one platform writes
// another reads. Runs of bytes travel unchanged. Each operation answers what it did; callers may
// ignore the answers, the stream stays usable. Implementations say what they guarantee between
// threads.
#pragma once

#include "VexaDatabaseExport.h"

#include <cstdint>

namespace vexa {

class VEXADATABASE_EXPORT IIOStream {
public:
    virtual ~IIOStream();

    // Writes value in four bytes, little-endian. True when all four were written.
    virtual bool WriteInt32(std::int32_t value) = 0;

    // Reads four bytes as a little-endian integer into value. When fewer than four bytes can be
    // read, value is left unchanged and the answer is false (the bytes read are consumed).
    virtual bool ReadInt32(std::int32_t& value) = 0;

    // Writes the `count` bytes at pData unchanged; returns how many were written (0 for a count
    // of 0 or less).
    virtual std::int64_t WriteBytes(const char* pData, std::int64_t count) = 0;

    // Reads up to `count` bytes into pBuffer; returns how many were read (0 for a count of 0 or
    // less). Bytes of the buffer past those read are left as they were.
    virtual std::int64_t ReadBytes(char* pBuffer, std::int64_t count) = 0;

protected:
    IIOStream() = default;
    IIOStream(const IIOStream&) = default;
    IIOStream& operator=(const IIOStream&) = default;
};

}  // namespace vexa
