// Who can reach a key's segment and where its files go.
//
// On Unix a segment and its lock are readable and writable by their creator's user only (mode
// 0600), and no Qt semaphore is made (IpcTestDir fails the test for one left behind). Keys holding
// path separators, dots or non-ASCII text make their files (on Unix the key and lock files, on
// Windows the lock file) inside Qt's temporary directory and nowhere else, and each reaches a
// segment of its own.
#include "NdbObjectSharedMemory.h"

#include "IpcTestDir.h"
#include "SegmentTable.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/ipc.h>
#include <sys/stat.h>
#endif

namespace vexa {
namespace {

using support::MakeObject;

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
    EXPECT_EQ(FileMode(nativeKey + ".lock"), 0600u);
}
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
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) {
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

}  // namespace
}  // namespace vexa
