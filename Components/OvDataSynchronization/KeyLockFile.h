// SPDX-License-Identifier: MIT
// KeyLockFile: the cross-process lock of one segment key, a lock on a file of the key's own, which
// other programs take as well to exclude the library.
//
// Internal; QtSharedMemory holds one per object. On Unix it is flock(LOCK_EX) on
// "<key file>.lock.<uid>" beside Qt's key file, with this process's effective uid in decimal,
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
// The lock belongs to the object's own handle on the file: two objects of one key exclude each
// other also within one process (on one thread the second waits for ever); any thread may release
// it; the system releases it when its holder dies; child processes do not inherit it. Holds are
// counted: Lock while this object holds the lock adds a hold at once, and the last Unlock releases
// the file, so an operation that locks inside a caller's hold leaves that hold in place. A file
// that cannot be opened gives each Lock that fails a warning, and is tried again by the next Lock;
// once open, it stays open for the object's life. Lock waits without a time-out.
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
    // directory of now: on Unix "<key file>.lock.<effective uid>".
    static QString PathFor(const QString& nativeKey);

    // An empty `nativeKey` gives a lock with no file, for a key that has no place for one: no
    // segment of it can be made or attached either, so there is nothing to exclude, and Lock
    // holds it at once, without a file (the caller says why the key has no place).
    explicit KeyLockFile(const QString& nativeKey);
    // Closes the file, which releases the lock if held.
    ~KeyLockFile();

    KeyLockFile(const KeyLockFile&) = delete;
    KeyLockFile& operator=(const KeyLockFile&) = delete;

    // Adds a hold: takes the lock, waiting while another handle holds it, unless this object
    // holds it already; true when held afterwards. A file that cannot be opened gives false and a
    // warning of QtSharedMemory::Lock, the operation through which callers meet it, which names
    // the file and what holds its name: the caller must not touch the key's segment then.
    bool Lock();
    // Releases a hold, and the lock with the last; false when this object holds none.
    bool Unlock();

private:
    // `keyName` (Qt's native key, or on Unix its key file's name) followed by `suffix`, or, when
    // that is longer than `longest` characters, the same without the key's letters.
    static QString FileName(const QString& keyName, const QString& suffix, int longest);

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
    const uid_t m_uid;  // the effective user at construction, whose files are used
    int m_file = -1;
#endif
    int m_holds = 0;  // Lock calls not yet released; the file is locked while above 0
};

}  // namespace vexa
