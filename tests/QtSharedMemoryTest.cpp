#include "QtSharedMemory.h"

#include "IpcTestDir.h"
#include "WarningRecorder.h"

#include <QSharedMemory>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace vexa {
namespace {

class QtSharedMemoryTest : public testing::Test {
protected:
    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"segment");
    WarningRecorder m_warnings;
};

TEST_F(QtSharedMemoryTest, NewObjectIsDetachedAndKeepsItsKey) {
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(segment.IsAttached());
    EXPECT_EQ(segment.Data(), nullptr);
    EXPECT_EQ(segment.ConstData(), nullptr);
    EXPECT_EQ(segment.Size(), 0);
    EXPECT_EQ(segment.Key(), m_key);
}

TEST_F(QtSharedMemoryTest, AttachFailsWhileNoSegmentExists) {
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(segment.Attach(true));
    EXPECT_FALSE(segment.IsAttached());
    EXPECT_EQ(segment.Data(), nullptr);
}

TEST_F(QtSharedMemoryTest, ResetCreatesASegmentThatOthersAttachTo) {
    QtSharedMemory creator(m_key);
    ASSERT_TRUE(creator.Reset(64));
    EXPECT_TRUE(creator.IsAttached());
    EXPECT_EQ(creator.Size(), 64);
    std::memcpy(creator.Data(), "content", 8);

    QtSharedMemory reader(m_key);
    ASSERT_TRUE(reader.Attach(true));
    EXPECT_EQ(reader.Size(), 64);
    ASSERT_NE(reader.Data(), nullptr);
    EXPECT_EQ(reader.ConstData(), reader.Data());
    EXPECT_STREQ(static_cast<const char*>(reader.ConstData()), "content");
    EXPECT_TRUE(m_warnings.Messages().empty());
}

TEST_F(QtSharedMemoryTest, ResetTwiceInARowSucceedsWithNobodyElseAttached) {
    QtSharedMemory segment(m_key);
    ASSERT_TRUE(segment.Reset(16));
    ASSERT_TRUE(segment.Reset(32));
    EXPECT_EQ(segment.Size(), 32);
    ASSERT_TRUE(segment.Reset(8));
    EXPECT_EQ(segment.Size(), 8);
    EXPECT_TRUE(m_warnings.Messages().empty());
}

TEST_F(QtSharedMemoryTest, ResetFailsWhileAnotherObjectIsAttachedAndCanAttachAfterwards) {
    QtSharedMemory writer(m_key);
    ASSERT_TRUE(writer.Reset(16));
    std::memcpy(writer.Data(), "first", 6);
    QtSharedMemory reader(m_key);
    ASSERT_TRUE(reader.Attach(true));

    EXPECT_FALSE(writer.Reset(32));
    const std::vector<std::wstring> messages = m_warnings.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(L"QSharedMemory create error:", 0), 0u) << messages[0].size();
    EXPECT_GT(messages[0].size(), std::wstring(L"QSharedMemory create error:").size());
    EXPECT_EQ(m_warnings.Warnings()[0].function, "vexa::QtSharedMemory::Reset");
    EXPECT_FALSE(writer.IsAttached());

    // The reader's segment stands, and the writer reaches it again.
    ASSERT_TRUE(writer.Attach(true));
    EXPECT_STREQ(static_cast<const char*>(writer.ConstData()), "first");
    EXPECT_STREQ(static_cast<const char*>(reader.ConstData()), "first");
}

TEST_F(QtSharedMemoryTest, LastDetachDestroysTheSegment) {
    QtSharedMemory creator(m_key);
    ASSERT_TRUE(creator.Reset(16));
    EXPECT_TRUE(creator.Detach());
    EXPECT_FALSE(creator.IsAttached());
    QtSharedMemory reader(m_key);
    EXPECT_FALSE(reader.Attach(true));
    EXPECT_FALSE(creator.Detach());
}

