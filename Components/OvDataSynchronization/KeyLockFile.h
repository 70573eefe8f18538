// SPDX-License-Identifier: MIT
// KeyLockFile: the cross-process lock of one segment key, a lock on a file of the key's own, which
// other programs take as well to exclude the library.
//
// Internal; QtSharedMemory holds one per object, and holds the lock's whole state in it: whether
// this object holds the lock, and the file. On Unix it is flock(LOCK_EX) on
// "<key file>.lock.<uid>" beside Qt's key file, with the object's effective uid in decimal,
// mode 0600, made by whoever locks first: one name per user, which no other user can make
// unstable. Another user may hold that name before this one comes (a file of theirs, a FIFO, a
// link); the key is then not this user's to use, as when another user holds its key file, and
// Lock fails with a warning. Once this user has made the file it is this user's for good: lock
// files are never removed, and in a sticky directory (as /tmp is) nobody else can remove or
// replace it. Opening never follows a symbolic link and never waits (a FIFO opens at once, and is
// then refused). On Windows it is LockFileEx (exclusive, the file's first byte) on
// "<Qt's temporary directory>\<Qt's native key>.lock", created on first use. A name that would
// not fit (longer than 255 characters, or on Windows a path of more than 259) leaves the key's
// letters out: "qipc_sharedmemory_<the 40 hexadecimal digits of Qt's hash>" and the suffix.
//
// Opened once: the first Lock opens the file and checks it (on Unix fstat: a regular file of the
// object's user), and the descriptor serves every later Lock for the object's life, each of which
// is one flock() (LockFileEx) and its Unlock one more, nothing else. A file that cannot be opened
// gives each Lock that fails a warning and is tried again by the next Lock; a descriptor whose
// lock fails is closed, so that the next Lock opens and checks the name again. Why the name needs
// no look at each call: the type and owner of the file opened cannot change under the descriptor
// (only root may give a file away), the library never removes a lock file, and in a sticky
// directory nobody but its user and root can remove or replace it; a host that deletes lock files
// by hand does so only while no process uses their key (docs/segment-format.md).
//
// The lock belongs to the object's own handle on the file: two objects of one key exclude each
// other also within one process (on one thread the second waits for ever); any thread may release
// it; the system releases it when its holder dies; child processes do not inherit it. One hold at
// a time: a Lock while this object holds the lock answers false and changes nothing. Lock waits
// without a time-out, asleep in the system until the lock is free; LockUntil makes non-blocking
// attempts (flock(LOCK_NB), LockFileEx(LOCKFILE_FAIL_IMMEDIATELY)) with pauses between them that
// grow to kLongestPause, and so takes a lock let go within that pause, but is not queued among
// the waiters that sleep in the system: under contention those may take it first.
//
// Thread safety: one thread at a time uses a given object. The object owns its file handle.
#pragma once

#include "ISharedMemory.h"

#include <QString>

#include <chrono>
#include <string>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace vexa {

class KeyLockFile {
public:
    // Where the lock file of the segment with Qt native key `nativeKey` lies, with the temporary
    // directory of now: on Unix "<key file>.lock.<effective uid>".
    static QString PathFor(const QString& nativeKey);
#ifndef _WIN32
    // The same for the user `uid`.
    static QString PathFor(const QString& nativeKey, uid_t uid);
#endif

    // An empty `nativeKey` gives a lock with no file, for a key that has no place for one: no
    // segment of it can be made or attached either, so there is nothing to exclude, and Lock
    // holds it at once, without a file (the caller says why the key has no place).
    // On Unix the file must be one of the effective user at construction, the object's user.
    explicit KeyLockFile(const QString& nativeKey);
    // Closes the file, which releases the lock if held.
    ~KeyLockFile();

    KeyLockFile(const KeyLockFile&) = delete;
    KeyLockFile& operator=(const KeyLockFile&) = delete;

    // Takes the lock, waiting while another handle holds it; true when this call took it. False,
    // changing nothing, while this object holds it already. A file that cannot be opened gives
    // false and a warning of QtSharedMemory::Lock, the operation through which callers meet it,
    // which names the file and what holds its name: the caller must not touch the key's segment
    // then.
    bool Lock();
    // Lock that waits at most until `deadline` (see ISharedMemory::LockUntil); the file's
    // problems as Lock's, answered kFailed.
    LockAnswer LockUntil(std::chrono::steady_clock::time_point deadline);
    // Releases the lock; false when this object does not hold it.
    bool Unlock();
    // Whether this object holds the lock.
    bool IsLocked() const { return m_locked; }
#ifndef _WIN32
    // The object's user: the effective user at construction, whose file it locks.
    uid_t User() const { return m_uid; }
#endif

private:
    // `keyName` (Qt's native key, or on Unix its key file's name) followed by `suffix`, or, when
    // that is longer than `longest` characters, the same without the key's letters.
    static QString FileName(const QString& keyName, const QString& suffix, int longest);

    // The system's part, one source file per platform.
    bool IsOpen() const;
    // Opens (and if need be creates) the file and checks it; false with what was found when it
    // cannot.
    bool Open(std::wstring& reason);
    // Takes the lock on the open file, waiting while another handle holds it; false on failure.
    bool TakeLock();
    // Takes the lock on the open file if no other handle holds it, without waiting.
    LockAnswer TryTakeLock();
    // TryTakeLock again and again, pausing between, until it takes the lock or the deadline has
    // passed; the platforms share it.
    LockAnswer TakeLockBy(std::chrono::steady_clock::time_point deadline);
    void ReleaseLock();
    void Close();

#ifndef _WIN32
    const uid_t m_uid;  // before the path, which names the user
#endif
    const QString m_path;  // empty: no file to lock
#ifdef _WIN32
    void* m_file = nullptr;  // a HANDLE
#else
    int m_file = -1;
#endif
    bool m_locked = false;
};

}  // namespace vexa
