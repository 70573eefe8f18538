// SPDX-License-Identifier: MIT
// NdbObjectSharedMemory within one process: its checks and messages, the segment layout, and
// damaged segments made by a plain QSharedMemory of the same key.
#include "NdbObjectSharedMemory.h"

#include "DbObjectTypeRegistry.h"
#include "IDbObjectArchiveUtils.h"
#include "IpcTestDir.h"
#include "ScopedWarningSink.h"
#include "SegmentMessages.h"
#include "SegmentTable.h"
#include "TagObject.h"
#include "TestObjects.h"
#include "WideText.h"

#include <QSharedMemory>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexa {
namespace {

using support::MakeObject;
using support::ScopedWarningSink;
using support::TagObject;

using test::kAnotherKeysSegment;
using test::kCreateError;
using test::kForeignKeyFile;
using test::kKeyTooLong;
using test::kLengthWrong;
using test::kLoadFailed;
using test::kLockFileUnusable;
using test::kNoTempDir;
using test::kResetFailed;
using test::kStoreFailed;
using test::kTooLarge;
using test::StartsWith;

std::vector<char> Serialise(const IDbObject& object) {
    std::vector<char> bytes;
    std::wstring error;
    EXPECT_TRUE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, &error)) << WideToUtf8(error);
    return bytes;
}

std::vector<char> LittleEndian(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits & 0xff), static_cast<char>((bits >> 8) & 0xff),
            static_cast<char>((bits >> 16) & 0xff), static_cast<char>((bits >> 24) & 0xff)};
}

std::vector<char> Concat(std::vector<char> front, const std::vector<char>& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// A segment of the key as another program would make it: Qt's own key, Qt's own lock.
class PlainSegment {
public:
    PlainSegment(const std::wstring& key, const std::vector<char>& content) {
        m_memory.setKey(QString::fromStdWString(key));
        const int size = static_cast<int>(content.size());
        m_created = m_memory.create(size);
        if (m_created && size > 0) {
            m_memory.lock();
            std::memcpy(m_memory.data(), content.data(), content.size());
            m_memory.unlock();
        }
    }
    bool Created() const { return m_created; }

private:
    QSharedMemory m_memory;
    bool m_created = false;
};

// The segment as a plain QSharedMemory of the key reads it; empty when there is none.
std::vector<char> ReadPlain(const std::wstring& key) {
    QSharedMemory memory;
    memory.setKey(QString::fromStdWString(key));
    if (!memory.attach(QSharedMemory::ReadOnly)) {
        return {};
    }
    const auto* pData = static_cast<const char*>(memory.constData());
    return std::vector<char>(pData, pData + memory.size());
}

// An NdbObject that offers no IDbObject view.
class ViewlessObject : public NdbObject {
public:
    const IDbObject* QueryInterface(const char*) const override { return nullptr; }
};

// An NdbObject of a type the archive services do not know.
class UnregisteredObject : public NdbObject {};

// An NdbObject whose type's codec refuses to store it.
class RefusedObject : public NdbObject {};
const std::string kRefusedTag = "test.Refused";

// An NdbObject whose serialisation is one byte too long for a segment, whose length, content and
// trailer must fit a signed 32-bit size: 2^31 - 16 bytes.
class OversizedObject : public NdbObject {};
const std::string kOversizedTag = "test.Oversized";
constexpr std::size_t kOversizedSerialisation = (std::size_t{1} << 31) - 16;
// An NdbObject whose codec announces one byte more content each time it is asked again: measured
// at one size, it is stored at another, which does not fit the segment made for it.
class GrowingObject : public NdbObject {};
const std::string kGrowingTag = "test.Growing";

// Magic, version, tag length, tag, content length; checksum.
constexpr std::size_t kFormatBytes = 4 + 2 + 1 + 14 + 8 + 8;

class NdbObjectSharedMemoryTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TagObject::Register();
        const DbObjectTypeRegistry::Codec codec = TagObject::Codec();

        DbObjectTypeRegistry::Codec oversized;
        oversized.contentSize = [](const IDbObject&) {
            return kOversizedSerialisation - kFormatBytes;
        };
        // Never called: the size alone refuses the object, before anything of its size exists.
        oversized.store = [](const IDbObject&, std::vector<char>&, std::wstring&) {
            ADD_FAILURE() << "the oversized object was serialised";
            return false;
        };
        oversized.load = codec.load;
        DbObjectTypeRegistry::Register<OversizedObject>(kOversizedTag, oversized);

        DbObjectTypeRegistry::Codec refusing = codec;
        refusing.store = [](const IDbObject&, std::vector<char>&, std::wstring& error) {
            error = L"not this one";
            return false;
        };
        DbObjectTypeRegistry::Register<RefusedObject>(kRefusedTag, refusing);

        DbObjectTypeRegistry::Codec growing = codec;
        growing.contentSize = [asked = std::make_shared<std::size_t>(0)](const IDbObject&) {
            return (*asked)++;
        };
        growing.store = [](const IDbObject&, std::vector<char>& bytes, std::wstring&) {
            bytes.resize(bytes.size() + 1, 'g');
            return true;
        };
        DbObjectTypeRegistry::Register<GrowingObject>(kGrowingTag, growing);
    }
    static void TearDownTestSuite() {
        TagObject::Unregister();
        DbObjectTypeRegistry::Unregister(kOversizedTag);
        DbObjectTypeRegistry::Unregister(kRefusedTag);
        DbObjectTypeRegistry::Unregister(kGrowingTag);
    }

    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"object");
    ScopedWarningSink m_warnings;
};

