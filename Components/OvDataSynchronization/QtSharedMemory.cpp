// SPDX-License-Identifier: MIT
#include "QtSharedMemory.h"

#include "LibraryWarning.h"
#include "SegmentPageHints.h"
#include "SharedMemoryLocker.h"
#ifndef _WIN32
#include "SystemVSegment.h"
#include "UnixOwnership.h"
#endif

#include <QDir>
#include <QFile>

#include <climits>
#include <deque>
#include <mutex>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vexa {

namespace {

const wchar_t kNoTempDir[] = L"共享内存的临时目录不可用：";
const wchar_t kCannotAttach[] = L"共享内存块存在但无法连接：";
#ifndef _WIN32
const wchar_t kKeyTooLong[] = L"共享内存的键过长：";
const wchar_t kForeignKeyFile[] = L"共享内存的键文件不是本用户的普通文件：";
const wchar_t kForeignSegment[] = L"共享内存块属于另一个用户：";
const wchar_t kOtherKeysSegment[] = L"本键的System V键被另一个键的共享内存块占用：";

// Qt's key file name: its prefix, the key's ASCII letters and the 40 hexadecimal digits of the
// key's SHA-1.
constexpr int kKeyFileNameFrame = 18 + 40;

// The warning for a key whose key file name would be longer than a file name may be, or empty.
std::wstring KeyTooLong(const QString& nativeKey) {
    const int nameLength = nativeKey.size() - nativeKey.lastIndexOf(QLatin1Char('/')) - 1;
    if (nameLength <= NAME_MAX) {
        return std::wstring();
    }
    return kKeyTooLong + std::wstring(L"the key has ") +
           std::to_wstring(nameLength - kKeyFileNameFrame) +
           L" ASCII letters (A-Z, a-z), all of which go into the name of its key file; a file "
           L"name holds at most " +
           std::to_wstring(NAME_MAX) + L" bytes, so a key takes at most " +
           std::to_wstring(NAME_MAX - kKeyFileNameFrame) +
           L" ASCII letters (any number of other characters)";
}
#endif

// Every warning of Reset: the prefix that hosts match, then Qt's reason or the library's.
std::wstring ResetWarning(const std::wstring& reason) {
    return L"QSharedMemory create error:" + reason;
}

// Why Qt has no temporary directory for its key files, or nothing when it has one. On Unix Qt's
// path comes out empty when TMPDIR names nothing, and its key file would then go to the root
// directory, where peers that look in TMPDIR or /tmp never meet it; when TMPDIR names a file
// that is not a directory, Qt takes it as given, and no key file could be made under it.
std::wstring TempDirProblem() {
    const QString tempPath = QDir::tempPath();
    const std::wstring tmpdir =
        L"TMPDIR is \"" + QFile::decodeName(qgetenv("TMPDIR")).toStdWString() + L"\", which ";
    const std::wstring noDirectory = L"so there is no temporary directory for the key file";
    if (tempPath.isEmpty()) {
        return tmpdir + L"names no directory, " + noDirectory;
    }
#ifndef _WIN32
    struct stat status {};
    if (stat(QFile::encodeName(tempPath).constData(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        return tmpdir + L"names " + DescribeFile(status) + L", not a directory, " + noDirectory;
    }
#endif
    return std::wstring();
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
    constexpr std::size_t kKept = 8;
    // Never destroyed: objects may be made while other modules' statics are being destroyed.
    static auto* s_pMutex = new std::mutex();
    static auto* s_pKept = new std::deque<Entry>();  // guarded by *s_pMutex; latest first

    const QByteArray tempDirSource = TempDirSource();
    {
        std::lock_guard<std::mutex> lock(*s_pMutex);
        for (const Entry& entry : *s_pKept) {
            if (entry.key == key && entry.tempDirSource == tempDirSource) {
                return entry.place;
            }
        }
    }
    QSharedMemory probe;
    probe.setKey(key);
    KeyPlace place{probe.nativeKey(), TempDirProblem(), std::wstring()};
    if (!place.tempDirProblem.empty()) {
        return place;
    }
#ifndef _WIN32
    place.keyTooLong = KeyTooLong(place.nativeKey);
#endif
    std::lock_guard<std::mutex> lock(*s_pMutex);
    s_pKept->push_front(Entry{key, tempDirSource, place});
    if (s_pKept->size() > kKept) {
        s_pKept->pop_back();
    }
    return place;
}

// A key without a place gets a lock without a file: Lock then fails without a warning (Reset and
// Attach say why), and nothing is made for the key.
QtSharedMemory::QtSharedMemory(const std::wstring& key)
    : m_key(QString::fromStdWString(key)),
      m_place(PlaceOf(m_key)),
      m_sharedMemory(NewHandle()),
      m_lockFile(m_place.tempDirProblem.empty() && m_place.keyTooLong.empty() ? m_place.nativeKey
                                                                              : QString()) {}

QtSharedMemory::~QtSharedMemory() { DetachFromSegment(false); }

std::unique_ptr<QSharedMemory> QtSharedMemory::NewHandle() const {
    auto handle = std::make_unique<QSharedMemory>();
    handle->setNativeKey(m_place.nativeKey);
    return handle;
}

bool QtSharedMemory::Reset(int size) {
    if (!m_place.tempDirProblem.empty()) {
        OVDS_WARN("vexa::QtSharedMemory::Reset", ResetWarning(m_place.tempDirProblem));
        return false;
    }
    if (!m_place.keyTooLong.empty()) {
        OVDS_WARN("vexa::QtSharedMemory::Reset", ResetWarning(m_place.keyTooLong));
        return false;
    }
    SharedMemoryLocker lock(this);
    Detach();  // its answer is not needed: an object that is not attached has nothing to leave
#ifndef _WIN32
    const std::wstring keyFileProblem = SystemVSegment::KeyFileProblem(m_place.nativeKey);
    if (!keyFileProblem.empty()) {
        OVDS_WARN("vexa::QtSharedMemory::Reset", ResetWarning(kForeignKeyFile + keyFileProblem));
        return false;
    }
#endif
    CreateError error;
    if (CreateSegment(size, error)) {
        return true;
    }
#ifdef _WIN32
    // A segment goes with the last handle on it: one that create() finds has a live holder.
    const std::wstring warning = ResetWarning(error.text.toStdWString());
#else
    std::wstring warning;
    if (AnswerFailedCreate(size, error, warning)) {
        return true;
    }
#endif
    OVDS_WARN("vexa::QtSharedMemory::Reset", warning);
    return false;
}

bool QtSharedMemory::CreateSegment(int size, CreateError& error) {
    // Made first, so that a failed create() never leaves its spoiled handle in place.
    auto replacement = NewHandle();
    if (m_sharedMemory->create(size, QSharedMemory::ReadWrite)) {
        // Only a segment just made, which its creator fills next: an attached one's content may
        // be damaged or foreign, and a reader maps only the pages its checked length names.
        PopulateForWriting(m_sharedMemory->data(),
                           static_cast<std::size_t>(m_sharedMemory->size()));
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
// sees no reader in a failed Write.
bool QtSharedMemory::AnswerFailedCreate(int size, CreateError error, std::wstring& warning) {
    const QString& keyFile = m_place.nativeKey;
    if (error.code == QSharedMemory::AlreadyExists) {
        const SystemVSegment segment = SystemVSegment::At(keyFile);
        if (segment.Exists() && !segment.IsThisUsers()) {
            warning = ResetWarning(kForeignSegment + segment.ForeignOwnerText());
            return false;
        }
        if (!SystemVSegment::RemoveIfUnused(keyFile)) {
            const QString other = SystemVSegment::OtherKeyFileAt(keyFile);
            if (other.isEmpty()) {
                warning = ResetWarning(error.text.toStdWString());
                return false;
            }
            warning = ResetWarning(
                kOtherKeysSegment + keyFile.toStdWString() + L" and " + other.toStdWString() +
                L" have the same System V key, which keeps only 16 bits of a key file's inode, and "
                L"the other key's segment holds it; delete " +
                keyFile.toStdWString() +
                L" while no process uses this key, so that it is made anew with another inode, or "
                L"use another key or temporary directory");
            return false;
        }
        if (CreateSegment(size, error)) {
            return true;
        }
    }
    // create() makes its segment before it attaches to it: one it could not attach stays behind
    // with nobody attached.
    if (error.code != QSharedMemory::AlreadyExists) {
        SystemVSegment::RemoveIfUnused(keyFile);
    }
    warning = ResetWarning(error.text.toStdWString());
    return false;
}
#endif

std::wstring QtSharedMemory::Key() { return m_key.toStdWString(); }

// Under the key's lock: on Unix Qt turns the key file into a System V key (ftok) and only then
// looks the segment up, and a detach of this key in between may delete the file and free its
// inode, which another key's new key file and segment can take over; the attach would then join
// that other key's segment. Holding the lock keeps every detach of this key, and so the file, out.
// Windows names segments without files; there the lock only keeps the same order of events.
// On Unix it looks first (SystemVSegment): no segment means nothing to attach, and a key file or
// segment of another user is never attached, so neither its content nor its record of who
// attached is touched.
bool QtSharedMemory::Attach(bool readOnly) {
    // Qt makes no native key of the empty key: no segment can be there.
    if (m_place.nativeKey.isEmpty()) {
        return false;
    }
    if (!m_place.tempDirProblem.empty()) {
        ReportAttachProblem(kNoTempDir + m_place.tempDirProblem);
        return false;
    }
    if (!m_place.keyTooLong.empty()) {
        ReportAttachProblem(m_place.keyTooLong);
        return false;
    }
    SharedMemoryLocker lock(this);
#ifndef _WIN32
    const SystemVSegment segment = SystemVSegment::At(m_place.nativeKey);
    if (!segment.KeyFileProblem().empty()) {
        ReportAttachProblem(kForeignKeyFile + segment.KeyFileProblem());
        return false;
    }
    if (!segment.Exists()) {
        return false;
    }
    if (!segment.IsThisUsers()) {
        ReportAttachProblem(kForeignSegment + segment.ForeignOwnerText());
        return false;
    }
#endif
    if (!m_sharedMemory->attach(readOnly ? QSharedMemory::ReadOnly : QSharedMemory::ReadWrite)) {
        // No segment of the key is the normal answer before a writer has written.
        if (m_sharedMemory->error() != QSharedMemory::NotFound) {
            ReportAttachProblem(kCannotAttach + m_sharedMemory->errorString().toStdWString());
        }
        return false;
    }
    m_attachProblem.clear();
    return true;
}

// Said once per object: a reader that polls would repeat it at every try.
void QtSharedMemory::ReportAttachProblem(const std::wstring& message) {
    if (message != m_attachProblem) {
        m_attachProblem = message;
        OVDS_WARN("vexa::QtSharedMemory::Attach", message);
    }
}

bool QtSharedMemory::Detach() { return DetachFromSegment(true); }

bool QtSharedMemory::DetachFromSegment(bool renewHandle) {
    if (!m_sharedMemory->isAttached()) {
        return false;
    }
    SharedMemoryLocker lock(this);
    const bool detached = m_sharedMemory->detach();
    // Qt's detach can answer false after it has left the segment (when removing the key file
    // fails, say); a handle that created its segment must not be reused either way.
    if (renewHandle && !m_sharedMemory->isAttached()) {
        m_sharedMemory = NewHandle();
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

int QtSharedMemory::Size() { return static_cast<int>(m_sharedMemory->size()); }

bool QtSharedMemory::Lock() { return m_lockFile.Lock(); }

bool QtSharedMemory::Unlock() { return m_lockFile.Unlock(); }

}  // namespace vexa
