// SPDX-License-Identifier: MIT
// KeyLockFile on Unix: flock() on this user's own file beside Qt's key file.
#include "KeyLockFile.h"

#include "UnixOwnership.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {

namespace {

// Opens `path` to lock it, made with mode 0600 when absent: never through a symbolic link and
// never waiting (a FIFO opens at once, and is then refused). Keeps the descriptor only for a
// regular file of the user `uid`; otherwise -1, with what is there in `found`. The one fstat of
// the descriptor is the check for the object's life: what it shows of the file opened cannot
// change under the descriptor.
int OpenToLock(const QString& path, uid_t uid, std::wstring& found) {
    const QByteArray name = QFile::encodeName(path);
    const int file =
        open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_CREAT, 0600);
    struct stat status {};
    if (file >= 0) {
        if (fstat(file, &status) == 0 && IsOwnRegularFile(status, uid)) {
            return file;
        }
        close(file);
        found = DescribeFile(status);
        return -1;
    }
    const int error = errno;
    // A link (refused by O_NOFOLLOW), a directory, another user's file that this one may not open.
    if (lstat(name.constData(), &status) == 0 && !IsOwnRegularFile(status, uid)) {
        found = DescribeFile(status);
    } else {
        found = QString::fromLocal8Bit(std::strerror(error)).toStdWString();
    }
    return -1;
}

}  // namespace

QString KeyLockFile::PathFor(const QString& nativeKey) { return PathFor(nativeKey, geteuid()); }

// Qt's native key is the path of its key file in Qt's temporary directory already.
QString KeyLockFile::PathFor(const QString& nativeKey, uid_t uid) {
    const int slash = nativeKey.lastIndexOf(QLatin1Char('/'));
    const QString suffix = QStringLiteral(".lock.") + QString::number(uid);
    return nativeKey.left(slash + 1) + FileName(nativeKey.mid(slash + 1), suffix, NAME_MAX);
}

KeyLockFile::KeyLockFile(const QString& nativeKey)
    : m_uid(geteuid()), m_path(nativeKey.isEmpty() ? QString() : PathFor(nativeKey, m_uid)) {}

KeyLockFile::~KeyLockFile() { Close(); }

void KeyLockFile::Close() {
    if (m_file >= 0) {
        close(m_file);
        m_file = -1;
    }
}

bool KeyLockFile::IsOpen() const { return m_file >= 0; }

bool KeyLockFile::Open(std::wstring& reason) {
    std::wstring found;
    m_file = OpenToLock(m_path, m_uid, found);
    if (m_file >= 0) {
        return true;
    }
    reason = m_path.toStdWString() + L" is " + found + L", not a regular file of this process's " +
             L"user, " + DescribeUser(m_uid) + L": without the key's lock its segment is neither " +
             L"read nor written";
    return false;
}

bool KeyLockFile::TakeLock() {
    int result;
    do {
        result = flock(m_file, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

LockAnswer KeyLockFile::TryTakeLock() {
    int result;
    do {
        result = flock(m_file, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return LockAnswer::kTaken;
    }
    return errno == EWOULDBLOCK ? LockAnswer::kHeldElsewhere : LockAnswer::kFailed;
}

void KeyLockFile::ReleaseLock() { flock(m_file, LOCK_UN); }

}  // namespace vexa
