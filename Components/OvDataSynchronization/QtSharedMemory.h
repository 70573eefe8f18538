// QtSharedMemory: ISharedMemory over Qt's QSharedMemory.
//
// Internal. The key fixed at construction names one segment and one lock for every object of
// that key, in this process or another. The object owns its Qt handle and, on Unix, its lock
// file descriptor; the segment itself lives while any object of the key is attached to it.
//
// On Unix Qt's own lock cannot serve: QSharedMemory's attach, detach and create take and release
// it internally (dropping a lock the caller holds) and create resets it, so exclusion is lost and
// lock() can block for ever. Here Qt gets the key in its native form, which makes it use no
// semaphore at all (a plain QSharedMemory given the same key with setKey still reaches the same
// segment), and the lock is flock() on the file "<Qt's native key>.lock" beside Qt's key file:
// mode 0600, never removed, opened once per object, so two objects of one key in one process
// exclude each other too, and the kernel releases it when its holder dies. Another program that
// must exclude this library takes the same flock. When TMPDIR names no directory, Qt's temporary
// path is empty and its key file would go to the root directory: Reset and Attach then refuse
// with a warning (Attach once per object) and Lock fails, so nothing is made there.
//
// Thread safety: one thread at a time uses a given object. Detaching (Detach, the destructor)
// and Reset take the key's lock unless this object holds it already, so a detach that finds the
// segment unused cannot remove another object's new segment between its creation and its
// attachment; do not destroy or detach an object while another object of the same key in the
// same thread holds the lock (it would wait for itself).
#pragma once

#include "ISharedMemory.h"

#include <QSharedMemory>
#include <QString>

#include <memory>
#include <string>

namespace vexa {

class QtSharedMemory final : public ISharedMemory {
public:
    // Fixes the key; creates, attaches and locks nothing.
    explicit QtSharedMemory(const std::wstring& key);
    // Detaches when attached; on Unix releases the lock if this object holds it.
    ~QtSharedMemory();

    QtSharedMemory(const QtSharedMemory&) = delete;
    QtSharedMemory& operator=(const QtSharedMemory&) = delete;

    bool Reset(int size) override;
    std::wstring Key() override;
    bool Attach(bool readOnly) override;
    bool Detach() override;
    bool IsAttached() override;
    void* Data() override;
    const void* ConstData() override;
    int Size() override;
    bool Lock() override;
    bool Unlock() override;

private:
#ifdef _WIN32
    QSharedMemory m_sharedMemory;
#else
    class LockUnlessHeld;

    // A Qt handle for the native key, detached. A handle on which create() has run refuses every
    // later attach() and create(), so each create attempt and each detach leaves a fresh one.
    std::unique_ptr<QSharedMemory> NewHandle() const;
    bool CreateSegment(int size, QSharedMemory::SharedMemoryError& error, QString& errorText);
    // Lock, warning only when warnIfUnopenable, so that the locks an operation takes inside
    // (Attach, Detach, Reset) add no second warning to the caller's own Lock.
    bool TakeLock(bool warnIfUnopenable);
    // Detaches under the key's lock. With renewHandle a fresh Qt handle replaces the used one,
    // as every later operation needs; the destructor passes false, so that it allocates nothing.
    bool DetachFromSegment(bool renewHandle);
    void RemoveSegmentIfUnused();

    // Fixed after construction.
    const QString m_key;
    const QString m_nativeKey;  // Qt's key file path, as setKey(m_key) would derive it
    // Why Qt has no temporary directory for the key file, or empty. When it has none, Reset and
    // Attach refuse with a warning and Lock fails, so no file goes to the root directory.
    const std::wstring m_tempDirProblem;

    // Used by the one thread that uses this object.
    std::unique_ptr<QSharedMemory> m_sharedMemory;  // never null
    int m_lockFile = -1;                            // opened by the first Lock
    bool m_locked = false;                          // this object holds the flock
    bool m_tempDirReported = false;                 // Attach has warned of m_tempDirProblem
#endif
};

}  // namespace vexa
