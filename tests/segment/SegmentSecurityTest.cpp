// SPDX-License-Identifier: MIT
// Who can reach a key's segment, what a reader takes for its key's object, and where its files go.
//
// On Unix a segment and its lock are readable and writable by their creator's user only (mode
// 0600), and no Qt semaphore is made (IpcTestDir fails the test for one left behind). Keys holding
// path separators, dots or non-ASCII text make their files (on Unix the key and lock files, on
// Windows the lock file) inside Qt's temporary directory and nowhere else, and each reaches a
// segment of its own; keys of many ASCII letters still lock, up to the longest that each system
// takes. On Unix, what another user leaves in a shared temporary directory (a key file, a segment,
// lock files) is never read as the key's object, never removed and never makes a process wait;
// a lock file that is not a regular file of this user is not used; and two keys that meet in one
// System V key are told apart.
#include "NdbObjectSharedMemory.h"

#include "BoundedThread.h"
#include "ForeignLock.h"
#include "IpcTestDir.h"
#include "QtSharedMemory.h"
#include "ScopedWarningSink.h"
#include "SegmentMessages.h"
#include "SegmentTable.h"
#include "TestChild.h"
#include "TestObjects.h"
#include "WideText.h"
#ifndef _WIN32
#include "UnixKeyFile.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexa {
namespace {

using std::chrono::milliseconds;
using support::MakeObject;
using test::ForeignLock;
using test::kPrompt;

using test::Contains;
using test::kAnotherKeysSegment;
using test::kCreateError;
using test::kForeignKeyFile;
using test::kForeignSegment;
using test::kKeyTooLong;
using test::kLockFileUnusable;
using test::kOtherKeysSegment;
using test::kResetFailed;
using test::StartsWith;

std::vector<std::string> EntriesOf(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path))) {
        names.push_back(entry.path().filename().u8string());
    }
    return names;
}

class SegmentSecurityTest : public testing::Test {
protected:
    IpcTestDir m_dir;
};

