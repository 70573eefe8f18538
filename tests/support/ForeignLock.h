// SPDX-License-Identifier: MIT
// ForeignLock: a key's lock as another program takes it by the documented contract: flock() on a
// lock file on Unix, LockFileEx on its first byte on Windows. The file is made if need be.
//
// Not thread safe; one test thread uses it.
#pragma once

#include <string>

namespace vexa::test {

class ForeignLock {
public:
    explicit ForeignLock(const std::string& path);
    ~ForeignLock();

    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    // Takes the lock without waiting; false while somebody else holds it.
    [[nodiscard]] bool TryLock();
    void Unlock();

private:
#ifdef _WIN32
    void* m_file;  // a HANDLE
#else
    int m_file;
#endif
};

}  // namespace vexa::test
