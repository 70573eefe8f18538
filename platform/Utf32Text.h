// SPDX-License-Identifier: MIT
// The archive form of a wide text: a 64-bit little-endian count of code points, then each code
// point in 4 bytes, little-endian, on every platform. Internal to VexaDatabase.
//
// With a 4-byte wchar_t (Linux) each unit is stored and loaded as it is, so every text
// round-trips unchanged and a little-endian host copies the text in bulk, straight between the
// string and the block. With a 2-byte wchar_t (Windows) the text goes through Utf16CodePoints.h,
// which joins surrogate pairs on the way out and splits code points past U+FFFF on the way in.
// Thread safe: no state.
#pragma once

#include "ArchiveSink.h"
#include "ArchiveSource.h"

#include <cstddef>
#include <string>

namespace vexa {

// The bytes PutUtf32Text writes for `text`.
std::size_t Utf32TextSize(const std::wstring& text);

void PutUtf32Text(ArchiveSink& sink, const std::wstring& text);

// Takes one text from `source` into `text`. False, with the source left anywhere in the text,
// when the count claims more code points than the bytes left hold; nothing is allocated then.
bool TakeUtf32Text(ArchiveSource& source, std::wstring& text);

}  // namespace vexa