#ifndef _WIN32
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The permission bits of the System V segment with this key, if one exists.
std::optional<unsigned> SegmentMode(key_t key) {
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (static_cast<key_t>(entry.key) == key) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

unsigned FileMode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

TEST_F(SegmentSecurityTest, SegmentAndLockAreForTheirUserOnly) {
    const std::wstring key = IpcTestDir::UniqueKey(L"modes");
    const std::string nativeKey = IpcTestDir::NativeKeyOf(key);
    NdbObjectSharedMemory writer(key);
    const NdbObject object = MakeObject(1);
    ASSERT_TRUE(writer.Write(&object));

    const key_t systemKey = ftok(nativeKey.c_str(), 'Q');
    ASSERT_NE(systemKey, -1) << "no key file at " << nativeKey;
    EXPECT_EQ(SegmentMode(systemKey), std::optional<unsigned>(0600));
    EXPECT_EQ(FileMode(IpcTestDir::LockFileOf(key)), 0600u);
}

// A directory for a key file, made under `base` (a directory of this user's of mode 01777 in
// the system's temporary directory); its path.
struct KeyFilePlace {
    const char* name;
    std::function<std::string(const std::string& base)> make;
    bool staysPut;   // nobody but this user and root can change what the key file's name holds
    bool needsRoot;  // it gives a directory to another user
};

void PrintTo(const KeyFilePlace& place, std::ostream* pStream) { *pStream << place.name; }

std::string MakeDirectory(const std::string& path, mode_t mode, uid_t owner = geteuid()) {
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    return path;
}

constexpr uid_t kNobody = 65534;

class KeyFilePlaceTest : public testing::TestWithParam<KeyFilePlace> {
protected:
    IpcTestDir m_dir{IpcTestDir::ForEveryUser{}};
};

// Where nobody else can change what the key file's name holds, Qt's second turning of the name
// into a System V key reaches the very file opened, and Reset need not look for its segment at
// that key; elsewhere it looks. Either way a Write goes through to its reader.
TEST_P(KeyFilePlaceTest, StaysPutWhereOnlyThisUserAndRootMayChangeItsName) {
    if (GetParam().needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a directory to another user";
    }
    const std::string base = m_dir.Path() + "/place";
    MakeDirectory(base, 01777);
    const std::string directory = GetParam().make(base);
    const std::string keyFile = directory + "/qipc_sharedmemory_place";
    const int file = open(keyFile.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0640);
    ASSERT_GE(file, 0) << keyFile;
    close(file);
    EXPECT_EQ(UnixKeyFile::NameStaysPut(QByteArray::fromStdString(keyFile), geteuid()),
              GetParam().staysPut);
    unlink(keyFile.c_str());

    IpcTestDir::UseAsTemporaryDirectory(directory);
    support::ScopedWarningSink warnings;
    const std::wstring key = IpcTestDir::UniqueKey(L"place");
    {
        NdbObjectSharedMemory writer(key);
        const NdbObject written = MakeObject(1);
        ASSERT_TRUE(writer.Write(&written));
        NdbObjectSharedMemory reader(key);
        const OwnerPtr<NdbObject> opRead = reader.Read();
        ASSERT_TRUE(opRead);
        EXPECT_EQ(*opRead, written);
    }
    EXPECT_TRUE(warnings.Messages().empty());
    IpcTestDir::UseAsTemporaryDirectory(m_dir.Path());
    std::filesystem::remove_all(std::filesystem::u8path(base));
}

INSTANTIATE_TEST_SUITE_P(
    Places, KeyFilePlaceTest,
    testing::Values(
        KeyFilePlace{"PrivateDirectory",
                     [](const std::string& base) { return MakeDirectory(base + "/own", 0700); },
                     true, false},
        KeyFilePlace{"StickyDirectoryEveryoneMayWrite",
                     [](const std::string& base) { return base; }, true, false},
        KeyFilePlace{"DirectoryEveryoneMayWrite",
                     [](const std::string& base) { return MakeDirectory(base + "/open", 0777); },
                     false, false},
        KeyFilePlace{"DirectoryItsGroupMayWrite",
                     [](const std::string& base) { return MakeDirectory(base + "/group", 0770); },
                     false, false},
        // Another user may rename the private directory away, and put one of theirs there.
        KeyFilePlace{"PrivateDirectoryInOneEveryoneMayWrite",
                     [](const std::string& base) {
                         return MakeDirectory(MakeDirectory(base + "/open", 0777) + "/own", 0700);
                     },
                     false, false},
        KeyFilePlace{"PathThroughASymbolicLink",
                     [](const std::string& base) {
                         const std::string own = MakeDirectory(base + "/own", 0700);
                         EXPECT_EQ(symlink(own.c_str(), (base + "/link").c_str()), 0);
                         return base + "/link";
                     },
                     false, false},
        KeyFilePlace{
            "StickyDirectoryOfAnotherUser",
            [](const std::string& base) { return MakeDirectory(base + "/theirs", 01777, kNobody); },
            false, true}),
    [](const testing::TestParamInfo<KeyFilePlace>& info) { return std::string(info.param.name); });
#endif

// The keys are used under a temporary directory one level below the test's own, so that any file
// made outside Qt's temporary directory shows up in a directory that nothing else writes to.
class HostileKeyTest : public SegmentSecurityTest {
protected:
    HostileKeyTest() : m_inner(m_dir.Path() + "/inner") {
        std::filesystem::create_directory(std::filesystem::u8path(m_inner));
        IpcTestDir::UseAsTemporaryDirectory(m_inner);
    }
    ~HostileKeyTest() override {
        IpcTestDir::UseAsTemporaryDirectory(m_dir.Path());
        for (const std::string& name : EntriesOf(m_inner)) {
            if (name.find(".lock") == std::string::npos) {
                ADD_FAILURE() << "left behind: " << name;
            }
        }
        std::filesystem::remove_all(std::filesystem::u8path(m_inner));
    }

    const std::string m_inner;
};

TEST_F(HostileKeyTest, KeysWithSeparatorsDotsAndNonAsciiStayInsideAndApart) {
    const std::wstring unique = IpcTestDir::UniqueKey(L"");
    const std::vector<std::wstring> keys = {
        unique + L"../../escape", unique + L"a/b/c",   unique + L"/absolute",
        unique + L"..",           unique + L"dir\\x",  unique + L"共享内存",
        unique + L"ключ",         unique + L"😀 émoji", unique + L"ab",
    };
    std::set<std::string> nativeKeys;
    for (const std::wstring& key : keys) {
        const std::string nativeKey = IpcTestDir::NativeKeyOf(key);
#ifdef _WIN32
        // A name of the session's namespace, not a path.
        EXPECT_EQ(nativeKey.find_first_of("/\\"), std::string::npos)
            << WideToUtf8(key) << " -> " << nativeKey;
#else
        EXPECT_EQ(DirectoryOf(nativeKey), m_inner) << WideToUtf8(key) << " -> " << nativeKey;
#endif
        nativeKeys.insert(nativeKey);
    }
    EXPECT_EQ(nativeKeys.size(), keys.size()) << "two keys share a key file";

    std::vector<std::unique_ptr<NdbObjectSharedMemory>> writers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        writers.push_back(std::make_unique<NdbObjectSharedMemory>(keys[i]));
        const NdbObject object = MakeObject(static_cast<std::int64_t>(i));
        EXPECT_TRUE(writers.back()->Write(&object)) << WideToUtf8(keys[i]);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        NdbObjectSharedMemory reader(keys[i]);
        const OwnerPtr<NdbObject> opObject = reader.Read();
        ASSERT_TRUE(opObject) << WideToUtf8(keys[i]);
        EXPECT_TRUE(*opObject == MakeObject(static_cast<std::int64_t>(i))) << WideToUtf8(keys[i]);
    }
    EXPECT_EQ(EntriesOf(m_dir.Path()), std::vector<std::string>{"inner"});
    for (const std::string& name : EntriesOf(m_inner)) {
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.rfind("qipc_sharedmemory_", 0), 0u) << name;
    }
}

// The ASCII letters of `key`, which Qt's names of the key keep.
std::size_t LettersOf(const std::wstring& key) {
    return static_cast<std::size_t>(std::count_if(key.begin(), key.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    }));
}

