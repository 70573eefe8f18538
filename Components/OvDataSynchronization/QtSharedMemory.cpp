#include "QtSharedMemory.h"

#include "LibraryWarning.h"
#include "PageHints.h"

#include <QDir>
#include <QFile>

#include <deque>
#include <mutex>
#include <utility>

namespace vexa {

namespace {

const wchar_t kCreateError[] = L"QSharedMemory create error:";
const wchar_t kNoTempDir[] = L"共享内存的临时目录不可用：";

// On Unix a segment whose holders all died without detaching stays behind, unused, and makes
// every create() of the key fail until it is removed. On Windows a segment goes with the last
// handle on it, so a create() that finds one has met a live holder.
#ifdef _WIN32
constexpr bool kDeadHoldersLeaveSegments = false;
#else
constexpr bool kDeadHoldersLeaveSegments = true;
#endif

// Why Qt has no temporary directory for its key files, or nothing when it has one. On Unix Qt's
// path comes out empty when TMPDIR names no directory, and its key file would then go to the root
// directory, where peers that look in TMPDIR or /tmp never meet it.
std::wstring TempDirProblem() {
    if (!QDir::tempPath().isEmpty()) {
        return std::wstring();
    }
    return L"TMPDIR is \"" + QFile::decodeName(qgetenv("TMPDIR")).toStdWString() +
           L"\", which names no directory, so there is no temporary directory for the key file";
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
    KeyPlace place{probe.nativeKey(), TempDirProblem()};
    if (!place.tempDirProblem.empty()) {
        return place;
    }
    std::lock_guard<std::mutex> lock(*s_pMutex);
    s_pKept->push_front(Entry{key, tempDirSource, place});
    if (s_pKept->size() > kKept) {
        s_pKept->pop_back();
    }
    return place;
}

QtSharedMemory::QtSharedMemory(const std::wstring& key)
    : m_key(QString::fromStdWString(key)),
      m_place(PlaceOf(m_key)),
      m_sharedMemory(NewHandle()),
      m_lockFile(m_place.tempDirProblem.empty() ? m_place.nativeKey : QString()) {}

QtSharedMemory::~QtSharedMemory() { DetachFromSegment(false); }

std::unique_ptr<QSharedMemory> QtSharedMemory::NewHandle() const {
    auto handle = std::make_unique<QSharedMemory>();
    handle->setNativeKey(m_place.nativeKey);
    return handle;
}

bool QtSharedMemory::Reset(int size) {
    if (!m_place.tempDirProblem.empty()) {
        OVDS_WARN("vexa::QtSharedMemory::Reset", kCreateError + m_place.tempDirProblem);
        return false;
    }
    KeyLockFile::LockUnlessHeld lock(m_lockFile);
    Detach();  // its answer is not needed: an object that is not attached has nothing to leave
    std::optional<CreateError> error = CreateSegment(size);
    if (error && error->code == QSharedMemory::AlreadyExists && kDeadHoldersLeaveSegments) {
        RemoveSegmentIfUnused();
        error = CreateSegment(size);
    }
    if (!error) {
        return true;
    }
    OVDS_WARN("vexa::QtSharedMemory::Reset", kCreateError + error->text.toStdWString());
    return false;
}

std::optional<QtSharedMemory::CreateError> QtSharedMemory::CreateSegment(int size) {
    // Made first, so that a failed create() never leaves its spoiled handle in place.
    auto replacement = NewHandle();
    if (m_sharedMemory->create(size, QSharedMemory::ReadWrite)) {
        // Only a segment just made, which its creator fills next: an attached one's content may
        // be damaged or foreign, and a reader maps only the pages its checked length names.
        PopulateForWriting(m_sharedMemory->data(),
                           static_cast<std::size_t>(m_sharedMemory->size()));
        return std::nullopt;
    }
    CreateError error{m_sharedMemory->error(), m_sharedMemory->errorString()};
    m_sharedMemory = std::move(replacement);
    return error;
}

// A segment whose holders all died without detaching (Unix) is removed by attaching and
// detaching once, as the last detach of any segment removes it; a segment that others are
// attached to stays.
void QtSharedMemory::RemoveSegmentIfUnused() {
    if (m_sharedMemory->attach(QSharedMemory::ReadOnly)) {
        DetachFromSegment(true);
    }
}

std::wstring QtSharedMemory::Key() { return m_key.toStdWString(); }

// Under the key's lock: on Unix Qt turns the key file into a System V key (ftok) and only then
// looks the segment up, and a detach of this key in between may delete the file and free its
// inode, which another key's new key file and segment can take over; the attach would then join
// that other key's segment. Holding the lock keeps every detach of this key, and so the file, out.
// Windows names segments without files; there the lock only keeps the same order of events.
bool QtSharedMemory::Attach(bool readOnly) {
    if (!m_place.tempDirProblem.empty()) {
        // Said once per object: a reader that polls would repeat it at every try.
        if (!m_tempDirReported) {
            m_tempDirReported = true;
            OVDS_WARN("vexa::QtSharedMemory::Attach", kNoTempDir + m_place.tempDirProblem);
        }
        return false;
    }
    KeyLockFile::LockUnlessHeld lock(m_lockFile);
    return m_sharedMemory->attach(readOnly ? QSharedMemory::ReadOnly : QSharedMemory::ReadWrite);
}

bool QtSharedMemory::Detach() { return DetachFromSegment(true); }

bool QtSharedMemory::DetachFromSegment(bool renewHandle) {
    if (!m_sharedMemory->isAttached()) {
        return false;
    }
    KeyLockFile::LockUnlessHeld lock(m_lockFile);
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
