// SPDX-License-Identifier: MIT
// IIODevice: a source or sink of bytes that an archive reads or writes, in one direction.
//
// A device moves bytes in bulk: each call moves a whole run, never one byte per virtual call.
// Implementations say who owns the memory or handle behind them and what they guarantee
// between threads.
#pragma once

#include "VexaDatabaseExport.h"

#include <cstddef>

namespace vexa {

// The direction of a device.
enum class IOMode : int {
    Read = 0,
    Write = 1,
};

class VEXADATABASE_EXPORT IIODevice {
public:
    virtual ~IIODevice();

    virtual IOMode Mode() const = 0;

    // Reads up to `count` bytes into pBuffer and returns how many it read: fewer at the end of
    // the device, 0 at its end or when the device is not in IOMode::Read.
    virtual std::size_t Read(char* pBuffer, std::size_t count) = 0;

    // Writes up to `count` bytes from pData and returns how many it wrote: fewer when the device
    // is full, 0 when it is full or not in IOMode::Write.
    virtual std::size_t Write(const char* pData, std::size_t count) = 0;

protected:
    IIODevice() = default;
    IIODevice(const IIODevice&) = default;
    IIODevice& operator=(const IIODevice&) = default;
};

}  // namespace vexa
