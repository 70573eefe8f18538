// SPDX-License-Identifier: MIT
#include "NdbMemoryIODevice.h"

#include <algorithm>
#include <cstring>

namespace vexa {

NdbMemoryIODevice::NdbMemoryIODevice(IOMode mode, char* pData, std::size_t size)
    : m_mode(mode), m_pData(pData), m_size(pData == nullptr ? 0 : size) {}

NdbMemoryIODevice::~NdbMemoryIODevice() = default;

IOMode NdbMemoryIODevice::Mode() const { return m_mode; }

std::size_t NdbMemoryIODevice::Read(char* pBuffer, std::size_t count) {
    if (m_mode != IOMode::Read || pBuffer == nullptr) {
        return 0;
    }
    const std::size_t moved = std::min(count, m_size - m_position);
    if (moved > 0) {
        std::memcpy(pBuffer, m_pData + m_position, moved);
        m_position += moved;
    }
    return moved;
}

std::size_t NdbMemoryIODevice::Write(const char* pData, std::size_t count) {
    if (m_mode != IOMode::Write || pData == nullptr) {
        return 0;
    }
    const std::size_t moved = std::min(count, m_size - m_position);
    if (moved > 0) {
        std::memcpy(m_pData + m_position, pData, moved);
        m_position += moved;
    }
    return moved;
}

std::size_t NdbMemoryIODevice::Position() const { return m_position; }

std::size_t NdbMemoryIODevice::Size() const { return m_size; }

}  // namespace vexa
