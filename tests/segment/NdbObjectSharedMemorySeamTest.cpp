// SPDX-License-Identifier: MIT
// NdbObjectSharedMemory over a segment object of the test's own: this program builds
// NdbObjectSharedMemory.cpp itself and links its own MakeSegmentObject (the seam of
// SegmentObjectMaker.h), which gives each object a RecordingSharedMemory, or none. So every path
// of Read and Write is reached without a real segment, and the test sees each call they make
// and whether they held the lock for it.
#include "NdbObjectSharedMemory.h"

#include "IDbObjectArchiveUtils.h"
#include "IpcTestDir.h"
#include "RecordingSharedMemory.h"
#include "ScopedWarningSink.h"
#include "SegmentMessages.h"
#include "SegmentObjectMaker.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vexa {

namespace {

// What the next MakeSegmentObject makes: a RecordingSharedMemory of this script, or (nullopt)
// an empty owner; and the journal it writes to.
std::optional<test::SegmentScript> g_nextScript;
// Shared by every case: the recording object is given it when made, and the test compares it once
// that object's user is gone. It has static storage, so it outlives both.
std::vector<std::string> g_journal;
// The object made last, not owned: the owner returned by MakeSegmentObject holds it. The test may
// look through it while its NdbObjectSharedMemory is still in scope; it is null when the script
// asked for no object.
test::RecordingSharedMemory* g_pMade = nullptr;

}  // namespace

// Ignores the key it is called with; the key that the recording object answers to comes from the
// script. The script is read, not used up, so a further call within the same case would make
// another object from it.
OwnerPtr<ISharedMemory> MakeSegmentObject(const std::wstring&) {
    if (!g_nextScript) {
        g_pMade = nullptr;
        return OwnerPtr<ISharedMemory>();
    }
    // Held by its own type rather than as ISharedMemory, so that a pointer through which the test
    // can ask for Segment() can be taken from it.
    OwnerPtr<test::RecordingSharedMemory> opMade =
        MakeOwnerPtr<test::RecordingSharedMemory>(*g_nextScript, g_journal);
    // Taken before the return, which hands the ownership on to the caller.
    g_pMade = opMade.Get();
    return opMade;
}

namespace {

using support::MakeObject;
using test::SegmentScript;
using test::StartsWith;

// The object under test, the script and the expected segment all use this one key. If they
// differed, a Read of a good segment would be refused as another key's.
const std::wstring kKey = L"seam";

// Builds the expected bytes apart from Write, through StoreDbObject. This relies on MakeObject(1)
// giving an equal object each time. A failed store is reported but does not stop the case, which
// goes on with whatever bytes there are.
std::vector<char> Serialised() {
    std::vector<char> bytes;
    std::wstring error;
    const NdbObject object = MakeObject(1);
    EXPECT_TRUE(IDbObjectArchiveUtils::StoreDbObject(object.QueryInterface(IDbObject::ClassType()),
                                                     bytes, &error));
    return bytes;
}

// The lowest byte comes first, whatever the byte order of the machine: 300, which is 0x12c, gives
// 2c 01 00 00.
std::vector<char> LittleEndian(std::uint32_t value) {
    return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
            static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
}

// The segment that a Write of MakeObject(1) under `trailerKey` leaves.
std::vector<char> SegmentOf(const std::wstring& trailerKey) {
    const std::vector<char> object = Serialised();
    // The length counts the object alone, neither itself nor the trailer. An object of 100 bytes
    // gives 64 00 00 00 here, and the whole segment is 4 + 100 bytes and then the trailer.
    std::vector<char> segment = LittleEndian(static_cast<std::uint32_t>(object.size()));
    segment.insert(segment.end(), object.begin(), object.end());
    // The key affects nothing but the trailer, so segments of two keys agree in length and object,
    // and a Read that refuses one of them can do so for its trailer alone.
    const std::vector<char> trailer = IpcTestDir::TrailerOf(trailerKey);
    segment.insert(segment.end(), trailer.begin(), trailer.end());
    return segment;
}

enum class Call { kWrite, kWriteNull, kRead };

// One call of Write(&MakeObject(1)), Write(nullptr) or Read() and all that it should do.
struct SeamCase {
    const char* name;
    Call call;
    // A function rather than a ready script: SetUp calls it, so SegmentOf and the EXPECT_TRUE
    // inside Serialised run within the case they belong to.
    std::function<std::optional<SegmentScript>()> script;  // nullopt: no segment object
    // The journal; "Reset SIZE" stands for the size of the segment of MakeObject(1).
    std::vector<std::string> journal;
    bool succeeds;                       // Write answered true, or Read gave MakeObject(1)
    std::vector<std::wstring> warnings;  // each the start of one warning, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const SeamCase& seamCase, std::ostream* pStream) { *pStream << seamCase.name; }

// SetUp must come before the object under test is made, since MakeSegmentObject takes its script
// from the global that SetUp fills.
class NdbObjectSharedMemorySeamTest : public testing::TestWithParam<SeamCase> {
protected:
    void SetUp() override {
        // The journal is global, so entries of the case before would otherwise stand in front of
        // this one's.
        g_journal.clear();
        g_nextScript = GetParam().script();
    }

