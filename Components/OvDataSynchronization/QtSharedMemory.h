// QtSharedMemory: ISharedMemory over Qt's QSharedMemory.
//
// Internal. The key fixed at construction names one segment and one lock for every object of
// that key, in this process or another. The object owns its Qt handle and its lock file handle;
// the segment itself lives while any object of the key is attached to it.
//
// Qt's own lock cannot serve: QSharedMemory's attach, detach and create take and release it
// internally (dropping a lock the caller holds), on Unix create resets it, and on Windows it is a
// semaphore, which a process that dies holding it leaves taken for good. So Qt gets the key in
// its native form, which makes it use no lock at all (a plain QSharedMemory given the same key
// with setKey still reaches the same segment), and the lock is a KeyLockFile: flock() on Unix,
// LockFileEx on Windows, on a file of the key's own in Qt's temporary directory. It is per
// object, so two objects of one key in one process exclude each other too, and the system
// releases it when its holder dies. Another program that must exclude this library takes the
// same lock on the same file. When TMPDIR names no directory, Qt's temporary path is empty and
// its key file would go to the root directory: Reset and Attach then refuse with a warning (Attach
// once per object) and Lock fails, so nothing is made there. On Unix they refuse likewise a key
// whose key file name would not fit a file name (more than 197 ASCII letters).
//
// On Unix a key's key file and its System V segment are used only when this process's user owns
// them: the key file a regular file of this user, the segment owned and made by this user
// (IPC_STAT). Attach looks before it attaches and refuses anything else with a warning that says
// whose it is; Reset refuses likewise instead of blaming attached readers. Neither ever attaches
// to look: a segment that nobody is attached to, left by holders that died, is removed by Reset
// after IPC_STAT, and a segment that create() made but could not attach (an address-space limit)
// is removed before Reset returns. A segment that Attach finds but cannot attach gives a warning
// with Qt's reason. Attach gives each of its warnings once per object, until it attaches again.
//
// Thread safety: one thread at a time uses a given object. Detaching (Detach, the destructor),
// Attach and Reset take the key's lock unless this object holds it already, so a detach that
// finds the segment unused cannot remove another object's new segment between its creation and
// its attachment; do not destroy or detach an object while another object of the same key in
// the same thread holds the lock (it would wait for itself).
#pragma once

#include "ISharedMemory.h"
#include "KeyLockFile.h"

#include <QSharedMemory>
#include <QString>

#include <memory>
#include <string>

namespace vexa {

class QtSharedMemory final : public ISharedMemory {
public:
    // Fixes the key; creates, attaches and locks nothing.
    explicit QtSharedMemory(const std::wstring& key);
    // Detaches when attached; releases the lock if this object holds it.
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
    // Where this object's key leads, as derived under the temporary directory of its construction.
    struct KeyPlace {
        QString nativeKey;  // as setKey(key) derives it: Qt's key file path on Unix
        // Why Qt has no temporary directory for the key file, or empty. When it has none, Reset
        // and Attach refuse with a warning and Lock fails, so no file goes to the root directory.
        std::wstring tempDirProblem;
        // The warning that a key too long for its key file gets from Reset and Attach, or empty.
        std::wstring keyTooLong;
    };
    // Why create() failed: Qt's error and its text.
    struct CreateError {
        QSharedMemory::SharedMemoryError code = QSharedMemory::NoError;
        QString text;
    };

    // The place of `key` under the temporary directory of now; the last few are kept.
    static KeyPlace PlaceOf(const QString& key);

    // A Qt handle for the native key, detached. Each create attempt and each detach leaves a
    // fresh one: a used handle cannot be trusted with the next attach() or create().
    std::unique_ptr<QSharedMemory> NewHandle() const;
    // Creates a segment of `size` bytes and attaches to it read-write; false with Qt's error.
    bool CreateSegment(int size, CreateError& error);
#ifndef _WIN32
    // After a failed create (Unix): removes what it leaves behind, and an orphan in the key's way,
    // making the segment again after the latter. True when the segment exists now; otherwise
    // false with the warning for Reset to give.
    bool AnswerFailedCreate(int size, CreateError error, std::wstring& warning);
#endif
    // Detaches under the key's lock. With renewHandle a fresh Qt handle replaces the used one,
    // as every later operation needs; the destructor passes false, so that it allocates nothing.
    bool DetachFromSegment(bool renewHandle);
    // Gives the warning of Attach unless the last one this object gave was the same.
    void ReportAttachProblem(const std::wstring& message);

    // Fixed after construction.
    const QString m_key;
    const KeyPlace m_place;

    // Used by the one thread that uses this object.
    std::unique_ptr<QSharedMemory> m_sharedMemory;  // never null
    KeyLockFile m_lockFile;                         // opened by the first Lock
    std::wstring m_attachProblem;  // the last warning of Attach since it last attached
};

}  // namespace vexa
