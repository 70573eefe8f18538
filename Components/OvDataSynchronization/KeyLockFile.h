// KeyLockFile: the cross-process lock of one segment key, a lock on a file of the key's own.
//
// Internal; QtSharedMemory holds one per object. On Unix it is flock(LOCK_EX) on the file
// "<Qt's key file>.lock" beside Qt's key file (mode 0600). On Windows it is LockFileEx
// (exclusive, the file's first byte) on "<Qt's temporary directory>\<Qt's native key>.lock".
// Either way it is a lock of one open file:
//   - each object opens the file once, with a handle of its own, so two objects of one key
//     exclude each other also within one process, and even on one thread (the second waits for
//     ever there);
//   - it belongs to the handle, not to a thread: any thread may release it;
//   - the system releases it when the handle closes, and so when its holder dies;
//   - the handle is not inherited by child processes.
// The file is created on first use and never removed; a file that cannot be opened is tried
// again by the next Lock. The object knows whether it holds the lock: Lock while held answers
// true at once, Unlock while not held answers false. Lock waits without a time-out.
//
// Thread safety: one thread at a time uses a given object. The object owns its file handle.
#pragma once

#include <QString>

namespace vexa {

class KeyLockFile {
public:
    class LockUnlessHeld;

    // Where the lock file of the segment with Qt native key `nativeKey` lies, with the temporary
    // directory of now.
    static QString PathFor(const QString& nativeKey);

    // An empty `path` gives a lock with no file, which Lock fails to take without a warning:
    // the caller, which had no place for the file, says why.
    explicit KeyLockFile(QString path);
    // Closes the file, which releases the lock if held.
    ~KeyLockFile();

    KeyLockFile(const KeyLockFile&) = delete;
    KeyLockFile& operator=(const KeyLockFile&) = delete;

    // Takes the lock unless this object holds it, waiting while another handle holds it; true
    // when held afterwards. A file that cannot be opened gives a warning of
    // QtSharedMemory::Lock, the operation through which callers meet it, and false: the caller
    // goes on without the lock, so its access is not excluded.
    bool Lock();
    // Releases the lock; false when this object holds none.
    bool Unlock();

private:
    // Lock, warning of an unopenable file only when warnIfUnopenable.
    bool TakeLock(bool warnIfUnopenable);

    // The system's part, one source file per platform.
    bool IsOpen() const;
    // Opens (and if need be creates) the file; false with the system's reason when it cannot.
    bool Open(QString& reason);
    // Takes the lock on the open file, waiting while another handle holds it; false on failure.
    bool LockOpenFile();
    void UnlockOpenFile();

    const QString m_path;  // empty: no file to lock
#ifdef _WIN32
    void* m_file = nullptr;  // a HANDLE
#else
    int m_file = -1;
#endif
    bool m_held = false;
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