// Where the library locks `key`: the lock file, or, where its name would not fit a file name
// (255 characters, and on Windows a path of 259), the same without the key's letters.
std::string ExpectedLockFile(const std::wstring& key) {
    std::string full = IpcTestDir::LockFileOf(key);
    const std::size_t slash = full.find_last_of("/\\");
    bool fits = full.size() - slash - 1 <= 255;
#ifdef _WIN32
    fits = fits && full.size() <= 259;
#endif
    if (fits) {
        return full;
    }
    const std::string nativeKey = IpcTestDir::NativeKeyOf(key);
    return full.substr(0, slash + 1) + "qipc_sharedmemory_" +
           nativeKey.substr(nativeKey.size() - 40) + full.substr(full.rfind(".lock"));
}

struct LongKey {
    const char* name;
    std::size_t letters;
    bool taken;  // false: longer than the system takes
};

void PrintTo(const LongKey& longKey, std::ostream* pStream) { *pStream << longKey.name; }

class LongKeyTest : public SegmentSecurityTest, public testing::WithParamInterface<LongKey> {
protected:
    // A unique key of exactly the case's number of ASCII letters.
    static std::wstring KeyOfLetters(std::size_t letters) {
        const std::wstring unique = IpcTestDir::UniqueKey(L"");
        return unique + std::wstring(letters - LettersOf(unique), L'k');
    }

    support::ScopedWarningSink m_warnings;
};

// A key too long for its lock file's name still locks, by the name without its letters; on
// Unix a key too long for Qt's key file is refused with a warning that names the limit.
TEST_P(LongKeyTest, LocksOrIsRefusedWithTheLimit) {
    const std::wstring key = KeyOfLetters(GetParam().letters);
    const NdbObject written = MakeObject(3);
    NdbObjectSharedMemory writer(key);
    NdbObjectSharedMemory reader(key);
    if (!GetParam().taken) {
        EXPECT_FALSE(writer.Write(&written));
        EXPECT_FALSE(reader.Read());
        EXPECT_FALSE(reader.Read());
        const std::vector<std::wstring> messages = m_warnings.Messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_TRUE(StartsWith(messages[0], kCreateError + kKeyTooLong)) << WideToUtf8(messages[0]);
        EXPECT_TRUE(Contains(messages[0], L"at most 197 ASCII letters")) << WideToUtf8(messages[0]);
        EXPECT_EQ(messages[1], kResetFailed);
        EXPECT_EQ(kCreateError + messages[2], messages[0]);
        EXPECT_EQ(EntriesOf(m_dir.Path()), std::vector<std::string>()) << "made for the key";
        return;
    }
    ASSERT_TRUE(writer.Write(&written));
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, written);
    EXPECT_TRUE(m_warnings.Messages().empty());

    const std::string lockFile = ExpectedLockFile(key);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::u8path(lockFile))) << lockFile;
    QtSharedMemory holder(key);
    ASSERT_TRUE(holder.Lock());
    ForeignLock foreign(lockFile);
    EXPECT_FALSE(foreign.TryLock()) << "the key is not locked through " << lockFile;
    EXPECT_TRUE(holder.Unlock());
}

#ifdef _WIN32
// The lock file's path holds at most 259 characters: with Wine's temporary directory a key of a
// hundred letters is named in full, and one of 250 letters by the hash alone. Windows keeps the
// key's letters in the file mapping's name, which takes many more.
INSTANTIATE_TEST_SUITE_P(Keys, LongKeyTest,
                         testing::Values(LongKey{"LockFileNamedInFull", 100, true},
                                         LongKey{"LockFileNamedByTheHash", 250, true},
                                         LongKey{"ThousandsOfLetters", 5000, true}),
                         [](const testing::TestParamInfo<LongKey>& info) {
                             return std::string(info.param.name);
                         });
#else
// Qt's key file name (255 bytes at most) holds 18 + letters + 40 characters; the lock file's
// name adds ".lock." and the uid, of up to 10 digits.
INSTANTIATE_TEST_SUITE_P(Keys, LongKeyTest,
                         testing::Values(LongKey{"LockFileNamedInFull", 181, true},
                                         LongKey{"LockFileNamedByTheHash", 197, true},
                                         LongKey{"TooLongForTheKeyFile", 198, false}),
                         [](const testing::TestParamInfo<LongKey>& info) {
                             return std::string(info.param.name);
                         });
#endif

#ifndef _WIN32
// Writes MakeObject(seq) under `key` (`writes` times, through one object) and reads it back
// through another, on a thread of its own: a lock file that made either wait fails the test
// instead of hanging it.
void ExpectExchanged(const std::wstring& key, std::int64_t seq, int writes = 1) {
    const NdbObject written = MakeObject(seq);
    test::RunBounded([&] {
        NdbObjectSharedMemory writer(key);
        for (int i = 0; i < writes; ++i) {
            ASSERT_TRUE(writer.Write(&written));
        }
        NdbObjectSharedMemory reader(key);
        const OwnerPtr<NdbObject> opRead = reader.Read();
        ASSERT_TRUE(opRead);
        EXPECT_EQ(*opRead, written);
    });
}

