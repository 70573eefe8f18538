// SPDX-License-Identifier: MIT
// KeyLockFile: the cross-process lock of one segment key, a lock on a file of the key's own, which
// other programs take as well to exclude the library.
//
// Internal; QtSharedMemory holds one per object. On Unix it is flock(LOCK_EX) on a file beside
// Qt's key file, mode 0600: "<key file>.lock", the name that every user of a temporary directory
// shares, or "<key file>.lock.<uid>", this user's own, for when the shared name holds anything
// but a regular file of this user (another user's file, a FIFO, a link). The file locked is
//   1. the own name, when it is a regular file of this user;
//   2. else the shared name, made if absent, when it is a regular file of this user;
//   3. else the own name, made, when nothing holds that name yet.
// Lock files are never removed. Opening never follows a symbolic link and never waits (a FIFO
// opens at once, and is then refused). On Windows it is LockFileEx (exclusive, the file's first
// byte) on "<Qt's temporary directory>\<Qt's native key>.lock", created on first use. A name that
// would not fit (longer than 255 characters, or on Windows a path of more than 259) leaves the
// key's letters out: "qipc_sharedmemory_<the 40 hexadecimal digits of Qt's hash>.lock".
//
// The lock belongs to the object's own handle on the file: two objects of one key exclude each
// other also within one process (on one thread the second waits for ever); any thread may release
// it; the system releases it when its holder dies; child processes do not inherit it. Holds are
// counted: Lock while this object holds the lock adds a hold at once, and the last Unlock releases
// the file, so an operation that locks inside a caller's hold leaves that hold in place. A file
// that cannot be opened is tried again by the next Lock; the first failure of each object gives a
// warning. Lock waits without a time-out.
//
// Thread safety: one thread at a time uses a given object. The object owns its file handle.
#pragma once

#include <QString>

#include <string>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace vexa {

class KeyLockFile {
public:
    // Where the lock file of the segment with Qt native key `nativeKey` lies, with the temporary
    // directory of now: on Unix the name that every user shares (the second choice above).
    static QString PathFor(const QString& nativeKey);
#ifndef _WIN32
    // On Unix this user's own name for it, "<key file>.lock.<effective uid>" (the first and third
    // choices above).
    static QString OwnPathFor(const QString& nativeKey);
#endif

    // An empty `nativeKey` gives a lock with no file, which Lock fails to take without a warning:
    // the caller, which had no place for the file, says why.
    explicit KeyLockFile(const QString& nativeKey);
    // Closes the file, which releases the lock if held.
    ~KeyLockFile();

    KeyLockFile(const KeyLockFile&) = delete;
    KeyLockFile& operator=(const KeyLockFile&) = delete;

    // Adds a hold: takes the lock, waiting while another handle holds it, unless this object
    // holds it already; true when held afterwards. A file that cannot be opened gives false, and
    // the first time a warning of QtSharedMemory::Lock, the operation through which callers meet
    // it: the caller goes on without the lock, so its access is not excluded.
    bool Lock();
    // Releases a hold, and the lock with the last; false when this object holds none.
    bool Unlock();

private:
    // `keyName` (Qt's native key, or on Unix its key file's name) followed by `suffix`, or, when
    // that is longer than `longest` characters, the same without the key's letters.
    static QString FileName(const QString& keyName, const QString& suffix, int longest);

#ifndef _WIN32
    // The path of `nativeKey` (Qt's key file) with `suffix`, beside it (see FileName).
    static QString BesideKeyFile(const QString& nativeKey, const QString& suffix);
#endif

    // The system's part, one source file per platform.
    bool IsOpen() const;
    // Opens (and if need be creates) the file; false with what was found when it cannot.
    bool Open(std::wstring& reason);
    // Takes the lock on the open file, waiting while another handle holds it; false on failure.
    bool LockOpenFile();
    void UnlockOpenFile();

    const QString m_path;  // empty: no file to lock
#ifdef _WIN32
    void* m_file = nullptr;  // a HANDLE
#else
    const uid_t m_uid;        // the effective user at construction, whose files are used
    const QString m_ownPath;  // this user's own name; empty with m_path
    int m_file = -1;
#endif
    int m_holds = 0;          // Lock calls not yet released; the file is locked while above 0
    bool m_reported = false;  // a file that could not be opened was warned of
};

}  // namespace vexa
