// SPDX-License-Identifier: MIT
// The fixed parts of the serialised form that IDbObjectArchiveUtils.h describes, shared by the
// store (DbObjectSerialiser) and the load. Internal to VexaDatabase.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::archive_format {

constexpr char kMagic[4] = {'V', 'X', 'D', 'B'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kTagLengthBytes = 1;
// Magic, version and the length of the type tag.
constexpr std::size_t kFixedHeadBytes = sizeof kMagic + sizeof kVersion + kTagLengthBytes;
constexpr std::size_t kContentLengthBytes = 8;
constexpr std::size_t kChecksumBytes = 8;
// The shortest serialisation: a one-byte tag and no content.
constexpr std::size_t kShortestBytes = kFixedHeadBytes + 1 + kContentLengthBytes + kChecksumBytes;

// Everything but the tag and the content.
constexpr std::size_t kFrameBytes = kFixedHeadBytes + kContentLengthBytes + kChecksumBytes;

}  // namespace vexa::archive_format
