// SPDX-License-Identifier: MIT
// QtSharedMemory: ISharedMemory over Qt's QSharedMemory, with the key's KeyLockFile as its lock.
//
// Internal. The key names one segment and one lock for every object of that key, in this process
// or another; the object owns its Qt handle and its lock file handle, and the segment lives while
// any object of the key is attached to it. docs/DESIGN.md gives the segment's states and what Qt
// does underneath.
//
// Reset, Attach and Detach are called under the key's lock, which the caller holds through a
// SharedMemoryLocker, and answer false, touching nothing, without it: they take no lock of their
// own, so that one guard covers an operation from its first look to its last step. The
// destructor holds the lock itself over its detach.
//
// Reset and Attach refuse with a warning where Qt has no temporary directory for the key file, or
// (Unix) the key file's name would be too long or the key file or segment is another user's;
// nothing is made for a key that has no temporary directory or is too long. On Unix Reset makes
// the key file itself and keys the segment by that very file (UnixKeyFile), and Size answers the
// segment's real size, also past 4 GiB, where Qt 5 gives 32 bits of it. Every warning of
// Reset begins with "QSharedMemory create error:" (kCreateError), then Qt's reason or the
// library's; Attach gives each of its warnings once per object, and none where no segment can be
// (the empty key, which Qt gives no native key) or none is. Reset removes an orphan in its way
// (this user's segment with nobody attached), and a segment that create() made but could not
// attach.
//
// What the object derives from its key it derives once, at construction: Qt's native key and the
// key file's path (kept per process for the last few keys, see PlaceOf), the lock file's path,
// the key's trailer (its UTF-8 and hash), and on Unix the effective user whose files and
// segments it uses. The System V key is a fact of the key file, which Qt removes with the
// segment and the next Write makes anew: it is taken from the file looked at, once per Reset and
// per Attach, and every check of that operation uses it.
//
// Thread safety: one thread at a time uses a given object. Do not destroy an attached object
// while another object of its key on the same thread holds the lock: it would wait for itself.
#pragma once

#include "ISharedMemory.h"
#include "KeyLockFile.h"
#include "KeyHashTrailer.h"
#include "WarningMessage.h"

#include <QByteArray>
#include <QSharedMemory>
#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vexa {

#ifndef _WIN32
class SystemVSegment;
class UnixKeyFile;
#endif

class QtSharedMemory final : public ISharedMemory {
public:
    // Fixes the key; creates, attaches and locks nothing.
    explicit QtSharedMemory(const std::wstring& key);
    // Detaches when attached, under the key's lock; releases the lock if this object holds it.
    ~QtSharedMemory();

    QtSharedMemory(const QtSharedMemory&) = delete;
    QtSharedMemory& operator=(const QtSharedMemory&) = delete;

    [[nodiscard]] bool Reset(int size) override;
    std::wstring Key() override;
    [[nodiscard]] bool Attach(bool readOnly) override;
    [[nodiscard]] bool Detach() override;
    [[nodiscard]] bool IsAttached() override;
    void* Data() override;
    const void* ConstData() override;
    std::size_t Size() override;
    [[nodiscard]] bool Lock() override;
    [[nodiscard]] LockAnswer LockUntil(std::chrono::steady_clock::time_point deadline) override;
    [[nodiscard]] bool Unlock() override;
    const KeyHashTrailer& Trailer() override;

private:
    // Where this object's key leads, as derived under the temporary directory of its construction.
    struct KeyPlace {
        QString nativeKey;   // as setKey(key) derives it: Qt's key file path on Unix
        QByteArray keyFile;  // on Unix that path in the file system's encoding
        // Why Qt has no temporary directory for the key file, or none. When it has none, Reset
        // and Attach refuse with a warning and Lock fails, so no file goes to the root directory.
        std::optional<WarningMessage> tempDirProblem;
        // Why the key is too long for its key file, or none: Reset and Attach refuse with it,
        // and Lock fails, so that nothing is made for the key.
        std::optional<WarningMessage> keyTooLong;
    };
    // Why create() failed: Qt's error and its text.
    struct CreateError;

    // The place of `key` under the temporary directory of now; the last few are kept.
    static KeyPlace PlaceOf(const QString& key);

    // A Qt handle for the native key, detached. Each create attempt and each detach leaves a
    // fresh one: a used handle cannot be trusted with the next attach() or create().
    std::unique_ptr<QSharedMemory> NewHandle() const;
    // Creates a segment of `size` bytes and attaches to it read-write; false with Qt's error.
    [[nodiscard]] bool CreateSegment(int size, CreateError& error);
#ifdef _WIN32
    // The size of the view attached, in whole pages.
    std::size_t MappedBytes() const;
#else
    // After a failed create (Unix): removes what it leaves behind, and an orphan in the key's way,
    // making the segment again after the latter. True when the segment exists now; otherwise
    // false with the whole warning for Reset to give.
    [[nodiscard]] bool AnswerFailedCreate(int size, CreateError error, UnixKeyFile& keyFile,
                                          std::optional<WarningMessage>& warning);
    // Reset's warning for a segment in use in the key's way: with Qt's text, or with which other
    // key's key file shares this one's System V key.
    WarningMessage OtherKeysSegment(const UnixKeyFile& keyFile, const SystemVSegment& segment,
                                    const std::wstring& qtText) const;
    // Whether the segment just made lies at the System V key of `keyFile`; otherwise removes it,
    // and the key file if this Reset made it, and gives the whole warning. Looked at only where
    // the key file's name may change under Qt (see Reset).
    [[nodiscard]] bool IsAtKeyOf(UnixKeyFile& keyFile, int size,
                                 std::optional<WarningMessage>& warning);
#endif
    // Detaches; the caller holds the key's lock. With renewHandle a fresh Qt handle replaces the
    // used one, as every later operation needs; the destructor passes false, so that it allocates
    // nothing.
    [[nodiscard]] bool DetachFromSegment(bool renewHandle);
    // Gives the warning of Attach unless the last one this object gave was the same.
    void ReportAttachProblem(const WarningMessage& message);

    const QString m_key;
    const KeyPlace m_place;
    const KeyHashTrailer m_trailer;
    // Opened by the first Lock. On Unix it knows the object's user too, the effective user at
    // construction, whose files and segments alone are used.
    KeyLockFile m_lockFile;

    // Used by the one thread that uses this object.
    std::unique_ptr<QSharedMemory> m_sharedMemory;  // never null
    std::size_t m_size = 0;                         // the attached segment's size; 0 when detached
    std::wstring m_attachProblem;  // the last warning of Attach since it last attached
#ifndef _WIN32
    // Whether the key file's name stays put (UnixKeyFile::NameStaysPut), judged by the first
    // Reset that opens the key file; until then unknown.
    std::optional<bool> m_keyFileNameStaysPut;
#endif
};

}  // namespace vexa