TEST_F(NdbObjectSharedMemoryTest, ReadBeforeAnyWriteIsEmptyAndSilentThenAttachesLater) {
    NdbObjectSharedMemory reader(m_key);
    EXPECT_FALSE(reader.Read());
    NdbObjectSharedMemory writer(m_key);
    const NdbObject written = MakeObject(1);
    ASSERT_TRUE(writer.Write(&written));
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, written);
    EXPECT_TRUE(m_warnings.Messages().empty());
}

TEST_F(NdbObjectSharedMemoryTest, EveryReadGivesANewCopyAndConsumesNothing) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject written = MakeObject(2);
    ASSERT_TRUE(writer.Write(&written));
    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opFirst = reader.Read();
    const OwnerPtr<NdbObject> opSecond = reader.Read();
    ASSERT_TRUE(opFirst && opSecond);
    EXPECT_NE(opFirst.Get(), opSecond.Get());
    EXPECT_EQ(*opFirst, written);
    EXPECT_EQ(*opSecond, written);
    const OwnerPtr<NdbObject> opOwn = writer.Read();
    ASSERT_TRUE(opOwn);
    EXPECT_EQ(*opOwn, written);
}

TEST_F(NdbObjectSharedMemoryTest, TwoWritesInARowLeaveOnlyTheSecond) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(3);
    const NdbObject second = MakeObject(4);
    ASSERT_TRUE(writer.Write(&first));
    ASSERT_TRUE(writer.Write(&second));
    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, second);
    EXPECT_TRUE(m_warnings.Messages().empty());
}

TEST_F(NdbObjectSharedMemoryTest, ContentGoesWithTheWriterWhenNobodyHasAttached) {
    {
        NdbObjectSharedMemory writer(m_key);
        const NdbObject written = MakeObject(5);
        ASSERT_TRUE(writer.Write(&written));
    }
    NdbObjectSharedMemory reader(m_key);
    EXPECT_FALSE(reader.Read());
    EXPECT_TRUE(m_warnings.Messages().empty());
}

// The reader keeps the old segment alive; the failed writer is detached and reads it too.
TEST_F(NdbObjectSharedMemoryTest, WriteWhileAReaderIsAttachedFailsAndTheOldContentStays) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(6);
    const NdbObject second = MakeObject(7);
    ASSERT_TRUE(writer.Write(&first));
    NdbObjectSharedMemory reader(m_key);
    ASSERT_TRUE(reader.Read());

    EXPECT_FALSE(writer.Write(&second));
    const std::vector<std::wstring> messages = m_warnings.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(StartsWith(messages[0], kCreateError));
    EXPECT_EQ(messages[1], kResetFailed);
    EXPECT_EQ(m_warnings.Warnings()[1].function, "vexa::NdbObjectSharedMemory::Write");

    const OwnerPtr<NdbObject> opReader = reader.Read();
    ASSERT_TRUE(opReader);
    EXPECT_EQ(*opReader, first);
    const OwnerPtr<NdbObject> opWriter = writer.Read();
    ASSERT_TRUE(opWriter);
    EXPECT_EQ(*opWriter, first);
}

struct RefusedWrite {
    const char* name;
    std::function<const NdbObject*()> object;
    std::wstring message;  // the warning starts with it
};

void PrintTo(const RefusedWrite& refused, std::ostream* pStream) { *pStream << refused.name; }

class RefusedWriteTest : public NdbObjectSharedMemoryTest,
                         public testing::WithParamInterface<RefusedWrite> {};

// A refused Write leaves the attachment and the content as they were.
TEST_P(RefusedWriteTest, WarnsOnceAndLeavesTheSegmentAlone) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(8);
    ASSERT_TRUE(writer.Write(&first));

    EXPECT_FALSE(writer.Write(GetParam().object()));
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(StartsWith(warnings[0].message, GetParam().message))
        << WideToUtf8(warnings[0].message);
    EXPECT_EQ(warnings[0].function, "vexa::NdbObjectSharedMemory::Write");
    EXPECT_EQ(warnings[0].file, "Components/OvDataSynchronization/NdbObjectSharedMemory.cpp");

    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, first);
}