// What a lock file's name may hold instead of a regular file of this user.
struct UnusableLockFile {
    const char* name;
    // Puts it at `path`; `elsewhere` is a path in the test's directory that nothing uses.
    std::function<bool(const std::string& path, const std::string& elsewhere)> make;
};

void PrintTo(const UnusableLockFile& unusable, std::ostream* pStream) { *pStream << unusable.name; }

class UnusableLockFileTest : public SegmentSecurityTest,
                             public testing::WithParamInterface<UnusableLockFile> {
protected:
    ~UnusableLockFileTest() override {
        EXPECT_NE(access(m_elsewhere.c_str(), F_OK), 0) << "made: " << m_elsewhere;
        std::filesystem::remove(std::filesystem::u8path(m_elsewhere + "-target"));
    }

    const std::wstring m_key = IpcTestDir::UniqueKey(L"lock-file");
    const std::string m_elsewhere = m_dir.Path() + "/elsewhere";
    support::ScopedWarningSink m_warnings;
};

// Opening a lock file neither follows a link nor waits (a FIFO would block for ever). Whatever
// the name "<key file>.lock" holds, this user's own name serves, without a warning, for every
// object of the key.
TEST_P(UnusableLockFileTest, UnderTheSharedNameIsPassedOver) {
    const std::string sharedPath = IpcTestDir::SharedLockFileOf(m_key);
    ASSERT_TRUE(GetParam().make(sharedPath, m_elsewhere)) << sharedPath;
    ExpectExchanged(m_key, 4);
    EXPECT_TRUE(m_warnings.Messages().empty());

    const std::string ownPath = IpcTestDir::LockFileOf(m_key);
    struct stat status {};
    ASSERT_EQ(lstat(ownPath.c_str(), &status), 0) << ownPath;
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    {
        QtSharedMemory holder(m_key);
        ASSERT_TRUE(holder.Lock());
        ForeignLock foreign(ownPath);
        EXPECT_FALSE(foreign.TryLock()) << "the key is not locked through " << ownPath;
        EXPECT_TRUE(holder.Unlock());
    }
    std::filesystem::remove(std::filesystem::u8path(sharedPath));
}

// Under this user's own name it leaves the key alone: Write fails and Read is empty, each with one
// warning that names the file and what it is, and neither waits.
TEST_P(UnusableLockFileTest, UnderThisUsersOwnNameRefusesTheKey) {
    const std::string ownPath = IpcTestDir::LockFileOf(m_key);
    ASSERT_TRUE(GetParam().make(ownPath, m_elsewhere)) << ownPath;
    test::RunBounded([&] {
        const NdbObject written = MakeObject(5);
        NdbObjectSharedMemory writer(m_key);
        EXPECT_FALSE(writer.Write(&written));
        EXPECT_FALSE(NdbObjectSharedMemory(m_key).Read());
    });
    const std::vector<std::wstring> messages = m_warnings.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const std::wstring& message : messages) {
        EXPECT_TRUE(StartsWith(message, kLockFileUnusable + Utf8ToWide(ownPath) + L" is a"))
            << WideToUtf8(message);
    }
    EXPECT_NE(access(IpcTestDir::NativeKeyOf(m_key).c_str(), F_OK), 0) << "a key file was made";
    std::filesystem::remove(std::filesystem::u8path(ownPath));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableLockFileTest,
    testing::Values(
        UnusableLockFile{"Fifo",
                         [](const std::string& path, const std::string&) {
                             return mkfifo(path.c_str(), 0666) == 0;
                         }},
        UnusableLockFile{"Directory",
                         [](const std::string& path, const std::string&) {
                             return mkdir(path.c_str(), 0700) == 0;
                         }},
        // A link to a file that does not exist: opening it as the lock file would make it.
        UnusableLockFile{"DanglingSymbolicLink",
                         [](const std::string& path, const std::string& elsewhere) {
                             return symlink(elsewhere.c_str(), path.c_str()) == 0;
                         }},
        // A link to a file of this user's: locking it would lock another file than the key's.
        UnusableLockFile{"SymbolicLinkToAFile",
                         [](const std::string& path, const std::string& elsewhere) {
                             const std::string target = elsewhere + "-target";
                             const int file = open(target.c_str(), O_CREAT | O_WRONLY, 0600);
                             close(file);
                             return file >= 0 && symlink(target.c_str(), path.c_str()) == 0;
                         }}),
    [](const testing::TestParamInfo<UnusableLockFile>& info) {
        return std::string(info.param.name);
    });

// The segment and key file of the System V key of `keyFile`, if a segment is there.
std::optional<support::SegmentEntry> SegmentAt(const std::string& keyFile) {
    const key_t key = ftok(keyFile.c_str(), 'Q');
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (key != -1 && static_cast<key_t>(entry.key) == key) {
            return entry;
        }
    }
    return std::nullopt;
}

// The name of a case that needs a second user. Without root there is none, and the case is
// skipped: the name says why, so that ctest's own output shows it.
std::string SecondUserCase(const std::string& name) {
    return geteuid() == 0 ? name : name + "_NeedsRootForASecondUser";
}

