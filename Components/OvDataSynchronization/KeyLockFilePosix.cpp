// SPDX-License-Identifier: MIT
// KeyLockFile on Unix: flock() on a file beside Qt's key file, of this user's only.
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

// Opens `path` to lock it: never through a symbolic link and never waiting (a FIFO opens at once,
// and is then refused); with `create`, made with mode 0600 when absent. Keeps the descriptor
// only for a regular file of the user `uid`; otherwise -1, with what is there in `found`, which
// stays empty when nothing is.
int OpenToLock(const QString& path, bool create, uid_t uid, std::wstring& found) {
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    const int file = open(name.constData(), flags, 0600);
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
    if (error == ENOENT && !create) {
        return -1;
    }
    // A link (refused by O_NOFOLLOW), a directory, another user's file that this one may not open.
    if (lstat(name.constData(), &status) == 0 && !IsOwnRegularFile(status, uid)) {
        found = DescribeFile(status);
    } else {
        found = QString::fromLocal8Bit(std::strerror(error)).toStdWString();
    }
    return -1;
}

}  // namespace

// Qt's native key is the path of its key file in Qt's temporary directory already.
QString KeyLockFile::PathFor(const QString& nativeKey) {
    return BesideKeyFile(nativeKey, QStringLiteral(".lock"));
}

QString KeyLockFile::OwnPathFor(const QString& nativeKey) {
    return BesideKeyFile(nativeKey, QStringLiteral(".lock.") + QString::number(geteuid()));
}

QString KeyLockFile::BesideKeyFile(const QString& nativeKey, const QString& suffix) {
    const int slash = nativeKey.lastIndexOf(QLatin1Char('/'));
    return nativeKey.left(slash + 1) + FileName(nativeKey.mid(slash + 1), suffix, NAME_MAX);
}

KeyLockFile::KeyLockFile(const QString& nativeKey)
    : m_path(nativeKey.isEmpty() ? QString() : PathFor(nativeKey)),
      m_uid(geteuid()),
      m_ownPath(nativeKey.isEmpty()
                    ? QString()
                    : BesideKeyFile(nativeKey, QStringLiteral(".lock.") + QString::number(m_uid))) {
}

KeyLockFile::~KeyLockFile() {
    if (m_file >= 0) {
        close(m_file);
    }
}

bool KeyLockFile::IsOpen() const { return m_file >= 0; }

// The choice of the three steps of the header: this user's own name once it exists, else the
// shared one, else the own one made.
bool KeyLockFile::Open(std::wstring& reason) {
    std::wstring ownFound;
    std::wstring sharedFound;
    m_file = OpenToLock(m_ownPath, false, m_uid, ownFound);
    if (m_file < 0) {
        m_file = OpenToLock(m_path, true, m_uid, sharedFound);
    }
    if (m_file < 0 && ownFound.empty()) {
        m_file = OpenToLock(m_ownPath, true, m_uid, ownFound);
    }
    if (m_file >= 0) {
        return true;
    }
    reason = m_path.toStdWString() + L" is " + sharedFound + L"; " + m_ownPath.toStdWString() +
             L" is " + ownFound + L"; neither is a regular file of this process's user, " +
             DescribeUser(m_uid);
    return false;
}

bool KeyLockFile::LockOpenFile() {
    int result;
    do {
        result = flock(m_file, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void KeyLockFile::UnlockOpenFile() { flock(m_file, LOCK_UN); }

}  // namespace vexa