    support::ScopedWarningSink m_warnings;
};

// The calls come in the case's order, under the lock where the journal says so, and the outcome
// and the warnings are the case's; a Write that succeeds leaves the layout's bytes.
TEST_P(NdbObjectSharedMemorySeamTest, MakesExactlyTheCallsAndWarningsOfTheCase) {
    const SeamCase& seamCase = GetParam();
    const std::string function = seamCase.call == Call::kRead
                                     ? "vexa::NdbObjectSharedMemory::Read"
                                     : "vexa::NdbObjectSharedMemory::Write";
    {
        // The block ends this object's life before the journal is compared, so calls made into the
        // segment object during its destruction would count as well.
        NdbObjectSharedMemory object(kKey);
        const NdbObject written = MakeObject(1);
        if (seamCase.call != Call::kRead) {
            EXPECT_EQ(object.Write(seamCase.call == Call::kWrite ? &written : nullptr),
                      seamCase.succeeds);
            if (seamCase.succeeds) {
                // An assertion that ends the test here, because the next line dereferences the
                // pointer.
                ASSERT_NE(g_pMade, nullptr);
                EXPECT_EQ(g_pMade->Segment(), SegmentOf(kKey));
            }
        } else {
            const OwnerPtr<NdbObject> opRead = object.Read();
            EXPECT_EQ(static_cast<bool>(opRead), seamCase.succeeds);
            // Asks the pointer, not the case: an unexpected empty answer has been reported above
            // and must not be dereferenced.
            if (opRead) {
                EXPECT_EQ(*opRead, written);
            }
        }
    }
    std::vector<std::string> expected = seamCase.journal;
    for (std::string& call : expected) {
        const std::string placeholder = "SIZE";
        // The search heeds case, so the entry "Size locked" is left alone. With a segment of 116
        // bytes, "Reset SIZE locked" becomes "Reset 116 locked".
        const std::size_t at = call.find(placeholder);
        if (at != std::string::npos) {
            call.replace(at, placeholder.size(), std::to_string(SegmentOf(kKey).size()));
        }
    }
    // Compares whole vectors, so a missing, extra or misplaced call fails, as does one whose
    // "locked" mark differs.
    EXPECT_EQ(g_journal, expected);
    const std::vector<DebugWarning> warnings = m_warnings.Warnings();
    // Must stop the test on a mismatch: the loop below indexes both lists by the same i.
    ASSERT_EQ(warnings.size(), seamCase.warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // Compares the start alone, since a message may go on with a reason of its own, as after
        // kStoreFailed.
        EXPECT_TRUE(StartsWith(warnings[i].message, seamCase.warnings[i]))
            << WideToUtf8(warnings[i].message);
        EXPECT_EQ(warnings[i].function, function);
        EXPECT_EQ(warnings[i].file, "Components/OvDataSynchronization/NdbObjectSharedMemory.cpp");
    }
}

// Starts from the script's defaults with the key filled in, then lets the case change what it
// needs. The key is set first, so a case could replace it.
std::optional<SegmentScript> Script(const std::function<void(SegmentScript&)>& set) {
    SegmentScript script;
    script.key = kKey;
    set(script);
    return script;
}

// Changes nothing: a Write then finds every step succeeding, while a Read finds no segment to
// attach to.
void Plain(SegmentScript&) {}

// Write and Read are both expected to give this same text; the warning's function name tells them
// apart.
const std::wstring kNoSegmentObject = L"m_opImpl为空。";

INSTANTIATE_TEST_SUITE_P(
    Cases, NdbObjectSharedMemorySeamTest,
    testing::Values(
        SeamCase{"WriteFillsTheNewSegmentUnderOneLock",
                 Call::kWrite,
                 [] { return Script(Plain); },
                 {"Lock", "Reset SIZE locked", "Trailer locked", "Data locked", "Size locked",
                  "Unlock locked"},
                 true,
                 {}},
        SeamCase{"WriteWithoutTheLockTouchesNothing",
                 Call::kWrite,
                 [] { return Script([](SegmentScript& s) { s.lockSucceeds = false; }); },
                 {"Lock", "Unlock"},
                 false,
                 {}},
        SeamCase{"WriteWhoseResetFailsSaysSo",
                 Call::kWrite,
                 [] { return Script([](SegmentScript& s) { s.resetSucceeds = false; }); },
                 {"Lock", "Reset SIZE locked", "Unlock locked"},
                 false,
                 {test::kResetFailed}},
        SeamCase{"WriteDetachesUnderTheLockFromASegmentItCannotFill",
                 Call::kWrite,
                 [] { return Script([](SegmentScript& s) { s.resetShortBy = 1; }); },
                 {"Lock", "Reset SIZE locked", "Trailer locked", "Data locked", "Size locked",
                  "Detach locked", "Unlock locked"},
                 false,
                 {test::kStoreFailed}},
        SeamCase{"WriteOfNothingLocksNothing",
                 Call::kWriteNull,
                 [] { return Script(Plain); },
                 {},
                 false,
                 {L"pObject为空。"}},
        SeamCase{"WriteWithoutASegmentObjectWarns",
                 Call::kWrite,
                 [] { return std::optional<SegmentScript>(); },
                 {},
                 false,
                 {kNoSegmentObject}},
        SeamCase{"ReadAttachesUnderTheLockAndReadsThroughTheReadOnlyAddress",
                 Call::kRead,
                 [] { return Script([](SegmentScript& s) { s.existing = SegmentOf(kKey); }); },
                 {"Lock", "IsAttached locked", "Attach read-only locked", "Trailer locked",
                  "ConstData locked", "Size locked", "Unlock locked"},
                 true,
                 {}},
        SeamCase{"ReadWhileAttachedAttachesNoMore",
                 Call::kRead,
                 [] {
                     return Script([](SegmentScript& s) {
                         s.existing = SegmentOf(kKey);
                         // Set along with the existing bytes, so the object has content to read
                         // although the expected journal holds no Attach.
                         s.attachedAtStart = true;
                     });
                 },
                 {"Lock", "IsAttached locked", "Trailer locked", "ConstData locked", "Size locked",
                  "Unlock locked"},
                 true,
                 {}},
        SeamCase{"ReadOfNoSegmentIsSilent",
                 Call::kRead,
                 [] { return Script(Plain); },
                 {"Lock", "IsAttached locked", "Attach read-only locked", "Unlock locked"},
                 false,
                 {}},
        SeamCase{"ReadWithoutTheLockTouchesNothing",
                 Call::kRead,
                 [] {
                     return Script([](SegmentScript& s) {
                         // A failed Lock is still followed by Unlock, which the journal shows
                         // without the "locked" mark.
                         s.lockSucceeds = false;
                         // A good segment is there to be read, so the empty answer can come from
                         // the failed lock alone.
                         s.existing = SegmentOf(kKey);
                     });
                 },
                 {"Lock", "Unlock"},
                 false,
                 {}},
        SeamCase{"ReadOfADamagedLengthSaysSo",
                 Call::kRead,
                 [] {
                     return Script([](SegmentScript& s) {
                         s.existing = SegmentOf(kKey);
                         // Byte 3 is the highest of the little-endian length. For an object of 100
                         // bytes, 0x00000064 becomes 0x80000064, which is -2147483548 as a signed
                         // 32-bit number. Object and trailer stay whole, and the journal expects
                         // neither Key nor Detach: the length is refused before the key matters,
                         // and the reader stays attached.
                         s.existing[3] = static_cast<char>(0x80);  // negative
                     });
                 },
                 {"Lock", "IsAttached locked", "Attach read-only locked", "Trailer locked",
                  "ConstData locked", "Size locked", "Unlock locked"},
                 false,
                 {test::kLengthWrong}},
        SeamCase{
            "ReadLetsGoOfAnotherKeysSegmentUnderTheLock",
            Call::kRead,
            [] { return Script([](SegmentScript& s) { s.existing = SegmentOf(L"other"); }); },
            {"Lock", "IsAttached locked", "Attach read-only locked", "Trailer locked",
             "ConstData locked", "Size locked", "Key locked", "Detach locked", "Unlock locked"},
            false,
            {test::kAnotherKeysSegment}},
        SeamCase{"ReadWithoutASegmentObjectWarns",
                 Call::kRead,
                 [] { return std::optional<SegmentScript>(); },
                 {},
                 false,
                 {kNoSegmentObject}}),
    [](const testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
