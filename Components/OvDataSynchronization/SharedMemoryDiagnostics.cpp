// SPDX-License-Identifier: MIT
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
#include <map>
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

// A file as /proc/locks names it, "<major>:<minor>:<inode>" with the device's numbers in
// hexadecimal. Where stat() shows another device number than the kernel's own for the file
// system (btrfs, some overlays), only the inode agrees.
struct LockedFile {
    std::string device;  // "<major>:<minor>:"
    std::string inode;
};

// Qt's key file of `key` under the temporary directory of now, as QtSharedMemory derives it.
QString KeyFileOf(const std::wstring& key) {
    QSharedMemory probe;
    probe.setKey(QString::fromStdWString(key));
    return probe.nativeKey();
}

// The lock file of `keyFile` that KeyLockFile locks, when it is a regular file of this user.
// False otherwise: then no object of this user has taken the key's lock.
bool LockedFileOf(const QString& keyFile, LockedFile& file) {
    struct stat status {};
    const QString path = KeyLockFile::PathFor(keyFile);
    if (lstat(QFile::encodeName(path).constData(), &status) != 0 || !IsOwnRegularFile(status)) {
        return false;
    }
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", major(status.st_dev), minor(status.st_dev));
    file.device = device;
    file.inode = std::to_string(status.st_ino);
    return true;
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

// Every file lock of the system, one a line; a waiter follows the lock it waits for, with its
// number and marked "->":
//   1: FLOCK  ADVISORY  WRITE 4321 fe:00:10952787 0 EOF
//   1: -> FLOCK  ADVISORY  WRITE 1234 fe:00:10952787 0 EOF
// A wait of this process is matched by the file's inode alone and its holder found by the lock's
// number, so that both are told also where the device numbers disagree (see LockedFile); a
// holder that nobody here waits for needs the device and the inode to agree.
std::optional<SharedMemoryDiagnostics::LockState> SharedMemoryDiagnostics::KeyLock(
    const std::wstring& key) {
    std::ifstream locks("/proc/locks");
    if (!locks) {
        return std::nullopt;
    }
    LockState state;
    LockedFile locked;
    if (!LockedFileOf(KeyFileOf(key), locked)) {
        return state;
    }
    const long long self = getpid();
    std::map<std::string, long long> holders;  // lock number -> its holder, of every flock
    std::string waitedFor;                     // the number of the lock this process waits for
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
        if (!(fields >> mode >> access >> process >> file) || kind != "FLOCK") {
            continue;
        }
        if (!waiter) {
            holders.emplace(number, process);
            if (file == locked.device + locked.inode) {
                state.holder = process;
            }
        } else if (process == self && file.substr(file.rfind(':') + 1) == locked.inode) {
            state.waitedForHere = true;
            waitedFor = number;
        }
    }
    if (state.waitedForHere) {
        const auto holder = holders.find(waitedFor);
        state.holder = holder != holders.end() ? holder->second : 0;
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