TEST_F(QtSharedMemoryTest, APlainQSharedMemoryWithTheSameKeyReachesTheSegment) {
    QtSharedMemory creator(m_key);
    ASSERT_TRUE(creator.Reset(16));
    std::memcpy(creator.Data(), "shared", 7);
    {
        QSharedMemory plain;
        plain.setKey(QString::fromStdWString(m_key));
        ASSERT_TRUE(plain.attach(QSharedMemory::ReadOnly)) << plain.errorString().toStdString();
        EXPECT_EQ(plain.size(), 16);
        EXPECT_STREQ(static_cast<const char*>(plain.constData()), "shared");
    }
    // The library itself made no Qt semaphore: only Qt's segment key file and our lock file.
    creator.Lock();
    creator.Unlock();
    DIR* pDir = opendir(m_dir.Path().c_str());
    ASSERT_NE(pDir, nullptr);
    while (dirent* pEntry = readdir(pDir)) {
        EXPECT_EQ(std::string(pEntry->d_name).find("qipc_systemsem_"), std::string::npos)
            << pEntry->d_name;
    }
    closedir(pDir);
}

TEST_F(QtSharedMemoryTest, UnlockAnswersFalseWithoutTheLock) {
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(segment.Unlock());
    EXPECT_TRUE(segment.Lock());
    EXPECT_TRUE(segment.Unlock());
    EXPECT_FALSE(segment.Unlock());
}

TEST_F(QtSharedMemoryTest, LockIsAPrivateFileBesideQtsKeyFile) {
    QtSharedMemory segment(m_key);
    ASSERT_TRUE(segment.Lock());
    const std::string lockPath = IpcTestDir::NativeKeyOf(m_key) + ".lock";
    struct stat status {};
    ASSERT_EQ(stat(lockPath.c_str(), &status), 0) << lockPath;
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    segment.Unlock();
}

// The key's native form follows the temporary directory in use when an object is made, also for
// a key that this process used before under another one.
TEST_F(QtSharedMemoryTest, TheSameKeyUnderAnotherTemporaryDirectoryLocksAnotherFile) {
    QtSharedMemory first(m_key);
    ASSERT_TRUE(first.Lock());
    first.Unlock();
    IpcTestDir other;
    QtSharedMemory second(m_key);
    ASSERT_TRUE(second.Lock());
    const std::string otherLock = IpcTestDir::NativeKeyOf(m_key) + ".lock";
    ASSERT_EQ(otherLock.rfind(other.Path() + "/", 0), 0u) << otherLock;
    struct stat status {};
    EXPECT_EQ(stat(otherLock.c_str(), &status), 0) << otherLock;
    second.Unlock();
}

// A lock file that cannot be opened leaves the caller without the lock: it is told, once per try.
TEST_F(QtSharedMemoryTest, ALockFileThatCannotBeOpenedWarnsAndLocksNothing) {
    const std::string lockPath = IpcTestDir::NativeKeyOf(m_key) + ".lock";
    ASSERT_EQ(mkdir(lockPath.c_str(), 0700), 0) << lockPath;  // open() of a directory fails
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(segment.Lock());
    EXPECT_FALSE(segment.Unlock());
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
    rmdir(lockPath.c_str());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].function, "vexa::QtSharedMemory::Lock");
    EXPECT_EQ(warnings[0].message.rfind(L"共享内存锁文件无法打开，未加锁：", 0), 0u);
}

// Objects of one key exclude each other also inside one process, attached or not.
TEST_F(QtSharedMemoryTest, LockExcludesOtherObjectsOfTheKeyInThisProcess) {
    constexpr int kRounds = 2000;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto contend = [&] {
        QtSharedMemory segment(m_key);
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_TRUE(segment.Lock());
            if (inside.fetch_add(1) != 0) {
                ++overlaps;
            }
            std::this_thread::yield();
            inside.fetch_sub(1);
            ASSERT_TRUE(segment.Unlock());
        }
    };
    std::thread first(contend);
    std::thread second(contend);
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(QtSharedMemoryTest, ResetOfAnInvalidSizeWarnsAndFails) {
    QtSharedMemory segment(m_key);
    EXPECT_FALSE(segment.Reset(0));
    ASSERT_EQ(m_warnings.Messages().size(), 1u);
    EXPECT_EQ(m_warnings.Messages()[0].rfind(L"QSharedMemory create error:", 0), 0u);
    EXPECT_FALSE(segment.IsAttached());
    EXPECT_TRUE(segment.Reset(4));
}

}  // namespace
}  // namespace vexa