// Another user, played by a child that drops to nobody (uid 65534) and takes commands (see
// TrustChildRoles.h), in a temporary directory that every user may write to, as /tmp, and reach
// from anywhere. The child is started as root, so it runs this binary wherever it lies.
class SecondUserTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs a second user: run the tests as root, and a child process "
                            "drops to the user nobody";
        }
        m_other = test::StartChild("as-nobody", {WideToUtf8(m_key)});
    }
    void TearDown() override {
        if (m_other) {
            m_other->CloseInput();
            EXPECT_EQ(m_other->WaitForExit(kPrompt), 0) << "the other user's child";
        }
    }

    // The other user's answer to `command`; its warnings before it go to *pWarnings.
    std::string Ask(const std::string& command, std::vector<std::string>* pWarnings = nullptr) {
        EXPECT_TRUE(m_other->Send(command)) << command;
        std::string line;
        while (m_other->ReadLine(line, kPrompt)) {
            if (line.rfind("warning ", 0) != 0) {
                return line;
            }
            if (pWarnings != nullptr) {
                pWarnings->push_back(line.substr(8));
            }
        }
        ADD_FAILURE() << "no answer to " << command;
        return std::string();
    }

    // Two Reads of one object of the key and a Write of another, each refused; the warnings of
    // the test so far.
    std::vector<std::wstring> RefusedReadsAndWrite() {
        NdbObjectSharedMemory reader(m_key);
        EXPECT_FALSE(reader.Read());
        EXPECT_FALSE(reader.Read());
        NdbObjectSharedMemory writer(m_key);
        const NdbObject object = MakeObject(6);
        EXPECT_FALSE(writer.Write(&object));
        return m_warnings.Messages();
    }

    // A key file of this user, as a process that died attached leaves it behind.
    void MakeOwnKeyFile() {
        const int file = open(m_keyFile.c_str(), O_CREAT | O_EXCL | O_RDWR, 0640);
        ASSERT_GE(file, 0) << m_keyFile;
        close(file);
    }

    IpcTestDir m_dir{IpcTestDir::ForEveryUser{}};
    const std::wstring m_key = IpcTestDir::UniqueKey(L"second-user");
    const std::string m_keyFile = IpcTestDir::NativeKeyOf(m_key);
    support::ScopedWarningSink m_warnings;
    std::unique_ptr<support::ChildProcess> m_other;
};

// The cases of one kind each.
class OtherUserTest : public SecondUserTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(SecondUser, OtherUserTest, testing::Values(0),
                         [](const testing::TestParamInfo<int>&) {
                             return SecondUserCase("ChildAsNobody");
                         });

// The other user made the key file and a segment of a valid object and trailer at its key.
TEST_P(OtherUserTest, AnotherUsersKeyFileAndSegmentAreNeitherReadNorRemoved) {
    ASSERT_EQ(Ask("key-file"), "done");
    ASSERT_EQ(Ask("plant 5 644").rfind("planted ", 0), 0u);
    const std::vector<std::wstring> messages = RefusedReadsAndWrite();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(StartsWith(messages[0], kForeignKeyFile)) << WideToUtf8(messages[0]);
    EXPECT_TRUE(Contains(messages[0], L"a regular file of uid 65534")) << WideToUtf8(messages[0]);
    EXPECT_EQ(messages[1], kCreateError + messages[0]);
    EXPECT_EQ(messages[2], kResetFailed);
    EXPECT_TRUE(SegmentAt(m_keyFile)) << "the other user's segment was removed";
}

struct ForeignSegment {
    const char* name;
    const char* handOver;  // a command that changes the segment's owner, or null
    std::wstring owner;    // the segment's owner as the warning names it
};

void PrintTo(const ForeignSegment& foreign, std::ostream* pStream) { *pStream << foreign.name; }

class ForeignSegmentTest : public SecondUserTest,
                           public testing::WithParamInterface<ForeignSegment> {};

