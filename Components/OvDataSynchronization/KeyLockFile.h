// KeyLockFile: the cross-process lock of one segment key, a lock on a file of the key's own.
//
// Internal; QtSharedMemory holds one per object. On Unix it is flock(LOCK_EX) on a file beside
// Qt's key file, mode 0600: "<key file>.lock", the name that every user of a temporary directory
// shares, or "<key file>.lock.<uid>", this user's own, for when the shared name holds anything
// but a regular file of this user (another user's file, a FIFO, a link). The file locked is
//   1. the own name, when it is a regular file of this user;
//   2. else the shared name, made if absent, when it is a regular file of this user;
//   3. else the own name, made, when nothing holds that name yet.
// Lock files are never removed, so once one process of this user has made its own name, every
// later object of the key locks it, whatever another user does with the shared one. Opening
// never follows a symbolic link and never waits (a FIFO opens at once, and is then refused). On
// Windows it is LockFileEx (exclusive, the file's first byte) on "<Qt's temporary
// directory>\<Qt's native key>.lock", created on first use. A name that would not fit (longer than
// 255 characters, or on Windows a path of more than 259) leaves the key's letters out:
// "qipc_sharedmemory_<the 40 hexadecimal digits of Qt's hash>.lock".
// Either way it is a lock of one open file:
//   - each object opens the file once, with a handle of its own, so two objects of one key
//     exclude each other also within one process, and even on one thread (the second waits for
//     ever there);
//   - it belongs to the handle, not to a thread: any thread may release it;
//   - the system releases it when the handle closes, and so when its holder dies;
//   - the handle is not inherited by child processes.
// A file that cannot be opened is tried again by the next Lock; the first failure of each object
// gives a warning. The object knows whether it holds the lock: Lock while held answers true at
// once, Unlock while not held answers false. Lock waits without a time-out.
//
// Thread safety: one thread at a time uses a given object. The object owns its file handle.
#pragma once

#include <QString>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace vexa {

class KeyLockFile {
public:
    class LockUnlessHeld;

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

    // Takes the lock unless this object holds it, waiting while another handle holds it; true
    // when held afterwards. A file that cannot be opened gives false, and the first time a
    // warning of QtSharedMemory::Lock, the operation through which callers meet it: the caller
    // goes on without the lock, so its access is not excluded.
    bool Lock();
    // Releases the lock; false when this object holds none.
    bool Unlock();

private:
    // Lock, warning of an unopenable file only when warnIfUnopenable (and not warned before).
    bool TakeLock(bool warnIfUnopenable);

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
    bool Open(QString& reason);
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
    bool m_held = false;
    bool m_reported = false;  // a file that could not be opened was warned of
};

// Holds the key's lock for a scope unless its object holds it already; then the holder's lock
// stays as it is. Takes it without a warning of its own when the file cannot be opened: the
// operation that needs the lock (a Read's or Write's own Lock) has said so already, or will.
class KeyLockFile::LockUnlessHeld {
public:
    explicit LockUnlessHeld(KeyLockFile& lockFile);
    ~LockUnlessHeld();

    LockUnlessHeld(const LockUnlessHeld&) = delete;
    LockUnlessHeld& operator=(const LockUnlessHeld&) = delete;

private:
    KeyLockFile& m_lockFile;
    const bool m_lockedHere;
};

}  // namespace vexa
