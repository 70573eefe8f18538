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
// The file is created on first use and never removed. Lock waits without a time-out.
//
// Thread safety: one thread at a time uses a given object. The object owns its file handle.
#pragma once

#include <QString>

namespace vexa {

class KeyLockFile {
public:
    // Where the lock file of the segment with Qt native key `nativeKey` lies, with the temporary
    // directory of now.
    static QString PathFor(const QString& nativeKey);

    explicit KeyLockFile(QString path);
    // Closes the file, which releases the lock if held.
    ~KeyLockFile();

    KeyLockFile(const KeyLockFile&) = delete;
    KeyLockFile& operator=(const KeyLockFile&) = delete;

    const QString& Path() const { return m_path; }
    bool IsOpen() const;
    // Opens (and if need be creates) the file; false with the system's reason when it cannot.
    bool Open(QString& reason);
    // Takes the lock on the open file, waiting while another handle holds it; false on failure.
    bool Lock();
    void Unlock();

private:
    const QString m_path;
#ifdef _WIN32
    void* m_file = nullptr;  // a HANDLE
#else
    int m_file = -1;
#endif
};

}  // namespace vexa