// The other user made a segment at the System V key of this user's key file: its owner, or its
// creator when it handed the segment over, is not this user. Read refuses it and Write says whose
// it is, without removing it, although nobody is attached to it.
TEST_P(ForeignSegmentTest, IsNeitherReadNorRemoved) {
    MakeOwnKeyFile();
    ASSERT_EQ(Ask("plant 7 644").rfind("planted ", 0), 0u);
    if (GetParam().handOver != nullptr) {
        ASSERT_EQ(Ask(GetParam().handOver), "done");
    }
    const std::vector<std::wstring> messages = RefusedReadsAndWrite();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(StartsWith(messages[0], kForeignSegment)) << WideToUtf8(messages[0]);
    EXPECT_TRUE(Contains(
        messages[0], L"is owned by " + GetParam().owner + L" and was made by uid 65534 (nobody)"))
        << WideToUtf8(messages[0]);
    EXPECT_EQ(messages[2], kResetFailed);
    EXPECT_TRUE(StartsWith(messages[1], kCreateError + kForeignSegment)) << WideToUtf8(messages[1]);
    const std::optional<support::SegmentEntry> segment = SegmentAt(m_keyFile);
    ASSERT_TRUE(segment) << "the other user's segment was removed";
    EXPECT_EQ(segment->attachments, 0);
    unlink(m_keyFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignSegmentTest,
                         testing::Values(ForeignSegment{"MadeAndOwnedByAnotherUser", nullptr,
                                                        L"uid 65534 (nobody)"},
                                         ForeignSegment{"MadeByAnotherUserHandedToThisOne",
                                                        "give-to 0", L"uid 0 (root)"}),
                         [](const testing::TestParamInfo<ForeignSegment>& info) {
                             return SecondUserCase(info.param.name);
                         });

// Seen from the other side: a reader of another user finds this user's key and is told whose it
// is, rather than nothing, also where it may not even look at the segment (mode 0600).
TEST_P(OtherUserTest, AReaderOfAnotherUserIsToldWhoseTheKeyIs) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject object = MakeObject(9);
    ASSERT_TRUE(writer.Write(&object));
    std::vector<std::string> warnings;
    EXPECT_EQ(Ask("read", &warnings), "empty");
    ASSERT_EQ(warnings.size(), 1u);
    const std::wstring warning = Utf8ToWide(warnings[0]);
    EXPECT_TRUE(StartsWith(warning, kForeignKeyFile)) << warnings[0];
    EXPECT_TRUE(Contains(warning, L"a regular file of uid 0 (root)")) << warnings[0];
}

TEST_P(OtherUserTest, AReaderOfAnotherUserIsToldWhoseASegmentItMayNotReadIs) {
    ASSERT_EQ(Ask("key-file"), "done");
    const int id = shmget(ftok(m_keyFile.c_str(), 'Q'), 64, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    std::vector<std::string> warnings;
    EXPECT_EQ(Ask("read", &warnings), "empty");
    shmctl(id, IPC_RMID, nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    const std::wstring warning = Utf8ToWide(warnings[0]);
    EXPECT_TRUE(StartsWith(warning, kForeignSegment)) << warnings[0];
    EXPECT_TRUE(Contains(warning, L"is owned by uid 0 (root) and was made by uid 0 (root)"))
        << warnings[0];
}

struct ForeignLockFile {
    const char* name;
    const char* command;  // what the other user does with the shared lock file's name
    const char* mode;
    const char* answer;
};

void PrintTo(const ForeignLockFile& foreign, std::ostream* pStream) { *pStream << foreign.name; }

class ForeignLockFileTest : public SecondUserTest,
                            public testing::WithParamInterface<ForeignLockFile> {};

// Another user's file under the name "<key file>.lock" neither makes this user's processes wait
// nor leaves them unlocked: they lock their own name, without a warning.
TEST_P(ForeignLockFileTest, NeitherHoldsUpNorUnlocksThisUser) {
    const std::string sharedPath = IpcTestDir::SharedLockFileOf(m_key);
    ASSERT_EQ(Ask(std::string(GetParam().command) + " " + sharedPath + " " + GetParam().mode),
              GetParam().answer);
    ExpectExchanged(m_key, 10);
    EXPECT_TRUE(m_warnings.Messages().empty());
    struct stat status {};
    const std::string ownPath = IpcTestDir::LockFileOf(m_key);
    ASSERT_EQ(lstat(ownPath.c_str(), &status), 0) << ownPath;
    EXPECT_EQ(status.st_uid, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignLockFileTest,
                         testing::Values(ForeignLockFile{"OpenToAllAndHeld", "hold-lock-file",
                                                         "666", "locked"},
                                         ForeignLockFile{"LeftBehind", "make-file", "600", "done"}),
                         [](const testing::TestParamInfo<ForeignLockFile>& info) {
                             return SecondUserCase(info.param.name);
                         });

// With both names taken by the other user before this one came, the key is not this user's to
// use: each Write fails and each Read is empty, with one warning each that names this user's lock
// file and whose it is; nothing waits, and nothing is made.
TEST_P(OtherUserTest, LockFilesOfAnotherUserUnderBothNamesRefuseEachWriteAndRead) {
    ASSERT_EQ(Ask("make-file " + IpcTestDir::SharedLockFileOf(m_key) + " 666"), "done");
    ASSERT_EQ(Ask("hold-lock-file " + IpcTestDir::LockFileOf(m_key) + " 666"), "locked");
    test::RunBounded([&] {
        const NdbObject written = MakeObject(11);
        NdbObjectSharedMemory writer(m_key);
        EXPECT_FALSE(writer.Write(&written));
        EXPECT_FALSE(writer.Write(&written));
        EXPECT_FALSE(NdbObjectSharedMemory(m_key).Read());
    });
    const std::vector<std::wstring> messages = m_warnings.Messages();
    ASSERT_EQ(messages.size(), 3u);
    for (const std::wstring& message : messages) {
        EXPECT_TRUE(StartsWith(message, kLockFileUnusable +
                                            Utf8ToWide(IpcTestDir::LockFileOf(m_key)) +
                                            L" is a regular file of uid 65534 (nobody)"))
            << WideToUtf8(message);
    }
    EXPECT_NE(access(m_keyFile.c_str(), F_OK), 0) << "a key file was made";
}

// The other user leaves a link, named as a key file, to this user's key file, whose System V key
// it then has. A Write that fails because a reader stays attached says so, and names no file of
// the other user's as a key that holds this one's System V key.
TEST_P(OtherUserTest, AFailedWriteNamesNoFileOfAnotherUserAsAnotherKey) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(1);
    ASSERT_TRUE(writer.Write(&first));
    NdbObjectSharedMemory reader(m_key);
    ASSERT_TRUE(reader.Read());
    const std::string link = m_dir.Path() + "/qipc_sharedmemory_planted";
    ASSERT_EQ(Ask("make-link " + link + " " + m_keyFile), "done");
    const NdbObject second = MakeObject(2);
    EXPECT_FALSE(writer.Write(&second));
    const std::vector<std::wstring> messages = m_warnings.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], kCreateError + L"QSharedMemory::create: already exists");
    EXPECT_EQ(messages[1], kResetFailed);
}