const ViewlessObject g_viewless;
const UnregisteredObject g_unregistered;
const RefusedObject g_refused;

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWriteTest,
    testing::Values(
        RefusedWrite{"Null", [] { return static_cast<const NdbObject*>(nullptr); },
                     L"pObject为空。"},
        RefusedWrite{"NoIDbObjectView", [] { return &g_viewless; }, L"只有IDbObject才支持流化\n"},
        RefusedWrite{"NotSerialisable", [] { return &g_unregistered; }, kStoreFailed},
        RefusedWrite{"RefusedByItsCodec", [] { return &g_refused; }, kStoreFailed + L"the codec"}),
    [](const testing::TestParamInfo<RefusedWrite>& info) { return std::string(info.param.name); });

struct SegmentCase {
    const char* name;
    std::function<NdbObject()> object;
};

void PrintTo(const SegmentCase& segmentCase, std::ostream* pStream) {
    *pStream << segmentCase.name;
}

class SegmentBytesTest : public NdbObjectSharedMemoryTest,
                         public testing::WithParamInterface<SegmentCase> {};

// Write serialises straight into the segment: byte for byte what StoreDbObject makes, behind its
// length and before the key's trailer, and Read makes the object again.
TEST_P(SegmentBytesTest, AreTheLittleEndianLengthWhatStoreDbObjectMakesAndTheKeysTrailer) {
    const NdbObject written = GetParam().object();
    NdbObjectSharedMemory writer(m_key);
    ASSERT_TRUE(writer.Write(&written));
    const std::vector<char> bytes = Serialise(written);
    const std::vector<char> expected =
        Concat(Concat(LittleEndian(static_cast<std::int32_t>(bytes.size())), bytes),
               IpcTestDir::TrailerOf(m_key));
    std::vector<char> segment = ReadPlain(m_key);
#ifdef _WIN32
    // Windows maps whole pages; the bytes past the trailer stay zero.
    ASSERT_GE(segment.size(), expected.size());
    EXPECT_EQ(segment.size() % 4096, 0u);
    EXPECT_EQ(std::count(segment.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                         segment.end(), 0),
              static_cast<std::ptrdiff_t>(segment.size() - expected.size()));
    segment.resize(expected.size());
#endif
    EXPECT_EQ(segment, expected);

    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, written);
    EXPECT_TRUE(m_warnings.Messages().empty());
}

NdbObject WithField(const std::wstring& name, NdbValue value) {
    NdbObject object;
    object.SetField(name, std::move(value));
    return object;
}

