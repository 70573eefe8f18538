// SPDX-License-Identifier: MIT
#include "SystemVSegment.h"

#include "UnixOwnership.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {

namespace {

// Qt's project id for the segment's key.
constexpr int kProjectId = 'Q';

// ftok(file, 'Q') of the file whose status this is: the C library's formula, which Qt's key
// relies on too (glibc's and musl's alike). Taken from a status already at hand, it saves a
// lookup of the path, and it is the key of exactly the file that was looked at.
key_t SystemVKeyOf(const struct stat& status) {
    return static_cast<key_t>((status.st_ino & 0xffff) | ((status.st_dev & 0xff) << 16) |
                              (static_cast<unsigned>(kProjectId) << 24));
}

key_t SystemVKeyOf(const QString& file) {
    return ftok(QFile::encodeName(file).constData(), kProjectId);
}

// The owner and the creator of segment `id` as /proc/sysvipc/shm lists every segment, also those
// that this user may not read: "key shmid perms size cpid lpid nattch uid gid cuid cgid ...".
bool OwnersFromTable(int id, uid_t& owner, uid_t& creator) {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long long key = 0, shmid = 0, perms = 0, size = 0, cpid = 0, lpid = 0, nattch = 0;
        long long uid = 0, gid = 0, cuid = 0;
        if (fields >> key >> shmid >> perms >> size >> cpid >> lpid >> nattch >> uid >> gid >>
                cuid &&
            shmid == id) {
            owner = static_cast<uid_t>(uid);
            creator = static_cast<uid_t>(cuid);
            return true;
        }
    }
    return false;
}

}  // namespace

SystemVSegment SystemVSegment::At(const QString& keyFile) {
    SystemVSegment segment;
    struct stat file {};
    const int looked = lstat(QFile::encodeName(keyFile).constData(), &file);
    segment.m_keyFileProblem = ProblemOf(keyFile, looked, file);
    if (looked != 0 || !segment.m_keyFileProblem.empty()) {
        return segment;
    }
    const key_t key = SystemVKeyOf(file);
    // No permission asked for: this finds another user's segment too, which IPC_STAT may refuse.
    const int id = shmget(key, 0, 0);
    if (id == -1) {
        return segment;
    }
    struct shmid_ds status {};
    if (shmctl(id, IPC_STAT, &status) == 0) {
        segment.m_readable = true;
        segment.m_ownersKnown = true;
        segment.m_owner = status.shm_perm.uid;
        segment.m_creator = status.shm_perm.cuid;
        segment.m_attachments = static_cast<unsigned long>(status.shm_nattch);
        segment.m_creatorProcess = status.shm_cpid;
        segment.m_lastProcess = status.shm_lpid;
    } else if (errno == EACCES) {
        segment.m_ownersKnown = OwnersFromTable(id, segment.m_owner, segment.m_creator);
    } else {
        return segment;  // removed meanwhile
    }
    segment.m_id = id;
    return segment;
}

bool SystemVSegment::IsThisUsers() const {
    const uid_t self = geteuid();
    return m_readable && m_owner == self && m_creator == self;
}

std::wstring SystemVSegment::ForeignOwnerText() const {
    const std::wstring segment = L"the segment (shmid " + std::to_wstring(m_id) + L") ";
    const std::wstring self = L"; this process runs as " + DescribeUser(geteuid());
    if (!m_ownersKnown) {
        return segment + L"cannot be read by this process's user" + self;
    }
    return segment + L"is owned by " + DescribeUser(m_owner) + L" and was made by " +
           DescribeUser(m_creator) + self;
}

bool SystemVSegment::RemoveIfUnused(const QString& keyFile) {
    const SystemVSegment segment = At(keyFile);
    if (!segment.Exists() || !segment.IsThisUsers() || segment.m_attachments != 0) {
        return false;
    }
    if (shmctl(segment.m_id, IPC_RMID, nullptr) != 0) {
        return false;
    }
    unlink(QFile::encodeName(keyFile).constData());
    return true;
}

QString SystemVSegment::OtherKeyFileAt(const QString& keyFile) {
    const key_t key = SystemVKeyOf(keyFile);
    const QFileInfo info(keyFile);
    const QStringList names =
        QDir(info.path()).entryList({QStringLiteral("qipc_sharedmemory_*")}, QDir::Files);
    for (const QString& name : names) {
        // Lock files end in ".lock" or ".lock.<uid>"; key files end in hexadecimal digits.
        if (name == info.fileName() || name.contains(QStringLiteral(".lock"))) {
            continue;
        }
        const QString other = info.path() + QLatin1Char('/') + name;
        if (key != -1 && SystemVKeyOf(other) == key) {
            return other;
        }
    }
    return QString();
}

std::wstring SystemVSegment::KeyFileProblem(const QString& keyFile) {
    struct stat status {};
    return ProblemOf(keyFile, lstat(QFile::encodeName(keyFile).constData(), &status), status);
}

std::wstring SystemVSegment::ProblemOf(const QString& keyFile, int lstatResult,
                                       const struct stat& status) {
    if (lstatResult != 0) {
        return errno == ENOENT ? std::wstring()
                               : keyFile.toStdWString() + L": " +
                                     QString::fromLocal8Bit(std::strerror(errno)).toStdWString();
    }
    if (IsOwnRegularFile(status)) {
        return std::wstring();
    }
    return keyFile.toStdWString() + L" is " + DescribeFile(status) +
           L", not a regular file of this process's user, " + DescribeUser(geteuid());
}

}  // namespace vexa
