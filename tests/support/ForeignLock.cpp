// SPDX-License-Identifier: MIT
#include "ForeignLock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vexa::test {

// Opens the lock file and keeps that one handle for the object's life; TryLock and Unlock act on
// it, and closing it also ends a lock still held.
ForeignLock::ForeignLock(const std::string& path) {
#ifdef _WIN32
    m_file = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    m_file = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
#endif
}

ForeignLock::~ForeignLock() {
#ifdef _WIN32
    CloseHandle(m_file);
#else
    close(m_file);
#endif
}

bool ForeignLock::TryLock() {
#ifdef _WIN32
    // A zeroed OVERLAPPED means offset 0; Unlock must name the same one-byte range.
    OVERLAPPED range{};
    return LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &range) != 0;
#else
    // flock belongs to this open file description, so a separate open() conflicts even within one
    // process.
    return flock(m_file, LOCK_EX | LOCK_NB) == 0;
#endif
}

void ForeignLock::Unlock() {
#ifdef _WIN32
    OVERLAPPED range{};
    UnlockFileEx(m_file, 0, 1, 0, &range);
#else
    flock(m_file, LOCK_UN);
#endif
}

}  // namespace vexa::test
