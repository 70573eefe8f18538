// SPDX-License-Identifier: MIT
// Huge pages for big objects (Linux): a Write asks for huge pages for its new segment exactly
// where the segment is 2 MiB or more and the system gives shared memory huge pages on request,
// and a Read asks for them for the big byte run of the object it makes. What is checked is the
// request (the kernel's "hg" flag of the mapping in /proc/self/smaps), not whether the kernel
// found free huge pages, which depends on the machine and not on the library. The tests hold
// with every setting of shmem_enabled.
#include "NdbObjectSharedMemory.h"

#include "IpcTestDir.h"
#include "NdbObject.h"
#include "ScopedWarningSink.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#ifdef __linux__

namespace vexa {
namespace {

const char kThpFolder[] = "/sys/kernel/mm/transparent_hugepage";

// One mapping of this process as /proc/self/smaps lists it.
struct Mapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string path;
    std::string flags;  // the VmFlags line's two-letter flags, each followed by a space
};

std::vector<Mapping> OwnMappings() {
    std::ifstream smaps("/proc/self/smaps");
    std::vector<Mapping> mappings;
    std::string line;
    while (std::getline(smaps, line)) {
        if (line.rfind("VmFlags:", 0) == 0) {
            if (!mappings.empty()) {
                mappings.back().flags = line.substr(8) + " ";
            }
            continue;
        }
        // A mapping's first line: "begin-end perms offset device inode [path]".
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        if (!(fields >> range >> perms >> offset >> device >> inode) ||
            range.find('-') == std::string::npos || perms.size() != 4) {
            continue;
        }
        Mapping mapping;
        mapping.begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        mapping.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        std::getline(fields >> std::ws, mapping.path);
        mappings.push_back(mapping);
    }
    return mappings;
}

bool AskedForHugePages(const Mapping& mapping) {
    return mapping.flags.find(" hg ") != std::string::npos;
}

// The choice in brackets in the THP setting `name` of this machine; empty without one.
std::string ThpSetting(const char* name) {
    std::ifstream file(std::string(kThpFolder) + "/" + name);
    std::string text;
    std::getline(file, text);
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : text.substr(open + 1, close - open - 1);
}

// The settings under which the kernel gives shared memory huge pages on request.
bool SharedMemoryGivesHugePages() {
    const std::string chosen = ThpSetting("shmem_enabled");
    return chosen == "advise" || chosen == "within_size" || chosen == "always";
}

NdbObject BlobObject(std::size_t size) {
    NdbObject object;
    object.SetField(L"blob", std::vector<char>(size, 'h'));
    return object;
}

class HugePagesTest : public testing::Test {
protected:
    void SetUp() override {
        if (ThpSetting("enabled").empty()) {
            GTEST_SKIP() << "this kernel offers no transparent huge pages (no " << kThpFolder
                         << ")";
        }
    }

    IpcTestDir m_dir;
    const std::wstring m_key = IpcTestDir::UniqueKey(L"huge");
    support::ScopedWarningSink m_warnings;
};

// The writer's segment is this process's only System V mapping while the test runs.
TEST_F(HugePagesTest, AWriteAsksForHugePagesForASegmentOf2MiBOrMoreWhereTheSystemGivesThem) {
    const bool given = SharedMemoryGivesHugePages();
    struct Case {
        std::size_t blobBytes;
        bool asked;
    };
    const Case cases[] = {
        {(1 << 20), false}, {(2 << 20), given}, {(8 << 20) + 1, given}, {(1 << 20) - 7, false}};
    NdbObjectSharedMemory writer(m_key);
    for (const Case& c : cases) {
        SCOPED_TRACE("blob of " + std::to_string(c.blobBytes) + " bytes, shmem_enabled " +
                     ThpSetting("shmem_enabled"));
        const NdbObject object = BlobObject(c.blobBytes);
        ASSERT_TRUE(writer.Write(&object));
        std::vector<Mapping> segments;
        for (const Mapping& mapping : OwnMappings()) {
            if (mapping.path.rfind("/SYSV", 0) == 0) {
                segments.push_back(mapping);
            }
        }
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_GE(segments[0].end - segments[0].begin, c.blobBytes);
        EXPECT_EQ(AskedForHugePages(segments[0]), c.asked) << "VmFlags:" << segments[0].flags;
    }
    EXPECT_TRUE(m_warnings.Messages().empty());
}

// The new object's byte run of 4 MiB asks for huge pages whatever shmem_enabled says: it is the
// reader's own memory, not shared memory.
TEST_F(HugePagesTest, AReadAsksForHugePagesForTheBigByteRunOfItsNewObject) {
    constexpr std::size_t kBlobBytes = 4 << 20;
    const NdbObject written = BlobObject(kBlobBytes);
    NdbObjectSharedMemory writer(m_key);
    ASSERT_TRUE(writer.Write(&written));
    NdbObjectSharedMemory reader(m_key);
    const OwnerPtr<NdbObject> opRead = reader.Read();
    ASSERT_TRUE(opRead);
    EXPECT_EQ(*opRead, written);
    const auto* pBlob = std::get_if<std::vector<char>>(opRead->GetField(L"blob"));
    ASSERT_NE(pBlob, nullptr);
    const auto middle = reinterpret_cast<std::uintptr_t>(pBlob->data() + kBlobBytes / 2);
    bool found = false;
    for (const Mapping& mapping : OwnMappings()) {
        if (mapping.begin <= middle && middle < mapping.end) {
            found = true;
            EXPECT_TRUE(AskedForHugePages(mapping)) << "VmFlags:" << mapping.flags;
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vexa

#endif
