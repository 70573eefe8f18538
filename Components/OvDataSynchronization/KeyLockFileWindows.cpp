// KeyLockFile on Windows: LockFileEx on the first byte of a file in Qt's temporary directory.
#include "KeyLockFile.h"

#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vexa {

namespace {

// The locked range: the first byte, which need not exist.
constexpr DWORD kLockedBytes = 1;

}  // namespace

// Qt's native key is the name of a file mapping, not a path: the lock file goes into Qt's
// temporary directory, where the Unix build keeps it too.
QString KeyLockFile::PathFor(const QString& nativeKey) {
    return QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/') + nativeKey +
                                    QStringLiteral(".lock"));
}

KeyLockFile::~KeyLockFile() {
    if (m_file != nullptr) {
        CloseHandle(m_file);
    }
}

bool KeyLockFile::IsOpen() const { return m_file != nullptr; }

// No security attributes: the handle is not inheritable, and the file takes the access rights of
// the temporary directory (normally its user's only).
bool KeyLockFile::Open(QString& reason) {
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(m_path.utf16()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    m_file = file;
    return true;
}

bool KeyLockFile::LockOpenFile() {
    OVERLAPPED range{};
    return LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, kLockedBytes, 0, &range) != 0;
}

void KeyLockFile::UnlockOpenFile() {
    OVERLAPPED range{};
    UnlockFileEx(m_file, 0, kLockedBytes, 0, &range);
}

}  // namespace vexa