INSTANTIATE_TEST_SUITE_P(
    Objects, SegmentBytesTest,
    testing::Values(SegmentCase{"NoFields", [] { return NdbObject(); }},
                    SegmentCase{"EveryKind",
                                [] {
                                    NdbObject object = MakeObject(9);
                                    object.SetField(L"empty", std::monostate{});
                                    object.SetField(L"flag", true);
                                    object.SetField(L"real", -2.5);
                                    object.SetField(L"数据", std::wstring(L"长度😀"));
                                    return object;
                                }},
                    SegmentCase{"ManySmallFields",
                                [] {
                                    NdbObject object;
                                    for (int i = 0; i < 3000; ++i) {
                                        object.SetField(L"f" + std::to_wstring(i), std::int64_t{i});
                                    }
                                    return object;
                                }},
                    SegmentCase{"LargeText",
                                [] { return WithField(L"t", std::wstring(300000, L'字')); }},
                    SegmentCase{"LargeBlob",
                                [] {
                                    std::vector<char> blob(3 << 20);
                                    for (std::size_t i = 0; i < blob.size(); ++i) {
                                        blob[i] = static_cast<char>(i * 131 + 7);
                                    }
                                    return WithField(L"blob", std::move(blob));
                                }}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST_F(NdbObjectSharedMemoryTest, AnotherDatabaseTypeReadsAsEmptyWithoutAWarning) {
    const std::vector<char> bytes = Serialise(TagObject());
    PlainSegment segment(m_key,
                         Concat(LittleEndian(static_cast<std::int32_t>(bytes.size())), bytes));
    ASSERT_TRUE(segment.Created());
    NdbObjectSharedMemory reader(m_key);
    EXPECT_FALSE(reader.Read());
    EXPECT_TRUE(m_warnings.Messages().empty());
}

struct DamagedSegment {
    const char* name;
    std::function<std::vector<char>()> content;
    std::wstring message;  // the one warning starts with it
};

void PrintTo(const DamagedSegment& damaged, std::ostream* pStream) { *pStream << damaged.name; }

class DamagedSegmentTest : public NdbObjectSharedMemoryTest,
                           public testing::WithParamInterface<DamagedSegment> {};

TEST_P(DamagedSegmentTest, GivesOneWarningAndAnEmptyPointer) {
    PlainSegment segment(m_key, GetParam().content());
    ASSERT_TRUE(segment.Created());
    NdbObjectSharedMemory reader(m_key);
    EXPECT_FALSE(reader.Read());
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(StartsWith(warnings[0].message, GetParam().message))
        << WideToUtf8(warnings[0].message);
    EXPECT_EQ(warnings[0].function, "vexa::NdbObjectSharedMemory::Read");
    if (GetParam().message == kLoadFailed) {
        EXPECT_GT(warnings[0].message.size(), kLoadFailed.size()) << "no reason given";
    }
}

std::vector<char> Genuine() { return Serialise(MakeObject(10)); }

// A genuine length and object, as a plain writer makes the segment: N + 4 bytes.
std::vector<char> GenuineSegment() {
    const std::vector<char> bytes = Genuine();
    return Concat(LittleEndian(static_cast<std::int32_t>(bytes.size())), bytes);
}

#ifndef _WIN32
// The processes attached to the one segment that this process made; -1 when it made none.
long long AttachmentsOfSegmentMadeHere() {
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (entry.creatorPid == IpcTestDir::ProcessId()) {
            return entry.attachments;
        }
    }
    return -1;
}
#endif

// What a segment that ends before its length says is refused with. On Unix the segment is exactly
// as long as its content, so the length is refused. Windows maps whole pages, zero past the
// content: the length fits the mapping, and the bytes read, cut short by zeros, are refused.
#ifdef _WIN32
const std::wstring kPastTheContent = kLoadFailed;
#else
const std::wstring kPastTheContent = kLengthWrong;
#endif

std::vector<char> RandomBytes(std::size_t count) {
    std::mt19937 random(20261222);
    std::vector<char> bytes(count);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSegmentTest,
    testing::Values(
        // Only the length: a reader that took 0 for a length would go on to an empty object.
        DamagedSegment{"LengthZero", [] { return LittleEndian(0); }, kLengthWrong},
        DamagedSegment{"LengthZeroBeforeAnObject",
                       [] { return Concat(LittleEndian(0), Genuine()); }, kLengthWrong},
        DamagedSegment{"LengthNegative", [] { return Concat(LittleEndian(-5), Genuine()); },
                       kLengthWrong},
        DamagedSegment{"LengthPastTheSegment",
                       [] {
                           const std::vector<char> bytes = Genuine();
                           return Concat(LittleEndian(static_cast<std::int32_t>(bytes.size() + 1)),
                                         bytes);
                       },
                       kPastTheContent},
        DamagedSegment{"LengthHuge", [] { return Concat(LittleEndian(0x7fffffff), Genuine()); },
                       kLengthWrong},
        DamagedSegment{"ShorterThanALength",
                       [] {
                           return std::vector<char>{1, 0};
                       },
                       kPastTheContent},
        DamagedSegment{"RandomBytes", [] { return Concat(LittleEndian(256), RandomBytes(256)); },
                       kLoadFailed},
        DamagedSegment{"OneByteFlipped",
                       [] {
                           std::vector<char> bytes = Genuine();
                           bytes[bytes.size() / 2] ^= 0x10;
                           return Concat(LittleEndian(static_cast<std::int32_t>(bytes.size())),
                                         bytes);
                       },
                       kLoadFailed},
        DamagedSegment{"CutShort",
                       [] {
                           std::vector<char> bytes = Genuine();
                           bytes.resize(bytes.size() - 9);
                           return Concat(LittleEndian(static_cast<std::int32_t>(bytes.size())),
                                         bytes);
                       },
                       kLoadFailed}),
    [](const testing::TestParamInfo<DamagedSegment>& info) {
        return std::string(info.param.name);
    });

// Linux only: these count a segment's resident pages in /proc/sysvipc/shm.
#ifndef _WIN32
// The bytes of the segment of `size` bytes that process `creator` made which are resident; -1
// when there is no such segment.
long long ResidentBytesOfSegment(long long creator, long long size) {
    for (const support::SegmentEntry& entry : support::ReadSegmentTable()) {
        if (entry.creatorPid == creator && entry.size == size) {
            return entry.residentBytes;
        }
    }
    return -1;
}

// A reader refuses a bad length before it touches the rest of the segment: a large segment whose
// length is damaged costs the reader none of its pages.
TEST_F(NdbObjectSharedMemoryTest, ADamagedLengthCommitsNoPagesOfALargeSegment) {
    constexpr int kSize = (64 << 20) + 4093;  // a size no other segment of the test has
    QSharedMemory plain;
    plain.setKey(QString::fromStdWString(m_key));
    ASSERT_TRUE(plain.create(kSize));
    std::memset(plain.data(), 0, 4);  // length 0; no other page is touched
    NdbObjectSharedMemory reader(m_key);
    EXPECT_FALSE(reader.Read());
    EXPECT_EQ(m_warnings.Messages(), std::vector<std::wstring>{kLengthWrong});
    const long long resident = ResidentBytesOfSegment(IpcTestDir::ProcessId(), kSize);
    ASSERT_GE(resident, 0) << "segment not found in /proc/sysvipc/shm";
    EXPECT_LT(resident, 1 << 20);
}

// A length far short of the segment is read without touching any page past the content: only the
// trailer's 12 bytes after N + 4 are looked at.
TEST_F(NdbObjectSharedMemoryTest, ALengthFarShortOfTheSegmentCommitsNoPagesPastTheContent) {
    constexpr int kSize = (64 << 20) + 4091;  // a size no other segment of the test has
    NdbObject written;
    written.SetField(L"blob", std::vector<char>(1 << 20, 'b'));
    const std::vector<char> bytes = Serialise(written);
    QSharedMemory plain;
    plain.setKey(QString::fromStdWString(m_key));
    ASSERT_TRUE(plain.create(kSize));
    const std::vector<char> content =
        Concat(LittleEndian(static_cast<std::int32_t>(bytes.size())), bytes);
    std::memcpy(plain.data(), content.data(), content.size());

    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, written);
    EXPECT_TRUE(m_warnings.Messages().empty());
    const long long resident = ResidentBytesOfSegment(IpcTestDir::ProcessId(), kSize);
    ASSERT_GE(resident, 0) << "segment not found in /proc/sysvipc/shm";
    EXPECT_LT(resident, static_cast<long long>(content.size()) + (1 << 20));
}

