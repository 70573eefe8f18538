// IpcTestDir: a private temporary directory for one test's shared-memory keys.
//
// Qt keeps a key file per segment (and per Qt semaphore) in its temporary directory, and the
// library keeps its lock files beside them. While an IpcTestDir lives, TMPDIR names a fresh
// directory, so this test and the children it starts meet only each other. On destruction it
// fails the test if anything but lock files is left (a segment or a Qt semaphore not removed),
// removes those leftovers from the system, deletes the directory and restores TMPDIR.
//
// Make it before any segment object of the test and let it go after them (a fixture member).
// Not thread safe: it changes the environment.
#pragma once

#include <string>

namespace vexa {

class IpcTestDir {
public:
    IpcTestDir();
    ~IpcTestDir();

    IpcTestDir(const IpcTestDir&) = delete;
    IpcTestDir& operator=(const IpcTestDir&) = delete;

    const std::string& Path() const { return m_path; }

    // A key no other test or run uses: it carries this build tree's tag (OVDS_TEST_KEY_TAG, see
    // cmake/TestTemporaryDirectory.cmake), the PID and a random part.
    static std::wstring UniqueKey(const std::wstring& name);

    // Qt's native key for `key` (the path of its key file) as setKey derives it now.
    static std::string NativeKeyOf(const std::wstring& key);

private:
    std::string m_path;
    std::string m_previousTmpDir;
    bool m_hadTmpDir;
};

}  // namespace vexa
