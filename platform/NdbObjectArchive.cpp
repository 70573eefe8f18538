// SPDX-License-Identifier: MIT
#include "NdbObjectArchive.h"

#include "LittleEndian.h"

#include <cstddef>
#include <limits>

namespace vexa {

namespace {

// A stream count as a device count: nothing for 0 or less, at most what size_t can say.
std::size_t DeviceCount(std::int64_t count) {
    if (count <= 0) {
        return 0;
    }
    const auto wide = static_cast<std::uint64_t>(count);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
    return static_cast<std::size_t>(wide < kMax ? wide : kMax);
}

}  // namespace

NdbObjectArchive::NdbObjectArchive(IIODevice* pDevice, bool ownsDevice)
    : m_pDevice(pDevice), m_ownsDevice(ownsDevice) {}

NdbObjectArchive::~NdbObjectArchive() {
    if (m_ownsDevice) {
        delete m_pDevice;
    }
}

IIOStream* NdbObjectArchive::GetIOStream() { return this; }

bool NdbObjectArchive::WriteInt32(std::int32_t value) {
    char bytes[4];
    StoreLittleEndian32(bytes, static_cast<std::uint32_t>(value));
    return WriteBytes(bytes, sizeof bytes) == static_cast<std::int64_t>(sizeof bytes);
}

bool NdbObjectArchive::ReadInt32(std::int32_t& value) {
    char bytes[4];
    if (ReadBytes(bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
        return false;
    }
    value = static_cast<std::int32_t>(LoadLittleEndian32(bytes));
    return true;
}

std::int64_t NdbObjectArchive::WriteBytes(const char* pData, std::int64_t count) {
    if (m_pDevice == nullptr) {
        return 0;
    }
    return static_cast<std::int64_t>(m_pDevice->Write(pData, DeviceCount(count)));
}

std::int64_t NdbObjectArchive::ReadBytes(char* pBuffer, std::int64_t count) {
    if (m_pDevice == nullptr) {
        return 0;
    }
    return static_cast<std::int64_t>(m_pDevice->Read(pBuffer, DeviceCount(count)));
}

}  // namespace vexa
