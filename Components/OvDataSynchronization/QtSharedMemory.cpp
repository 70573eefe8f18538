// SPDX-License-Identifier: MIT
#include "QtSharedMemory.h"

#include "LibraryWarning.h"
#include "Mutex.h"
#include "MutexLock.h"
#include "OvDataSynchronizationWarnings.h"
#include "SegmentPageHints.h"
#include "SharedMemoryLocker.h"
#ifndef _WIN32
#include "SystemVSegment.h"
#include "UnixKeyFile.h"
#include "UnixOwnership.h"
#endif

#include <QDir>
#include <QFile>

#include <climits>
#include <deque>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdio>
#include <sys/stat.h>
#endif

namespace vexa {

namespace {

using Warnings = OvDataSynchronizationWarnings;

const char kReset[] = "vexa::QtSharedMemory::Reset";

#ifndef _WIN32
// Qt's key file name: its prefix, the key's ASCII letters and the 40 hexadecimal digits of the
// key's SHA-1.
constexpr int kKeyFileNameFrame = 18 + 40;

// The warning for a key whose key file name would be longer than a file name may be, or none.
std::optional<WarningMessage> KeyTooLong(const QString& nativeKey) {
    const int nameLength = nativeKey.size() - nativeKey.lastIndexOf(QLatin1Char('/')) - 1;
    if (nameLength <= NAME_MAX) {
        return std::nullopt;
    }
    return WarningMessage(
        Warnings::kKeyTooLong,
        L"the key has " + std::to_wstring(nameLength - kKeyFileNameFrame) +
            L" ASCII letters (A-Z, a-z), all of which go into the name of its key file; a file "
            L"name holds at most " +
            std::to_wstring(NAME_MAX) + L" bytes, so a key takes at most " +
            std::to_wstring(NAME_MAX - kKeyFileNameFrame) +
            L" ASCII letters (any number of other characters)");
}
#endif

// Why Qt has no temporary directory for its key files, or none when it has one. On Unix Qt's
// path comes out empty when TMPDIR names nothing, and its key file would then go to the root
// directory, where peers that look in TMPDIR or /tmp never meet it; when TMPDIR names a file
// that is not a directory, Qt takes it as given, and no key file could be made under it.
std::optional<WarningMessage> TempDirProblem() {
    const QString tempPath = QDir::tempPath();
    // After Warnings::kTmpdirUnusable, 'TMPDIR is "'.
    const std::wstring tmpdir = QFile::decodeName(qgetenv("TMPDIR")).toStdWString() + L"\", which ";
    const std::wstring noDirectory = L"so there is no temporary directory for the key file";
    if (tempPath.isEmpty()) {
        return WarningMessage(Warnings::kTmpdirUnusable,
                              tmpdir + L"names no directory, " + noDirectory);
    }
#ifndef _WIN32
    struct stat status {};
    if (stat(QFile::encodeName(tempPath).constData(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        return WarningMessage(Warnings::kTmpdirUnusable, tmpdir + L"names " + DescribeFile(status) +
                                                             L", not a directory, " + noDirectory);
    }
#endif
    return std::nullopt;
}

// What Qt's temporary directory is derived from: TMPDIR on Unix; on Windows TMP, TEMP and
// USERPROFILE, which the system consults in that order.
QByteArray TempDirSource() {
#ifdef _WIN32
    return qgetenv("TMP") + '\0' + qgetenv("TEMP") + '\0' + qgetenv("USERPROFILE");
#else
    return qgetenv("TMPDIR");
#endif
}

}  // namespace

struct QtSharedMemory::CreateError {
    QSharedMemory::SharedMemoryError code = QSharedMemory::NoError;
    QString text;
};

// The native key is what QSharedMemory::setKey derives from the key: on Unix the path of Qt's key
// file in Qt's temporary directory, so every process with the same temporary directory meets the
// same segment; on Windows the name of the file mapping. On Unix Qt derives it from a SHA-1 of the
// key and the canonical path of the temporary directory, which costs a readlink() per component
// of that path, and TempDirProblem resolves that path once more. The last few places are kept, by
// key and by what the temporary directory was derived from (TempDirSource), so that a process
// that makes objects of the same key again (a reader with a fresh object per Read) pays once.
// Only places with a temporary directory are kept, so that a directory made later is found. A
// temporary directory reached through a symbolic link that is re-pointed while the process runs
// keeps its first target for the keys kept, and one removed meanwhile makes Qt's create() and the
// lock fail instead.
QtSharedMemory::KeyPlace QtSharedMemory::PlaceOf(const QString& key) {
    struct Entry {
        QString key;
        QByteArray tempDirSource;
        KeyPlace place;
    };
    struct Kept {
        Mutex mutex;
        std::deque<Entry> entries OVDS_GUARDED_BY(mutex);  // latest first
    };
    constexpr std::size_t kKept = 8;
    // Never destroyed: objects may be made while other modules' statics are being destroyed.
    static auto* s_pKept = new Kept();

    const QByteArray tempDirSource = TempDirSource();
    {
        const MutexLock lock(s_pKept->mutex);
        for (const Entry& entry : s_pKept->entries) {
            if (entry.key == key && entry.tempDirSource == tempDirSource) {
                return entry.place;
            }
        }
    }
    QSharedMemory probe;
    probe.setKey(key);
    KeyPlace place{probe.nativeKey(), QByteArray(), TempDirProblem(), std::nullopt};
    if (place.tempDirProblem) {
        return place;
    }
    place.keyFile = QFile::encodeName(place.nativeKey);
#ifndef _WIN32
    place.keyTooLong = KeyTooLong(place.nativeKey);
#endif
    const MutexLock lock(s_pKept->mutex);
    s_pKept->entries.push_front(Entry{key, tempDirSource, place});
    if (s_pKept->entries.size() > kKept) {
        s_pKept->entries.pop_back();
    }
    return place;
}

// A key without a place gets a lock without a file: Lock then holds at once (Reset and Attach say
// why the key has no place), and nothing is made for the key.
QtSharedMemory::QtSharedMemory(const std::wstring& key)
    : m_key(QString::fromStdWString(key)),
      m_place(PlaceOf(m_key)),
      m_trailer(key),
      m_lockFile(!m_place.tempDirProblem && !m_place.keyTooLong ? m_place.nativeKey : QString()),
      m_sharedMemory(NewHandle()) {}

// The lock is held here whenever the object is attached: attaching took it, and its file stays
// open. Should flock fail all the same (the kernel out of lock records), the segment is let go
// anyway, so that this object never keeps it alive.
QtSharedMemory::~QtSharedMemory() {
    if (m_sharedMemory->isAttached()) {
        const SharedMemoryLocker lock(this);
        static_cast<void>(DetachFromSegment(false));
    }
}

std::unique_ptr<QSharedMemory> QtSharedMemory::NewHandle() const {
    auto handle = std::make_unique<QSharedMemory>();
    handle->setNativeKey(m_place.nativeKey);
    return handle;
}

bool QtSharedMemory::Reset(int size) {
    if (m_place.tempDirProblem) {
        OVDS_WARN(kReset, Warnings::kCreateError, *m_place.tempDirProblem);
        return false;
    }
    if (m_place.keyTooLong) {
        OVDS_WARN(kReset, Warnings::kCreateError, *m_place.keyTooLong);
        return false;
    }
    if (!m_lockFile.IsLocked()) {
        return false;
    }
    static_cast<void>(
        Detach());  // its answer is not needed: an object that is not attached has nothing to leave
#ifdef _WIN32
    CreateError error;
    if (!CreateSegment(size, error)) {
        // A segment goes with the last handle on it: one that create() finds has a live holder.
        OVDS_WARN(kReset, Warnings::kCreateError, error.text.toStdWString());
        return false;
    }
    m_size = MappedBytes();
#else
    UnixKeyFile keyFile(m_place.keyFile, m_lockFile.User());
    if (!keyFile.IsOpen()) {
        OVDS_WARN(kReset, Warnings::kCreateError, Warnings::kForeignKeyFile, keyFile.Problem());
        return false;
    }
    std::optional<WarningMessage> warning;
    CreateError error;
    if (!CreateSegment(size, error) && !AnswerFailedCreate(size, error, keyFile, warning)) {
        OVDS_WARN(kReset, *warning);
        return false;
    }
    // Qt keyed the segment by the key file's name once more: where nobody else can change what
    // the name holds, that is the very file opened, and the segment lies at its key; elsewhere
    // the segment is looked for there. The directories are judged once per object: only their
    // owners, this user and root, can change what makes them so.
    if (!m_keyFileNameStaysPut) {
        m_keyFileNameStaysPut = UnixKeyFile::NameStaysPut(m_place.keyFile, m_lockFile.User());
    }
    if (!*m_keyFileNameStaysPut && !IsAtKeyOf(keyFile, size, warning)) {
        OVDS_WARN(kReset, *warning);
        return false;
    }
    m_size = static_cast<std::size_t>(size);  // Qt makes exactly what it is asked for
#endif
    // Only a segment just made, which its creator fills next: an attached one's content may be
    // damaged or foreign, and a reader maps only the pages its checked length names.
    PopulateForWriting(m_sharedMemory->data(), m_size);
    return true;
}

bool QtSharedMemory::CreateSegment(int size, CreateError& error) {
    // Made first, so that a failed create() never leaves its spoiled handle in place.
    auto replacement = NewHandle();
    if (m_sharedMemory->create(size, QSharedMemory::ReadWrite)) {
        return true;
    }
    error = CreateError{m_sharedMemory->error(), m_sharedMemory->errorString()};
    m_sharedMemory = std::move(replacement);
    return false;
}

#ifndef _WIN32
// Under the key's lock, where every creator attaches to its new segment before letting go, a
// segment of this user with nobody attached is an orphan: its holders died, or create() made it
// and could not attach. Nothing here attaches, so a writer that watches its segment for readers
// sees no reader in a failed Write. The key file that this Reset made goes again with a failure,
// as Qt's own would, unless a segment holds its System V key.
bool QtSharedMemory::AnswerFailedCreate(int size, CreateError error, UnixKeyFile& keyFile,
                                        std::optional<WarningMessage>& warning) {
    if (error.code == QSharedMemory::AlreadyExists) {
        const SystemVSegment segment =
            SystemVSegment::AtKey(keyFile.SystemVKey(), m_lockFile.User());
        if (segment.Exists() && !segment.IsThisUsers()) {
            warning.emplace(Warnings::kCreateError, Warnings::kForeignSegment,
                            segment.ForeignOwnerText());
            return false;
        }
        if (!segment.RemoveIfUnused()) {
            warning = OtherKeysSegment(keyFile, segment, error.text.toStdWString());
            return false;
        }
        if (CreateSegment(size, error)) {
            return true;
        }
    }
    // create() makes its segment before it attaches to it: one it could not attach stays behind
    // with nobody attached.
    if (error.code != QSharedMemory::AlreadyExists) {
        SystemVSegment::AtKey(keyFile.SystemVKey(), m_lockFile.User()).RemoveIfUnused();
        keyFile.RemoveIfMade();
    }
    warning.emplace(Warnings::kCreateError, error.text.toStdWString());
    return false;
}

// The segment in the key's way is in use. Usually it is this key's own, with readers still
// attached, and Qt's text says so; the directory is searched for another key file at the same
// System V key (a bounded search, of this user's files only) only where the segment may be
// another key's (UnixKeyFile::CouldBeAnotherKeys).
WarningMessage QtSharedMemory::OtherKeysSegment(const UnixKeyFile& keyFile,
                                                const SystemVSegment& segment,
                                                const std::wstring& qtText) const {
    const QString& path = m_place.nativeKey;
    if (!segment.Exists() || !keyFile.CouldBeAnotherKeys(segment.ChangeTime())) {
        return WarningMessage(Warnings::kCreateError, qtText);
    }
    const QString other =
        SystemVSegment::OtherKeyFileAt(path, keyFile.SystemVKey(), m_lockFile.User());
    if (other.isEmpty()) {
        return WarningMessage(Warnings::kCreateError, qtText);
    }
    return WarningMessage(
        Warnings::kCreateError, Warnings::kSystemVKeyTaken,
        path.toStdWString() + L" and " + other.toStdWString() +
            L" have the same System V key, which keeps only 16 bits of a key file's inode, and the "
            L"other key's segment holds it; delete " +
            path.toStdWString() +
            L" while no process uses this key, so that it is made anew with another inode, or use "
            L"another key or temporary directory");
}

// Qt turned the key file's name into the segment's System V key once more, by its path: had the
// name changed meanwhile (another user's link in a directory where others may replace this
// user's files), the new segment would lie at another key, where no reader of the key looks.
// The segment at the key of the very file opened must be the one just made and attached.
bool QtSharedMemory::IsAtKeyOf(UnixKeyFile& keyFile, int size,
                               std::optional<WarningMessage>& warning) {
    const key_t key = keyFile.SystemVKey();
    if (SystemVSegment::AtKey(key, m_lockFile.User())
            .IsMappedAt(m_sharedMemory->data(), static_cast<std::size_t>(size))) {
        return true;
    }
    // Qt's detach removes the segment it made, nobody else being attached to it yet.
    static_cast<void>(DetachFromSegment(true));
    keyFile.RemoveIfMade();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(key));
    warning.emplace(Warnings::kCreateError, Warnings::kSegmentNotAtKey,
                    m_place.nativeKey.toStdWString() + L" has the System V key " +
                        QString::fromLatin1(hex).toStdWString() +
                        L", and the segment made is not there: the key file's name changed "
                        L"while the segment was made (another user's link, say); it was "
                        L"removed again");
    return false;
}
#endif

std::wstring QtSharedMemory::Key() { return m_key.toStdWString(); }

// Under the key's lock, which the caller holds: on Unix Qt turns the key file into a System V key
// (ftok) and only then looks the segment up, and a detach of this key in between may delete the
// file and free its inode, which another key's new key file and segment can take over; the
// attach would then join that other key's segment. Holding the lock keeps every detach of this
// key, and so the file, out. Windows names segments without files; there the lock only keeps the
// same order of events.
// On Unix it looks first (SystemVSegment): no segment means nothing to attach, and a key file or
// segment of another user is never attached, so neither its content nor its record of who
// attached is touched.
bool QtSharedMemory::Attach(bool readOnly) {
    // Qt makes no native key of the empty key: no segment can be there.
    if (m_place.nativeKey.isEmpty()) {
        return false;
    }
    if (m_place.tempDirProblem) {
        ReportAttachProblem(WarningMessage(Warnings::kNoTempDir, *m_place.tempDirProblem));
        return false;
    }
    if (m_place.keyTooLong) {
        ReportAttachProblem(*m_place.keyTooLong);
        return false;
    }
    if (!m_lockFile.IsLocked() || m_sharedMemory->isAttached()) {
        return false;
    }
#ifndef _WIN32
    const SystemVSegment segment = SystemVSegment::At(m_place.keyFile, m_lockFile.User());
    if (!segment.KeyFileProblem().empty()) {
        ReportAttachProblem(WarningMessage(Warnings::kForeignKeyFile, segment.KeyFileProblem()));
        return false;
    }
    if (!segment.Exists()) {
        return false;
    }
    if (!segment.IsThisUsers()) {
        ReportAttachProblem(WarningMessage(Warnings::kForeignSegment, segment.ForeignOwnerText()));
        return false;
    }
#endif
    if (!m_sharedMemory->attach(readOnly ? QSharedMemory::ReadOnly : QSharedMemory::ReadWrite)) {
        // No segment of the key is the normal answer before a writer has written.
        if (m_sharedMemory->error() != QSharedMemory::NotFound) {
            ReportAttachProblem(WarningMessage(Warnings::kCannotAttach,
                                               m_sharedMemory->errorString().toStdWString()));
        }
        return false;
    }
#ifdef _WIN32
    m_size = MappedBytes();
#else
    // Qt 5 gives a segment's size as an int: its low 32 bits (Qt 6 all of it). The kernel's
    // shm_segsz, from the look above, is the size when the two agree; when they do not, the
    // segment attached is not the one looked at (a program that ignores the lock replaced it
    // meanwhile), and it is let go.
    using QtSize = decltype(m_sharedMemory->size());
    if (static_cast<QtSize>(segment.Bytes()) != m_sharedMemory->size()) {
        static_cast<void>(DetachFromSegment(true));
        return false;
    }
    m_size = segment.Bytes();
#endif
    m_attachProblem.clear();
    return true;
}

// Said once per object: a reader that polls would repeat it at every try.
void QtSharedMemory::ReportAttachProblem(const WarningMessage& message) {
    if (message.Text() != m_attachProblem) {
        m_attachProblem = message.Text();
        OVDS_WARN("vexa::QtSharedMemory::Attach", message);
    }
}

bool QtSharedMemory::Detach() { return m_lockFile.IsLocked() && DetachFromSegment(true); }

bool QtSharedMemory::DetachFromSegment(bool renewHandle) {
    if (!m_sharedMemory->isAttached()) {
        return false;
    }
    const bool detached = m_sharedMemory->detach();
    // Qt's detach can answer false after it has left the segment (when removing the key file
    // fails, say); a handle that created its segment must not be reused either way.
    if (!m_sharedMemory->isAttached()) {
        m_size = 0;
        if (renewHandle) {
            m_sharedMemory = NewHandle();
        }
    }
    return detached;
}

bool QtSharedMemory::IsAttached() { return m_sharedMemory->isAttached(); }

void* QtSharedMemory::Data() {
    return m_sharedMemory->isAttached() ? m_sharedMemory->data() : nullptr;
}

const void* QtSharedMemory::ConstData() {
    return m_sharedMemory->isAttached() ? std::as_const(*m_sharedMemory).data() : nullptr;
}

std::size_t QtSharedMemory::Size() { return m_sharedMemory->isAttached() ? m_size : 0; }

#ifdef _WIN32
// The view's size as the system maps it, whole pages: Qt 5 gives it as an int, which a mapping of
// 2 GiB or more does not fit.
std::size_t QtSharedMemory::MappedBytes() const {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(m_sharedMemory->data(), &region, sizeof region) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(region.RegionSize);
}
#endif

bool QtSharedMemory::Lock() { return m_lockFile.Lock(); }

LockAnswer QtSharedMemory::LockUntil(std::chrono::steady_clock::time_point deadline) {
    return m_lockFile.LockUntil(deadline);
}

bool QtSharedMemory::Unlock() { return m_lockFile.Unlock(); }

const KeyHashTrailer& QtSharedMemory::Trailer() { return m_trailer; }

}  // namespace vexa
