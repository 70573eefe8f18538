// SPDX-License-Identifier: MIT
// KeyLockFile on Windows: LockFileEx on the first byte of a file in Qt's temporary directory.
#include "KeyLockFile.h"

#include <QDir>

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vexa {

namespace {

// The locked range: the first byte, which need not exist.
constexpr DWORD kLockedBytes = 1;

// The longest file name, and the longest path that the system's file calls take without the
// long-path prefix (MAX_PATH less the terminating null).
constexpr int kLongestName = 255;
constexpr int kLongestPath = MAX_PATH - 1;

}  // namespace

// Qt's native key is the name of a file mapping, not a path: the lock file goes into Qt's
// temporary directory, where the Unix build keeps it too.
QString KeyLockFile::PathFor(const QString& nativeKey) {
    const QString directory = QDir::tempPath() + QLatin1Char('/');
    const int longest = std::min(kLongestName, kLongestPath - static_cast<int>(directory.size()));
    return QDir::toNativeSeparators(directory +
                                    FileName(nativeKey, QStringLiteral(".lock"), longest));
}

KeyLockFile::KeyLockFile(const QString& nativeKey)
    : m_path(nativeKey.isEmpty() ? QString() : PathFor(nativeKey)) {}

KeyLockFile::~KeyLockFile() { Close(); }

void KeyLockFile::Close() {
    if (m_file != nullptr) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
}

bool KeyLockFile::IsOpen() const { return m_file != nullptr; }

// No security attributes: the handle is not inheritable, and the file takes the access rights of
// the temporary directory (normally its user's only).
bool KeyLockFile::Open(std::wstring& reason) {
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(m_path.utf16()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = (m_path + QStringLiteral(": ") + qt_error_string(static_cast<int>(GetLastError())))
                     .toStdWString();
        return false;
    }
    m_file = file;
    return true;
}

bool KeyLockFile::TakeLock() {
    OVERLAPPED range{};
    return LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, kLockedBytes, 0, &range) != 0;
}

// A range that another handle has locked answers ERROR_LOCK_VIOLATION at once.
LockAnswer KeyLockFile::TryTakeLock() {
    OVERLAPPED range{};
    if (LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockedBytes, 0,
                   &range) != 0) {
        return LockAnswer::kTaken;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? LockAnswer::kHeldElsewhere
                                                  : LockAnswer::kFailed;
}

void KeyLockFile::ReleaseLock() {
    OVERLAPPED range{};
    UnlockFileEx(m_file, 0, kLockedBytes, 0, &range);
}

}  // namespace vexa