// The races below count what came of a bounded number of operations, each loop also ended by a
// deadline well inside test::kStuckLimit: a slow machine runs fewer of them, never a wrong one.
constexpr std::chrono::seconds kRaceTime{10};

bool RaceGoesOn(std::chrono::steady_clock::time_point end) {
    return std::chrono::steady_clock::now() < end;
}

// What came of a writer's Writes, each object read back at once through a fresh reader.
struct WriteOutcomes {
    int acknowledged = 0;  // Writes that answered true
    int unreached = 0;     // of those, objects that the reader did not get
};

// Up to `writes` Writes through one writer, ended early by kRaceTime.
WriteOutcomes WriteAndReadBack(const std::wstring& key, int writes) {
    WriteOutcomes outcomes;
    NdbObjectSharedMemory writer(key);
    const auto end = std::chrono::steady_clock::now() + kRaceTime;
    for (int i = 0; i < writes && RaceGoesOn(end); ++i) {
        const NdbObject written = MakeObject(i);
        if (!writer.Write(&written)) {
            continue;
        }
        ++outcomes.acknowledged;
        NdbObjectSharedMemory reader(key);
        const OwnerPtr<NdbObject> opRead = reader.Read();
        if (!opRead || !(*opRead == written)) {
            ++outcomes.unreached;
        }
    }
    return outcomes;
}

// fs.protected_symlinks at 0 for the object's life, then as it was: at 1 the kernel refuses to
// follow another user's link in a sticky directory, which hides what following it would do. Left
// as it is where it cannot be set (the race then still runs, against the kernel's refusal).
class SymbolicLinksFollowed {
public:
    SymbolicLinksFollowed() {
        std::ifstream current(kSetting);
        if (current >> m_previous && m_previous != "0") {
            m_changed = static_cast<bool>(std::ofstream(kSetting) << "0");
        }
    }
    ~SymbolicLinksFollowed() {
        if (m_changed) {
            std::ofstream(kSetting) << m_previous;
        }
    }
    SymbolicLinksFollowed(const SymbolicLinksFollowed&) = delete;
    SymbolicLinksFollowed& operator=(const SymbolicLinksFollowed&) = delete;

    // Whether the kernel follows another user's link in a sticky directory now.
    bool Followed() const { return m_changed || m_previous == "0"; }

private:
    static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
    std::string m_previous;
    bool m_changed = false;
};

// The other user makes a symbolic link in the key file's name and removes it again, in a loop,
// while this user writes and then reads each object: a Write that answers true has put its
// object where a reader finds it, whatever the name held while the Write made its key file.
TEST_P(OtherUserTest, ASymbolicLinkRacedIntoTheKeyFilesNameLosesNoAcknowledgedWrite) {
    const SymbolicLinksFollowed followed;
    std::printf("fs.protected_symlinks is %s for this test\n", followed.Followed() ? "0" : "1");
    const std::string target = m_dir.Path() + "/other-users-file";
    ASSERT_EQ(Ask("make-file " + target + " 644"), "done");
    ASSERT_EQ(Ask("toggle-link " + m_keyFile + " " + target), "toggling");
    constexpr int kWrites = 400;
    WriteOutcomes outcomes;
    test::RunBounded([&] { outcomes = WriteAndReadBack(m_key, kWrites); });
    EXPECT_EQ(Ask("stop").rfind("stopped ", 0), 0u);
    std::printf("%d of %d Writes acknowledged\n", outcomes.acknowledged, kWrites);
    EXPECT_EQ(outcomes.unreached, 0)
        << "acknowledged Writes that no reader reached, of " << outcomes.acknowledged;
    EXPECT_GT(outcomes.acknowledged, 0) << "no Write went through between the other user's links";
    unlink(m_keyFile.c_str());
}

// The file of this user's that holds the key's lock while `holder` holds it: the lock file names
// that another handle cannot lock now. Nothing is made.
std::set<std::string> LockedBy(QtSharedMemory& holder, const std::vector<std::string>& names) {
    std::set<std::string> locked;
    if (!holder.Lock()) {
        return {"none"};
    }
    for (const std::string& name : names) {
        const int file = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        if (flock(file, LOCK_EX | LOCK_NB) != 0) {
            locked.insert(name);
        }
        close(file);
    }
    EXPECT_TRUE(holder.Unlock());
    return locked;
}

