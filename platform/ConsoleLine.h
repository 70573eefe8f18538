// SPDX-License-Identifier: MIT
// The default output of the diagnostics services: whole UTF-8 lines on standard error.
//
// Internal to VexaDevService. Lines are written to the standard error file itself, after the
// host's pending output on the stderr stream has been flushed, so they arrive in order with the
// host's own output and reach it whatever orientation (byte or wide) the host gave the stream,
// which is left as it was. On Windows a console gets the line as wide text (WriteConsoleW), so
// that Chinese shows as itself; a file or pipe gets UTF-8; and lines end in "\r\n" there, as the
// host's own do. One lock guards all of it: lines written from several threads never interleave.
#pragma once

#include <string>

namespace vexa {

// The text in UTF-8 with its line breaks shown as "\n" and "\r", so that it fits on one line.
std::string OneLineUtf8(const std::wstring& text);

// Writes `line` and a line break to standard error in one piece, after the pending count of
// repeated log lines, if any.
void WriteConsoleLine(const std::string& line);

// A log line: written as WriteConsoleLine writes it, except that a line equal to the last one
// written is counted instead (see RepeatedLineFolder). Once the process has begun to exit, every
// line is written whole.
void WriteRepeatableConsoleLine(const std::string& line);

// Writes the pending count of repeated log lines, if any; the next line is written whole.
void FlushRepeatedConsoleLines();

}  // namespace vexa
