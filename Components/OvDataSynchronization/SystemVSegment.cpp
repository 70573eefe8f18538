// SPDX-License-Identifier: MIT
#include "SystemVSegment.h"

#include "UnixOwnership.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

key_t SystemVSegment::KeyOf(const struct stat& status) {
    return static_cast<key_t>((status.st_ino & 0xffff) | ((status.st_dev & 0xff) << 16) |
                              (static_cast<unsigned>(kProjectId) << 24));
}

SystemVSegment SystemVSegment::At(const QString& keyFile) {
    struct stat file {};
    const int looked = lstat(QFile::encodeName(keyFile).constData(), &file);
    std::wstring problem = ProblemOf(keyFile, looked, file);
    if (looked != 0 || !problem.empty()) {
        SystemVSegment segment;
        segment.m_keyFileProblem = std::move(problem);
        return segment;
    }
    return AtKey(KeyOf(file));
}

SystemVSegment SystemVSegment::AtKey(key_t key) {
    SystemVSegment segment;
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
        segment.m_bytes = static_cast<std::size_t>(status.shm_segsz);
        segment.m_changeTime = status.shm_ctime;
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

bool SystemVSegment::RemoveIfUnused() const {
    return Exists() && IsThisUsers() && m_attachments == 0 && shmctl(m_id, IPC_RMID, nullptr) == 0;
}

bool SystemVSegment::IsMappedAt(void* pMapping, std::size_t size) const {
    if (!Exists() || !IsThisUsers() || m_bytes != size) {
        return false;
    }
    // A mark that no other segment is likely to begin with: this process, the block's address and
    // a count of the marks made.
    static std::atomic<std::uint64_t> s_marks{0};
    const std::uint64_t mark = (static_cast<std::uint64_t>(getpid()) << 40) ^
                               reinterpret_cast<std::uintptr_t>(pMapping) ^ ++s_marks;
    const std::size_t marked = std::min(sizeof mark, size);
    std::memcpy(pMapping, &mark, marked);
    void* const pLook = shmat(m_id, nullptr, SHM_RDONLY);
    const bool same =
        pLook != reinterpret_cast<void*>(-1) && std::memcmp(pLook, &mark, marked) == 0;
    if (pLook != reinterpret_cast<void*>(-1)) {
        shmdt(pLook);
    }
    std::memset(pMapping, 0, marked);
    return same;
}

// Reads the directory itself, a bounded number of entries, and looks at each candidate without
// following a link: the directory may hold any number of entries of other users, and a link of
// theirs to this very key file would have its System V key.
QString SystemVSegment::OtherKeyFileAt(const QString& keyFile, key_t key) {
    const QFileInfo info(keyFile);
    const QByteArray directoryName = QFile::encodeName(info.path());
    const QByteArray ownName = QFile::encodeName(info.fileName());
    DIR* const pDirectory = opendir(directoryName.constData());
    if (pDirectory == nullptr) {
        return QString();
    }
    constexpr char kPrefix[] = "qipc_sharedmemory_";
    QString found;
    const dirent* pEntry = nullptr;
    for (long looked = 0; looked < kScanLimit && (pEntry = readdir(pDirectory)) != nullptr;
         ++looked) {
        const char* const name = pEntry->d_name;
        // Lock files end in ".lock" or ".lock.<uid>"; key files end in hexadecimal digits.
        if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0 || ownName == name ||
            std::strstr(name, ".lock") != nullptr) {
            continue;
        }
        struct stat status {};
        if (fstatat(dirfd(pDirectory), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            IsOwnRegularFile(status) && KeyOf(status) == key) {
            found = info.path() + QLatin1Char('/') + QFile::decodeName(name);
            break;
        }
    }
    closedir(pDirectory);
    return found;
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
