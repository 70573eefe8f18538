// SPDX-License-Identifier: MIT
// The archive form of a wide text: a 64-bit little-endian count of code points, then each code
// point in 4 bytes, little-endian, on every platform. Internal to VexaDatabase.
//
// Only Unicode scalar values are texts: a code point that is a surrogate (U+D800 to U+DFFF) or lies
// past U+10FFFF is refused, by Utf32TextProblem before a text is stored and by TakeUtf32Text when
// one is loaded, so that what one platform stores every other loads as the same characters. With
// a 4-byte wchar_t (Linux) each unit is a code point, stored and loaded as it is, and a
// little-endian host copies the text in bulk, straight between the string and the block. With a
// 2-byte wchar_t (Windows) the text goes through Utf16CodePoints.h, which joins surrogate pairs
// on the way out and splits code points past U+FFFF on the way in; a surrogate that is not part
// of a pair is refused. Thread safe: no state.
#pragma once

#include "ArchiveSink.h"
#include "ArchiveSource.h"

#include <cstddef>
#include <string>

namespace vexa {

// The bytes PutUtf32Text writes for `text`.
std::size_t Utf32TextSize(const std::wstring& text);

// Why `text` cannot be stored ("holds the code point 0xD800, which is not a Unicode scalar
// value"), or empty when it can.
std::wstring Utf32TextProblem(const std::wstring& text);

// Writes `text`, which Utf32TextProblem accepted.
void PutUtf32Text(ArchiveSink& sink, const std::wstring& text);

// Takes one text from `source` into `text`. False, with the source left anywhere in the text and
// the reason in `problem` (as Utf32TextProblem words it, or "claims more characters than the
// content holds", when the count claims more code points than the bytes left hold, and nothing
// is allocated), for a text that is cut short or holds a code point that is no scalar value.
[[nodiscard]] bool TakeUtf32Text(ArchiveSource& source, std::wstring& text, std::wstring& problem);

}  // namespace vexa