// A segment that another program made larger than 4 GiB, with the System V calls alone, as a plain
// client of the layout does: Qt 5 gives its size in 32 bits, which must not decide what the reader
// takes from it.
struct HugeSegment {
    const char* name;
    // What lies past 2^32 bytes: the segment's size less 2^32, for an object of `objectBytes`.
    std::function<std::size_t(std::size_t objectBytes)> past4GiB;
    bool anotherKeysTrailer;  // after the object; otherwise zeros
    std::wstring refusal;     // the one warning starts with it; empty: read as the object
};

void PrintTo(const HugeSegment& huge, std::ostream* pStream) { *pStream << huge.name; }

class HugeSegmentTest : public NdbObjectSharedMemoryTest,
                        public testing::WithParamInterface<HugeSegment> {};

// None of its pages but the first is touched, so it costs no memory.
TEST_P(HugeSegmentTest, IsJudgedByItsRealSize) {
    const std::vector<char> object = Genuine();
    std::vector<char> content =
        Concat(LittleEndian(static_cast<std::int32_t>(object.size())), object);
    if (GetParam().anotherKeysTrailer) {
        content = Concat(content, IpcTestDir::TrailerOf(L"another"));
    }
    const std::string keyFile = IpcTestDir::NativeKeyOf(m_key);
    const int file = open(keyFile.c_str(), O_CREAT | O_EXCL | O_RDWR, 0640);
    ASSERT_GE(file, 0) << keyFile;
    close(file);
    const std::size_t size = (std::size_t{1} << 32) + GetParam().past4GiB(object.size());
    const int id = shmget(ftok(keyFile.c_str(), 'Q'), size, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0) << std::strerror(errno);
    void* const pSegment = shmat(id, nullptr, 0);
    ASSERT_NE(pSegment, reinterpret_cast<void*>(-1)) << std::strerror(errno);
    std::memcpy(pSegment, content.data(), content.size());
    shmdt(pSegment);
    {
        NdbObjectSharedMemory reader(m_key);
        const OwnerPtr<NdbObject> opRead = reader.Read();
        const std::vector<std::wstring> messages = m_warnings.Messages();
        if (GetParam().refusal.empty()) {
            EXPECT_TRUE(opRead && *opRead == MakeObject(10));
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_FALSE(opRead);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(StartsWith(messages[0], GetParam().refusal)) << WideToUtf8(messages[0]);
        }
    }
    shmctl(id, IPC_RMID, nullptr);  // gone already when the reader detached last
    unlink(keyFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeSegmentTest,
    testing::Values(
        // 32 bits of the size end exactly after the object, where another key's trailer follows.
        HugeSegment{"AnotherKeysTrailerPastTheLow32BitsOfTheSize",
                    [](std::size_t objectBytes) { return 4 + objectBytes; }, true,
                    kAnotherKeysSegment},
        // 32 bits of the size hold less than the length.
        HugeSegment{"AnObjectPastTheLow32BitsOfTheSize", [](std::size_t) { return 3; }, false,
                    L""}),
    [](const testing::TestParamInfo<HugeSegment>& info) { return std::string(info.param.name); });
#endif

// A Write whose new segment cannot be filled removes it before it returns: the key is left with no
// segment, which a reader finds silently, and another writer's Write goes through.
TEST_F(NdbObjectSharedMemoryTest, AWriteThatCannotFillItsNewSegmentRemovesIt) {
    NdbObjectSharedMemory writer(m_key);
    const GrowingObject growing;
    EXPECT_FALSE(writer.Write(&growing));
    const std::vector<std::wstring> messages = m_warnings.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(StartsWith(messages[0], kStoreFailed)) << WideToUtf8(messages[0]);

    NdbObjectSharedMemory reader(m_key);
    EXPECT_FALSE(reader.Read());
    NdbObjectSharedMemory other(m_key);
    const NdbObject written = MakeObject(19);
    EXPECT_TRUE(other.Write(&written));
    EXPECT_EQ(m_warnings.Messages().size(), 1u);
}

// N + 4 must fit the segment's signed 32-bit size; the size is known before anything is written.
TEST_F(NdbObjectSharedMemoryTest, AnObjectTooLargeForASegmentIsRefusedBeforeTheSegmentIsTouched) {
    NdbObjectSharedMemory writer(m_key);
    const NdbObject first = MakeObject(15);
    ASSERT_TRUE(writer.Write(&first));
    const OversizedObject oversized;
    EXPECT_FALSE(writer.Write(&oversized));
    EXPECT_EQ(m_warnings.Messages(), std::vector<std::wstring>{kTooLarge});

    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, first);
}

