// KeyLockFile on Unix: flock() on a file beside Qt's key file.
#include "KeyLockFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vexa {

// Qt's native key is the path of its key file in Qt's temporary directory already.
QString KeyLockFile::PathFor(const QString& nativeKey) {
    return nativeKey + QStringLiteral(".lock");
}

KeyLockFile::~KeyLockFile() {
    if (m_file >= 0) {
        close(m_file);
    }
}

bool KeyLockFile::IsOpen() const { return m_file >= 0; }

bool KeyLockFile::Open(QString& reason) {
    m_file = open(QFile::encodeName(m_path).constData(),
                  O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_file < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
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
