#include "SharedMemoryDiagnostics.h"

#ifndef _WIN32
#include "KeyLockFile.h"
#include "SystemVSegment.h"
#include "UnixOwnership.h"

#include <QFile>
#include <QSharedMemory>
#include <QString>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace vexa {

#ifdef _WIN32

// Under Wine a Windows program could read the Linux host's /proc, which knows nothing of the
// program's locks and mappings: nothing is asked there either.
std::optional<SharedMemoryDiagnostics::LockState> SharedMemoryDiagnostics::KeyLock(
    const std::wstring&) {
    return std::nullopt;
}

std::optional<bool> SharedMemoryDiagnostics::OtherProcessAttached(const std::wstring&) {
    return std::nullopt;
}

#else

namespace {

// Qt's key file of `key` under the temporary directory of now, as QtSharedMemory derives it.
QString KeyFileOf(const std::wstring& key) {
    QSharedMemory probe;
    probe.setKey(QString::fromStdWString(key));
    return probe.nativeKey();
}

// How /proc/locks names the lock file of `keyFile` that KeyLockFile locks, "<major>:<minor>:
// <inode>" with the device's numbers in hexadecimal: this user's own name once it is a regular
// file of this user, else the shared name when it is one. Empty when neither is: then no object
// of this user has taken the key's lock.
std::string LockedFileOf(const QString& keyFile) {
    for (const QString& path : {KeyLockFile::OwnPathFor(keyFile), KeyLockFile::PathFor(keyFile)}) {
        struct stat status {};
        if (lstat(QFile::encodeName(path).constData(), &status) == 0 && IsOwnRegularFile(status)) {
            char name[64];
            std::snprintf(name, sizeof name, "%02x:%02x:%llu", major(status.st_dev),
                          minor(status.st_dev), static_cast<unsigned long long>(status.st_ino));
            return name;
        }
    }
    return std::string();
}

// How many times this process has attached to the segment `id`: its mappings of the segment
// that begin at the segment's first byte (a mapping that the kernel split goes on at a later
// offset). None when /proc/self/maps cannot be read.
std::optional<unsigned long> OwnAttachments(int id) {
    std::ifstream maps("/proc/self/maps");
    if (!maps) {
        return std::nullopt;
    }
    // "<range> <perms> <offset> <device> <shmid> /SYSV<key> (deleted)" for a segment.
    unsigned long attachments = 0;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, path;
        long long inode = -1;
        if (fields >> range >> perms >> offset >> device >> inode >> path && inode == id &&
            path.rfind("/SYSV", 0) == 0 && offset.find_first_not_of('0') == std::string::npos) {
            ++attachments;
        }
    }
    return attachments;
}

}  // namespace

// Every file lock of the system, one a line; a waiter follows the lock it waits for, marked "->":
//   1: FLOCK  ADVISORY  WRITE 4321 fe:00:10952787 0 EOF
//   1: -> FLOCK  ADVISORY  WRITE 1234 fe:00:10952787 0 EOF
std::optional<SharedMemoryDiagnostics::LockState> SharedMemoryDiagnostics::KeyLock(
    const std::wstring& key) {
    std::ifstream locks("/proc/locks");
    if (!locks) {
        return std::nullopt;
    }
    LockState state;
    const std::string lockedFile = LockedFileOf(KeyFileOf(key));
    if (lockedFile.empty()) {
        return state;
    }
    const long long self = getpid();
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        fields >> number >> kind;
        const bool waiter = kind == "->";
        if (waiter) {
            fields >> kind;
        }
        long long process = 0;
        if (!(fields >> mode >> access >> process >> file) || kind != "FLOCK" ||
            file != lockedFile) {
            continue;
        }
        if (!waiter) {
            state.holder = process;
        } else if (process == self) {
            state.waitedForHere = true;
        }
    }
    return state;
}

std::optional<bool> SharedMemoryDiagnostics::OtherProcessAttached(const std::wstring& key) {
    const SystemVSegment segment = SystemVSegment::At(KeyFileOf(key));
    const pid_t self = getpid();
    if (!segment.Exists() || !segment.IsThisUsers() || segment.CreatorProcess() != self) {
        return std::nullopt;
    }
    const std::optional<unsigned long> own = OwnAttachments(segment.Id());
    if (!own) {
        return std::nullopt;
    }
    return segment.Attachments() > *own || segment.LastProcess() != self;
}

#endif

}  // namespace vexa
