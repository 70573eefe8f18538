// SPDX-License-Identifier: MIT
// NdbObjectArchive: the stream of an archive over a device.
//
// The archive is itself the IIOStream that GetIOStream() answers: it reads or writes its device
// from the device's current position and adds nothing of its own, no header and no padding.
// The device is not owned unless the archive was made with ownsDevice true, in which case the
// archive deletes it on destruction; otherwise the caller keeps the device alive while the
// archive can use it and destroys the archive first (not checked).
//
// Thread safety: none; one thread at a time uses an archive and its device.
#pragma once

#include "IIODevice.h"
#include "IIOStream.h"
#include "VexaDatabaseExport.h"

#include <cstdint>

namespace vexa {

class VEXADATABASE_EXPORT NdbObjectArchive : public IIOStream {
public:
    // A null device gives an archive whose every operation moves nothing.
    NdbObjectArchive(IIODevice* pDevice, bool ownsDevice);
    ~NdbObjectArchive() override;

    NdbObjectArchive(const NdbObjectArchive&) = delete;
    NdbObjectArchive& operator=(const NdbObjectArchive&) = delete;

    // This archive as a stream; never null.
    IIOStream* GetIOStream();

    bool WriteInt32(std::int32_t value) override;
    bool ReadInt32(std::int32_t& value) override;
    std::int64_t WriteBytes(const char* pData, std::int64_t count) override;
    std::int64_t ReadBytes(char* pBuffer, std::int64_t count) override;

private:
    IIODevice* const m_pDevice;  // owned only when m_ownsDevice
    const bool m_ownsDevice;
};

}  // namespace vexa