struct Tail {
    const char* name;
    std::function<std::vector<char>(const std::wstring& key)> bytes;
    std::wstring refusal;  // the one warning starts with it; empty: read as the object
};

void PrintTo(const Tail& tail, std::ostream* pStream) { *pStream << tail.name; }

class TailTest : public NdbObjectSharedMemoryTest, public testing::WithParamInterface<Tail> {};

// What follows N + 4 is read past, as a plain QSharedMemory writer may leave anything there,
// unless it is a trailer that names another key.
TEST_P(TailTest, IsReadPastUnlessItNamesAnotherKey) {
    PlainSegment segment(m_key, Concat(GenuineSegment(), GetParam().bytes(m_key)));
    ASSERT_TRUE(segment.Created());
    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opRead = reader.Read();
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
#ifndef _WIN32
    // The reader stays attached to its key's segment, and lets go of another key's at once.
    EXPECT_EQ(AttachmentsOfSegmentMadeHere(), GetParam().refusal == kAnotherKeysSegment ? 1 : 2);
#endif
    if (GetParam().refusal.empty()) {
        ASSERT_TRUE(opRead);
        EXPECT_EQ(*opRead, MakeObject(10));
        EXPECT_TRUE(warnings.empty());
        return;
    }
    EXPECT_FALSE(opRead);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(StartsWith(warnings[0].message, GetParam().refusal))
        << WideToUtf8(warnings[0].message);
    EXPECT_EQ(warnings[0].function, "vexa::NdbObjectSharedMemory::Read");
}

std::vector<char> AnotherKeysTrailer(const std::wstring&) {
    return IpcTestDir::TrailerOf(L"another");
}

// Another key's trailer cut to 8 bytes: on Unix fewer bytes than a trailer, read past; Windows
// fills the page after them with zeros, and they then make a trailer of a key whose hash ends in
// them.
#ifdef _WIN32
const std::wstring kTrailerCutShort = kAnotherKeysSegment;
#else
const std::wstring kTrailerCutShort;
#endif

INSTANTIATE_TEST_SUITE_P(
    Cases, TailTest,
    testing::Values(
        Tail{"Nothing", [](const std::wstring&) { return std::vector<char>(); }, L""},
        Tail{"TheKeysTrailer", IpcTestDir::TrailerOf, L""},
        Tail{"TheKeysTrailerAndZeros",
             [](const std::wstring& key) {
                 return Concat(IpcTestDir::TrailerOf(key), std::vector<char>(100, 0));
             },
             L""},
        Tail{"TheKeysTrailerAndOtherBytes",
             [](const std::wstring& key) {
                 return Concat(IpcTestDir::TrailerOf(key), RandomBytes(100));
             },
             L""},
        Tail{"Zeros", [](const std::wstring&) { return std::vector<char>(100, 0); }, L""},
        Tail{"MoreZerosThanAPageRoundsUp",
             [](const std::wstring&) { return std::vector<char>(8192, 0); }, L""},
        // A plain writer that reuses a larger segment, or rounds its size up, leaves such bytes.
        Tail{"HundredBytesOf0xEE",
             [](const std::wstring&) { return std::vector<char>(100, static_cast<char>(0xEE)); },
             L""},
        Tail{"RandomBytes", [](const std::wstring&) { return RandomBytes(100); }, L""},
        Tail{"AnotherKeysTrailer", AnotherKeysTrailer, kAnotherKeysSegment},
        Tail{"AnotherKeysTrailerAndOtherBytes",
             [](const std::wstring& key) {
                 return Concat(AnotherKeysTrailer(key), RandomBytes(100));
             },
             kAnotherKeysSegment},
        Tail{"AnotherKeysTrailerCutShort",
             [](const std::wstring& key) {
                 std::vector<char> trailer = AnotherKeysTrailer(key);
                 trailer.resize(8);
                 return trailer;
             },
             kTrailerCutShort}),
    [](const testing::TestParamInfo<Tail>& info) { return std::string(info.param.name); });

