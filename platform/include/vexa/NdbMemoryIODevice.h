// SPDX-License-Identifier: MIT
// NdbMemoryIODevice: a device over a block of memory given by address and size.
//
// Reads or writes the block from its first byte on, each call going on where the last one
// stopped, and never touches a byte outside [pData, pData + size). The block is the caller's:
// the caller keeps it alive and unmoved while the device can use it (not checked); the device
// never frees it. A null address counts as a block of size 0.
//
// Thread safety: none; one thread at a time uses a device.
#pragma once

#include "IIODevice.h"
#include "VexaDatabaseExport.h"

#include <cstddef>

namespace vexa {

class VEXADATABASE_EXPORT NdbMemoryIODevice : public IIODevice {
public:
    NdbMemoryIODevice(IOMode mode, char* pData, std::size_t size);
    ~NdbMemoryIODevice() override;

    NdbMemoryIODevice(const NdbMemoryIODevice&) = delete;
    NdbMemoryIODevice& operator=(const NdbMemoryIODevice&) = delete;

    IOMode Mode() const override;
    std::size_t Read(char* pBuffer, std::size_t count) override;
    std::size_t Write(const char* pData, std::size_t count) override;

    // Bytes read or written so far: the offset of the next byte the device moves.
    std::size_t Position() const;
    std::size_t Size() const;

private:
    const IOMode m_mode;
    char* const m_pData;  // not owned; the caller keeps the block alive
    const std::size_t m_size;

    std::size_t m_position = 0;
};

}  // namespace vexa