// The other user makes the shared lock file's name and removes it again, in a loop, while this
// user's objects of a fresh key take the lock for the first time, all at once: every object of
// the key then locks the same file, or they would not exclude each other.
TEST_P(OtherUserTest, AnotherUserMakingAndRemovingALockFileSplitsNoKeysObjects) {
    constexpr int kRounds = 40;
    constexpr int kObjects = 64;
    int split = 0;
    int rounds = 0;
    const auto end = std::chrono::steady_clock::now() + kRaceTime;
    for (; rounds < kRounds && RaceGoesOn(end); ++rounds) {
        const std::wstring key = IpcTestDir::UniqueKey(L"lock-choice");
        ASSERT_EQ(Ask("toggle-file " + IpcTestDir::SharedLockFileOf(key) + " 644"), "toggling");
        std::vector<std::unique_ptr<QtSharedMemory>> objects(kObjects);
        test::RunBounded([&] {
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kObjects; ++i) {
                threads.emplace_back([&, i] {
                    objects[i] = std::make_unique<QtSharedMemory>(key);
                    ++ready;
                    while (ready < kObjects) {
                        std::this_thread::yield();
                    }
                    EXPECT_TRUE(objects[i]->Lock());
                    EXPECT_TRUE(objects[i]->Unlock());
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
        });
        ASSERT_EQ(Ask("stop").rfind("stopped ", 0), 0u);
        const std::vector<std::string> names = {IpcTestDir::SharedLockFileOf(key),
                                                IpcTestDir::LockFileOf(key)};
        std::set<std::set<std::string>> chosen;
        for (const std::unique_ptr<QtSharedMemory>& object : objects) {
            chosen.insert(LockedBy(*object, names));
        }
        if (chosen.size() != 1) {
            ++split;
        }
    }
    EXPECT_EQ(split, 0) << "rounds whose objects locked different files, of " << rounds;
}

// The other user holds both lock file names of the key before this user comes. One writer writes
// in a loop while two readers read with a fresh object each time, each detaching after its Read:
// no Write that answers true leaves its object where no reader finds it.
TEST_P(OtherUserTest, LockFilesOfAnotherUserUnderBothNamesLoseNoAcknowledgedWrite) {
    ASSERT_EQ(Ask("make-file " + IpcTestDir::SharedLockFileOf(m_key) + " 666"), "done");
    ASSERT_EQ(Ask("make-file " + IpcTestDir::LockFileOf(m_key) + " 666"), "done");
    constexpr int kWrites = 180;
    WriteOutcomes outcomes;
    test::RunBounded([&] {
        std::atomic<bool> writing{true};
        const auto read = [&] {
            while (writing) {
                NdbObjectSharedMemory(m_key).Read();
            }
        };
        std::thread firstReader(read);
        std::thread secondReader(read);
        outcomes = WriteAndReadBack(m_key, kWrites);
        writing = false;
        firstReader.join();
        secondReader.join();
    });
    std::printf("%d of %d Writes acknowledged\n", outcomes.acknowledged, kWrites);
    EXPECT_EQ(outcomes.unreached, 0)
        << "acknowledged Writes then lost, of " << outcomes.acknowledged;
    unlink(m_keyFile.c_str());
}

// Two keys whose key files' inodes agree in their low 16 bits meet in one System V key. A child
// makes it happen on a tmpfs of its own (creating and removing files until the inode numbers come
// round), or where it cannot mount one (without root), in a plain directory (the second key file
// a hard link to the first). Write of the second key says that another key holds the slot, Read
// refuses the first key's object and lets go of it at once, and the first key goes on.
TEST_F(SegmentSecurityTest, TwoKeysThatMeetInOneSystemVKeyAreToldApart) {
    const std::string directory = m_dir.Path() + "/meet";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const auto child =
        test::StartChild("collide", {WideToUtf8(IpcTestDir::UniqueKey(L"meet")), directory});
    std::vector<std::string> lines;
    std::string line;
    while (child->ReadLine(line, std::chrono::seconds(60))) {
        lines.push_back(line);
    }
    EXPECT_EQ(child->WaitForExit(kPrompt), 0);
    std::filesystem::remove_all(std::filesystem::u8path(directory));
    ASSERT_GE(lines.size(), 2u);
    std::printf("%s\n", lines[0].c_str());
    ASSERT_EQ(lines[1], "collision made");
    const std::vector<std::string> expected = {
        "warning " + WideToUtf8(kCreateError + kOtherKeysSegment),
        "warning " + WideToUtf8(kResetFailed),
        "orders-write false",
        "same-system-v-key yes",
        "warning " + WideToUtf8(kAnotherKeysSegment),
        "orders-read empty",
        "config-read read 1",
        "config-attachments 1",
    };
    ASSERT_EQ(lines.size(), 2 + expected.size()) << "output:\n" << testing::PrintToString(lines);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[2 + i].rfind(expected[i], 0), 0u)
            << "line " << i + 2 << ": " << lines[2 + i] << "\nexpected: " << expected[i];
    }
}
#endif

}  // namespace
}  // namespace vexa