// A key that has no usable place, as its setUp leaves it (it may point TMPDIR elsewhere while the
// objects are made). A key too long for its key file is a case of LongKeyTest.
struct Placeless {
    const char* name;
    std::function<std::wstring(const std::string& dir)> setUp;  // the key
    // After Reset's prefix, "QSharedMemory create error:", Reset's reason begins with it.
    std::function<std::wstring(const std::string& dir)> resetReason;
    // Attach's one warning, once per object, begins with it; empty: Read says nothing.
    std::function<std::wstring(const std::string& dir)> attachWarning;
    bool makesLockFile;  // besides the refusal, the key's lock file is made; otherwise nothing
};

void PrintTo(const Placeless& placeless, std::ostream* pStream) { *pStream << placeless.name; }

std::vector<std::string> EntriesOf(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path))) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class PlacelessKeyTest : public NdbObjectSharedMemoryTest,
                         public testing::WithParamInterface<Placeless> {};

// Write says why after Reset's documented prefix, then that the reset failed; Read says what it
// found, by what it is, once per object, or nothing where no segment can be; neither makes
// anything but the key's lock file where the key has a place for one.
TEST_P(PlacelessKeyTest, WarnsAsDocumentedAndMakesNothing) {
    const std::wstring key = GetParam().setUp(m_dir.Path());
    const std::string nativeKey = IpcTestDir::NativeKeyOf(key);
    const std::vector<std::string> made = EntriesOf(m_dir.Path());
    {
        NdbObjectSharedMemory writer(key);
        NdbObjectSharedMemory reader(key);
        IpcTestDir::UseAsTemporaryDirectory(m_dir.Path());
        const NdbObject written = MakeObject(17);
        EXPECT_FALSE(writer.Write(&written));
        EXPECT_FALSE(reader.Read());
        EXPECT_FALSE(reader.Read());
    }
    std::vector<std::string> expected = made;
    if (GetParam().makesLockFile) {
        const std::string lockFile = IpcTestDir::LockFileOf(key);
        expected.push_back(lockFile.substr(lockFile.find_last_of("/\\") + 1));
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(EntriesOf(m_dir.Path()), expected) << "made beside the case's own files";
#ifndef _WIN32
    // Where no temporary directory serves, Qt's key file would go to the root directory.
    if (!nativeKey.empty() && nativeKey.rfind(m_dir.Path() + "/", 0) != 0) {
        EXPECT_NE(access(nativeKey.c_str(), F_OK), 0) << nativeKey;
        const std::string lockFile = nativeKey + ".lock." + std::to_string(geteuid());
        EXPECT_NE(access(lockFile.c_str(), F_OK), 0) << lockFile;
    }
#endif
    for (const std::string& name : made) {
        std::filesystem::remove_all(std::filesystem::u8path(m_dir.Path() + "/" + name));
    }

    const std::wstring attachWarning = GetParam().attachWarning(m_dir.Path());
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
    ASSERT_EQ(warnings.size(), attachWarning.empty() ? 2u : 3u);
    EXPECT_EQ(warnings[0].function, "vexa::QtSharedMemory::Reset");
    EXPECT_TRUE(
        StartsWith(warnings[0].message, kCreateError + GetParam().resetReason(m_dir.Path())))
        << WideToUtf8(warnings[0].message);
    EXPECT_EQ(warnings[1].message, kResetFailed);
    if (!attachWarning.empty()) {
        EXPECT_EQ(warnings[2].function, "vexa::QtSharedMemory::Attach");
        EXPECT_TRUE(StartsWith(warnings[2].message, attachWarning))
            << WideToUtf8(warnings[2].message);
    }
}

std::wstring NoText(const std::string&) { return std::wstring(); }

std::vector<Placeless> PlacelessKeys() {
    std::vector<Placeless> cases = {
        // Qt makes no native key of the empty key, so no segment of it can exist: Reset gives
        // Qt's answer (on Unix none), Read nothing.
        Placeless{"EmptyKey", [](const std::string&) { return std::wstring(); }, NoText, NoText,
                  false},
    };
#ifndef _WIN32
    const auto missing = [](const std::string& dir) { return dir + "/missing"; };
    const auto file = [](const std::string& dir) { return dir + "/file"; };
    const auto tmpdir = [](const std::string& path) {
        return L"TMPDIR is \"" + Utf8ToWide(path) + L"\", which names ";
    };
    cases.push_back(Placeless{
        "TemporaryDirectoryMissing",
        [=](const std::string& dir) {
            setenv("TMPDIR", missing(dir).c_str(), 1);
            return IpcTestDir::UniqueKey(L"missing");
        },
        [=](const std::string& dir) { return tmpdir(missing(dir)) + L"no directory"; },
        [=](const std::string& dir) { return kNoTempDir + tmpdir(missing(dir)) + L"no directory"; },
        false});
    cases.push_back(Placeless{
        "TemporaryDirectoryIsARegularFile",
        [=](const std::string& dir) {
            const int made = open(file(dir).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            EXPECT_GE(made, 0) << file(dir);
            close(made);
            setenv("TMPDIR", file(dir).c_str(), 1);
            return IpcTestDir::UniqueKey(L"file");
        },
        [=](const std::string& dir) {
            return tmpdir(file(dir)) + L"a regular file of uid " + std::to_wstring(geteuid());
        },
        [=](const std::string& dir) { return kNoTempDir + tmpdir(file(dir)) + L"a regular file"; },
        false});
    // A directory in the key file's place is no regular file of this user: the key locks, and
    // neither Write nor Read goes on.
    cases.push_back(Placeless{"KeyFileIsADirectory",
                              [](const std::string&) {
                                  std::wstring key = IpcTestDir::UniqueKey(L"directory");
                                  EXPECT_EQ(mkdir(IpcTestDir::NativeKeyOf(key).c_str(), 0700), 0);
                                  return key;
                              },
                              [](const std::string&) { return kForeignKeyFile; },
                              [](const std::string&) { return kForeignKeyFile; }, true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacelessKeyTest, testing::ValuesIn(PlacelessKeys()),
                         [](const testing::TestParamInfo<Placeless>& info) {
                             return std::string(info.param.name);
                         });

// Unix only: directories in the lock files' places, and TMPDIR, which Windows programs do not use.
#ifndef _WIN32
// A lock file that cannot be used (here a directory in its place) leaves the key's segment alone:
// every Write fails and every Read is empty, each with one warning that names the file, and no
// segment or key file is made.
TEST_F(NdbObjectSharedMemoryTest, AnUnusableLockFileRefusesEachWriteAndReadWithOneWarning) {
    const std::string lockPath = IpcTestDir::LockFileOf(m_key);
    ASSERT_EQ(mkdir(lockPath.c_str(), 0700), 0) << lockPath;
    const NdbObject written = MakeObject(16);
    {
        NdbObjectSharedMemory writer(m_key);
        EXPECT_FALSE(writer.Write(&written));
        EXPECT_FALSE(writer.Write(&written));
        NdbObjectSharedMemory reader(m_key);
        EXPECT_FALSE(reader.Read());
        EXPECT_FALSE(reader.Read());
    }
    EXPECT_NE(access(IpcTestDir::NativeKeyOf(m_key).c_str(), F_OK), 0) << "a key file was made";
    rmdir(lockPath.c_str());
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
    ASSERT_EQ(warnings.size(), 4u);
    for (const DebugWarning& warning : warnings) {
        EXPECT_EQ(warning.function, "vexa::QtSharedMemory::Lock");
        EXPECT_TRUE(StartsWith(
            warning.message, kLockFileUnusable + Utf8ToWide(lockPath) + L" is a directory of uid "))
            << WideToUtf8(warning.message);
    }
}

// A temporary directory made after an object of the key found none serves the key's next
// objects: nothing derived without it (a key file in the root directory) is kept for them.
TEST_F(NdbObjectSharedMemoryTest, ATemporaryDirectoryMadeLaterServesTheKeysNextObjects) {
    const std::string later = m_dir.Path() + "/later";
    setenv("TMPDIR", later.c_str(), 1);
    { NdbObjectSharedMemory early(m_key); }
    ASSERT_EQ(mkdir(later.c_str(), 0700), 0) << later;

    const NdbObject written = MakeObject(18);
    {
        NdbObjectSharedMemory writer(m_key);
        EXPECT_TRUE(writer.Write(&written));
        const std::string keyFile = IpcTestDir::NativeKeyOf(m_key);
        EXPECT_EQ(keyFile.rfind(later + "/", 0), 0u) << keyFile;
        EXPECT_EQ(access(keyFile.c_str(), F_OK), 0) << keyFile;
        NdbObjectSharedMemory reader(m_key);
        const OwnerPtr<NdbObject> opRead = reader.Read();
        ASSERT_TRUE(opRead);
        EXPECT_EQ(*opRead, written);
    }
    EXPECT_TRUE(m_warnings.Messages().empty());
    unlink(IpcTestDir::LockFileOf(m_key).c_str());
    setenv("TMPDIR", m_dir.Path().c_str(), 1);
    EXPECT_EQ(rmdir(later.c_str()), 0) << "left in " << later;
}
#endif

}  // namespace
}  // namespace vexa
