// SPDX-License-Identifier: MIT
#include "UnixKeyFile.h"

#include "SystemVSegment.h"
#include "UnixOwnership.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vexa {

UnixKeyFile::UnixKeyFile(const QString& path) : m_path(path) {
    const QByteArray name = QFile::encodeName(path);
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of hanging; a
    // symbolic link fails the open and is described through lstat below.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    m_file = open(name.constData(), flags | O_CREAT | O_EXCL, 0640);
    m_made = m_file >= 0;
    // Two opens rather than one O_CREAT, so that m_made is true only when this call created the
    // file.
    if (!m_made && errno == EEXIST) {
        m_file = open(name.constData(), flags);
    }
    if (m_file >= 0 && fstat(m_file, &m_status) == 0 && IsOwnRegularFile(m_status)) {
        return;
    }
    // Saved first, because the lstat below may overwrite errno.
    const int error = errno;
    struct stat found {};
    if (m_file >= 0) {
        found = m_status;
    } else if (lstat(name.constData(), &found) != 0) {
        m_problem = path.toStdWString() + L": " +
                    QString::fromLocal8Bit(std::strerror(error)).toStdWString();
    }
    if (m_problem.empty()) {
        m_problem = path.toStdWString() + L" is " + DescribeFile(found) +
                    L", not a regular file of this process's user, " + DescribeUser(geteuid());
    }
    // Resetting m_file makes IsOpen false and keeps the destructor from closing the descriptor
    // twice.
    if (m_file >= 0) {
        close(m_file);
        m_file = -1;
    }
    m_made = false;
}

UnixKeyFile::~UnixKeyFile() {
    if (m_file >= 0) {
        close(m_file);
    }
}

key_t UnixKeyFile::SystemVKey() const { return SystemVSegment::KeyOf(m_status); }

bool UnixKeyFile::CouldBeAnotherKeys(time_t segmentMade) const {
    // Times compare in whole seconds: a file changed at 1001 counts against a segment made at
    // 1000, one changed at 1000 does not.
    return m_made || m_status.st_nlink > 1 || m_status.st_ctime > segmentMade;
}

void UnixKeyFile::RemoveIfMade() {
    if (!m_made) {
        return;
    }
    const QByteArray name = QFile::encodeName(m_path);
    struct stat status {};
    // Device and inode must both match, since the name may hold a different file by now.
    if (lstat(name.constData(), &status) == 0 && status.st_dev == m_status.st_dev &&
        status.st_ino == m_status.st_ino) {
        unlink(name.constData());
    }
    m_made = false;
}

}  // namespace vexa
