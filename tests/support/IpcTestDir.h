// SPDX-License-Identifier: MIT
// IpcTestDir: a private temporary directory for one test's shared-memory keys.
//
// The library keeps a lock file per key in Qt's temporary directory, and on Unix Qt keeps a key
// file per segment (and per Qt semaphore) there too. While an IpcTestDir lives, the temporary
// directory (TMPDIR; TMP and TEMP on Windows) names a fresh directory, so this test and the
// children it starts meet only each other's files. On destruction it fails the test if anything
// but lock files is left (on Unix, a segment or a Qt semaphore not removed), removes those
// leftovers from the system, deletes the directory and restores the environment. On Windows
// segments have names of their own outside any directory; unique keys keep tests apart there.
//
// Make it before any segment object of the test and let it go after them (a fixture member).
// Not thread safe: it changes the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

class IpcTestDir {
public:
    // Made in Qt's temporary directory of now (the run's own), for this user.
    IpcTestDir();
#ifndef _WIN32
    struct ForEveryUser {};
    // Made in the system's temporary directory, whatever TMPDIR names, with mode 01777 as /tmp,
    // so that another user reaches it and makes files in it wherever the checkout lies (the run's
    // own directory may lie under a folder that only this user can enter: a clone in root's
    // home, say).
    explicit IpcTestDir(ForEveryUser);
#endif
    ~IpcTestDir();

    IpcTestDir(const IpcTestDir&) = delete;
    IpcTestDir& operator=(const IpcTestDir&) = delete;

    // The directory, with '/' separators.
    const std::string& Path() const { return m_path; }

    // Points the temporary directory at `path` until the IpcTestDir goes (or until the next call).
    static void UseAsTemporaryDirectory(const std::string& path);

    // A key no other test or run uses: it carries this build tree's tag (OVDS_TEST_KEY_TAG, see
    // cmake/TestTemporaryDirectory.cmake), the PID and a random part.
    static std::wstring UniqueKey(const std::wstring& name);

    // Qt's native key for `key` as setKey derives it now: on Unix the path of its key file, on
    // Windows the name of its file mapping.
    static std::string NativeKeyOf(const std::wstring& key);

    // The lock file that the library locks for `key`, in the temporary directory of now: on Unix
    // this user's own, "<key file>.lock.<uid>".
    static std::string LockFileOf(const std::wstring& key);
#ifndef _WIN32
    // "<key file>.lock", a name that any user of the directory may make, and which the library
    // leaves alone.
    static std::string SharedLockFileOf(const std::wstring& key);
#endif

    // The 12 bytes that Write leaves after a segment's N + 4: "OVSK" and the XXH3-64 of the
    // key's UTF-8, little-endian.
    static std::vector<char> TrailerOf(const std::wstring& key);

    static std::int64_t ProcessId();

private:
    // Makes the directory in `parent`.
    explicit IpcTestDir(const std::string& parent);

    // The variables that name the temporary directory, and their values before.
    static const std::vector<const char*>& TemporaryDirectoryVariables();

    std::string m_path;
    std::vector<std::optional<std::string>> m_previous;
};

}  // namespace vexa
