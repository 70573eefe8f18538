// KeyLockFile's part common to every platform: whether the lock is held, and the warning.
#include "KeyLockFile.h"

#include "LibraryWarning.h"

#include <utility>

namespace vexa {

namespace {

const wchar_t kLockFileError[] = L"共享内存锁文件无法打开，未加锁：";

}  // namespace

KeyLockFile::KeyLockFile(QString path) : m_path(std::move(path)) {}

bool KeyLockFile::Lock() { return TakeLock(true); }

bool KeyLockFile::TakeLock(bool warnIfUnopenable) {
    if (m_held) {
        return true;
    }
    if (!IsOpen()) {
        if (m_path.isEmpty()) {
            return false;
        }
        QString reason;
        if (!Open(reason)) {
            if (warnIfUnopenable) {
                OVDS_WARN("vexa::QtSharedMemory::Lock",
                          kLockFileError + (m_path + QStringLiteral(": ") + reason).toStdWString());
            }
            return false;
        }
    }
    m_held = LockOpenFile();
    return m_held;
}

bool KeyLockFile::Unlock() {
    if (!m_held) {
        return false;
    }
    UnlockOpenFile();
    m_held = false;
    return true;
}

KeyLockFile::LockUnlessHeld::LockUnlessHeld(KeyLockFile& lockFile)
    : m_lockFile(lockFile), m_lockedHere(!lockFile.m_held && lockFile.TakeLock(false)) {}

KeyLockFile::LockUnlessHeld::~LockUnlessHeld() {
    if (m_lockedHere) {
        m_lockFile.Unlock();
    }
}

}  // namespace vexa
