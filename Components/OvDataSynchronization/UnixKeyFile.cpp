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

UnixKeyFile::UnixKeyFile(const QByteArray& path, uid_t uid) : m_path(path) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    m_file = open(path.constData(), flags | O_CREAT | O_EXCL, 0640);
    m_made = m_file >= 0;
    if (!m_made && errno == EEXIST) {
        m_file = open(path.constData(), flags);
    }
    if (m_file >= 0 && fstat(m_file, &m_status) == 0 && IsOwnRegularFile(m_status, uid)) {
        m_systemVKey = SystemVSegment::KeyOf(m_status);
        return;
    }
    const int error = errno;
    const std::wstring name = QFile::decodeName(path).toStdWString();
    struct stat found {};
    if (m_file >= 0) {
        found = m_status;
    } else if (lstat(path.constData(), &found) != 0) {
        m_problem = name + L": " + QString::fromLocal8Bit(std::strerror(error)).toStdWString();
    }
    if (m_problem.empty()) {
        m_problem = name + L" is " + DescribeFile(found) +
                    L", not a regular file of this process's user, " + DescribeUser(uid);
    }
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

bool UnixKeyFile::CouldBeAnotherKeys(time_t segmentMade) const {
    return m_made || m_status.st_nlink > 1 || m_status.st_ctime > segmentMade;
}

void UnixKeyFile::RemoveIfMade() {
    if (!m_made) {
        return;
    }
    struct stat status {};
    if (lstat(m_path.constData(), &status) == 0 && status.st_dev == m_status.st_dev &&
        status.st_ino == m_status.st_ino) {
        unlink(m_path.constData());
    }
    m_made = false;
}

bool UnixKeyFile::NameStaysPut(const QByteArray& path, uid_t uid) {
    if (!path.startsWith('/')) {
        return false;
    }
    const auto trusted = [uid](uid_t owner) { return owner == uid || owner == 0; };
    struct stat directory {};
    if (lstat("/", &directory) != 0) {
        return false;
    }
    for (int from = 1;;) {
        const int slash = path.indexOf('/', from);
        const bool last = slash < 0;
        struct stat entry {};
        if (lstat((last ? path : path.left(slash)).constData(), &entry) != 0 ||
            S_ISLNK(entry.st_mode) || (!last && !S_ISDIR(entry.st_mode))) {
            return false;
        }
        const bool othersWrite = (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool sticky = (directory.st_mode & S_ISVTX) != 0;
        if (!trusted(directory.st_uid) || (othersWrite && !(sticky && trusted(entry.st_uid)))) {
            return false;
        }
        if (last) {
            return true;
        }
        directory = entry;
        from = slash + 1;
    }
}

}  // namespace vexa
