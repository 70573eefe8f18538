// SPDX-License-Identifier: MIT
// What belongs to this process's user on Unix, and how the library's warnings name what does not.
//
// Internal; Unix only. A key's files in a shared temporary directory, and the System V segment at
// its key, may have been made by another user: the library uses only what its own effective user
// owns, and says whose the rest is. Thread safe: no state.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vexa {

// True for a regular file (not a link, FIFO, directory, ...) that the user `uid` owns.
bool IsOwnRegularFile(const struct stat& status, uid_t uid);

// "uid 65534 (nobody)"; "uid 1234" when the user database has no name for it.
std::wstring DescribeUser(uid_t uid);

// What the file is and whose: "a FIFO of uid 65534 (nobody)", "a regular file of uid 0 (root)".
std::wstring DescribeFile(const struct stat& status);

}  // namespace vexa
