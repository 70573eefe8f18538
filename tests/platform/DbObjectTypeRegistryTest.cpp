// SPDX-License-Identifier: MIT
// Database types that a host registers: they round-trip through the archive services as
// themselves, and the registry refuses what would make the byte format ambiguous.
#include "DbObjectTypeRegistry.h"
#include "IDbObjectArchiveUtils.h"
#include "NdbObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

// A database object that is not an NdbObject: its content is its note, byte for byte.
class NoteObject : public IDbObject {
public:
    // Inside the parentheses note means the parameter, which hides the member of the same name.
    explicit NoteObject(std::string note) : note(std::move(note)) {}
    std::string note;
};

// A second type for registrations that must fail. It has no note, so the functions of NoteCodec,
// which cast without a check, must not be run on it.
class NoNoteObject : public IDbObject {};

// Supplies the three functions that the registry asks for. contentSize announces how many bytes
// store will append, and the two must agree or the store is refused. The casts are static, so the
// codec fits only objects that really are NoteObjects.
DbObjectTypeRegistry::Codec NoteCodec() {
    DbObjectTypeRegistry::Codec codec;
    codec.contentSize = [](const IDbObject& object) {
        return static_cast<const NoteObject&>(object).note.size();
    };
    codec.store = [](const IDbObject& object, std::vector<char>& bytes, std::wstring&) {
        const std::string& note = static_cast<const NoteObject&>(object).note;
        // Appends instead of assigning, so bytes already in the vector are kept.
        bytes.insert(bytes.end(), note.begin(), note.end());
        return true;
    };
    codec.load = [](const char* pContent, std::size_t size, std::wstring& error) {
        // store has no such check, so a note of length 0 can be written but is refused here. A
        // null pointer together with a text in error is how the codec reports it.
        if (size == 0) {
            error = L"a note is never empty";
            return OwnerPtr<IDbObject>();
        }
        // Pointer and size are passed together, so a note may contain nul characters and the
        // content needs no terminator.
        return OwnerPtr<IDbObject>(new NoteObject(std::string(pContent, size)));
    };
    return codec;
}

class DbObjectTypeRegistryTest : public testing::Test {
protected:
    // The registry is shared by the whole process, so the entry is made for each test and taken
    // away afterwards. If registering fails, the fatal assertion keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(DbObjectTypeRegistry::Register<NoteObject>("test.Note", NoteCodec()));
    }
    // The result is ignored because a test may already have removed the tag itself.
    void TearDown() override { DbObjectTypeRegistry::Unregister("test.Note"); }

    static std::vector<char> StoreNote(const std::string& note) {
        const NoteObject object(note);
        std::vector<char> bytes;
        std::wstring error;
        EXPECT_TRUE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, &error));
        return bytes;
    }
};

TEST_F(DbObjectTypeRegistryTest, ARegisteredTypeLoadsAsItselfAndNotAsNdbObject) {
    const std::vector<char> bytes = StoreNote("written by a host type");
    bool succeeded = false;
    std::wstring error;
    OwnerPtr<IDbObject> loaded = IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(succeeded);
    EXPECT_TRUE(error.empty());

    // The failed cast must leave loaded in charge of the object, since the checks below still read
    // the note through it.
    OwnerPtr<NdbObject> asNdbObject = DynamicCastOwnerPtr<NdbObject>(loaded);
    EXPECT_FALSE(asNdbObject);
    ASSERT_TRUE(loaded) << "a failed cast leaves the object with its owner";
    const auto* pNote = dynamic_cast<const NoteObject*>(loaded.Get());
    ASSERT_NE(pNote, nullptr);
    EXPECT_EQ(pNote->note, "written by a host type");
}

TEST_F(DbObjectTypeRegistryTest, BytesOfAnUnregisteredTagAreRefused) {
    const std::vector<char> bytes = StoreNote("soon unknown");
    // The bytes were written while the tag was known, so the missing entry is the only thing wrong
    // with them.
    ASSERT_TRUE(DbObjectTypeRegistry::Unregister("test.Note"));
    bool succeeded = true;
    std::wstring error;
    EXPECT_FALSE(IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error));
    EXPECT_FALSE(succeeded);
    EXPECT_NE(error.find(L"unknown type \"test.Note\""), std::wstring::npos);
}

TEST_F(DbObjectTypeRegistryTest, ContentTheCodecRefusesIsReportedWithItsReason) {
    const std::vector<char> bytes = StoreNote("");
    bool succeeded = true;
    std::wstring error;
    EXPECT_FALSE(IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error));
    EXPECT_FALSE(succeeded);
    EXPECT_NE(error.find(L"a note is never empty"), std::wstring::npos);
}

TEST_F(DbObjectTypeRegistryTest, RegistrationRefusesAmbiguousOrIncompleteEntries) {
    // The tag already belongs to NoteObject. The next call is the reverse, a known type under a
    // second tag. The later ones use NoNoteObject, which has no entry, so the refusal comes from
    // the tag or the codec and not from the type.
    EXPECT_FALSE(DbObjectTypeRegistry::Register<NoNoteObject>("test.Note", NoteCodec()));
    EXPECT_FALSE(DbObjectTypeRegistry::Register<NoteObject>("test.Other", NoteCodec()));
    EXPECT_FALSE(DbObjectTypeRegistry::Register<NoNoteObject>("NdbObject", NoteCodec()));
    EXPECT_FALSE(DbObjectTypeRegistry::Register<NoNoteObject>("", NoteCodec()));
    EXPECT_FALSE(DbObjectTypeRegistry::Register<NoNoteObject>("has space", NoteCodec()));
    EXPECT_FALSE(DbObjectTypeRegistry::Register<NoNoteObject>(std::string(256, 't'), NoteCodec()));
    DbObjectTypeRegistry::Codec incomplete = NoteCodec();
    // One missing function is enough to refuse the codec.
    incomplete.load = nullptr;
    EXPECT_FALSE(DbObjectTypeRegistry::Register<NoNoteObject>("test.Incomplete", incomplete));
    EXPECT_FALSE(DbObjectTypeRegistry::Unregister("NdbObject"));
    EXPECT_FALSE(DbObjectTypeRegistry::Unregister("test.Never"));

    // Neither the attempt to take over the tag "NdbObject" nor the attempt to remove it may
    // disturb the built-in entry.
    const NdbObject object;
    std::vector<char> bytes;
    EXPECT_TRUE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, nullptr))
        << "NdbObject stays registered";
}

TEST(DbObjectTypeRegistryStoreTest, AnUnregisteredTypeIsNotStored) {
    const NoNoteObject object;
    // Holds a byte beforehand, to show that the refused store clears it.
    std::vector<char> bytes{'x'};
    std::wstring error;
    EXPECT_FALSE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, &error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find(L"no database type is registered"), std::wstring::npos);
}

// A codec that breaks its own promise never yields bytes.
TEST(DbObjectTypeRegistryStoreTest, ACodecThatFailsOrMiscountsYieldsNoBytes) {
    // Two separate types, since a type that is already registered cannot be entered again under
    // another tag.
    struct Failing : IDbObject {};
    struct Miscounting : IDbObject {};
    // Starts from a complete codec so that registration succeeds; load is never called here.
    // contentSize has to be replaced along with store, because the original would cast these
    // objects to NoteObject.
    DbObjectTypeRegistry::Codec failing = NoteCodec();
    failing.contentSize = [](const IDbObject&) { return std::size_t{0}; };
    failing.store = [](const IDbObject&, std::vector<char>&, std::wstring& error) {
        error = L"not today";
        return false;
    };
    // Inherits the announced size of 0 and then appends one byte, which is the mismatch that the
    // reason "announced 0" refers to.
    DbObjectTypeRegistry::Codec miscounting = failing;
    miscounting.store = [](const IDbObject&, std::vector<char>& bytes, std::wstring&) {
        bytes.push_back('!');
        return true;
    };
    ASSERT_TRUE(DbObjectTypeRegistry::Register<Failing>("test.Failing", failing));
    ASSERT_TRUE(DbObjectTypeRegistry::Register<Miscounting>("test.Miscounting", miscounting));

    const Failing failingObject;
    const Miscounting miscountingObject;
    std::vector<char> bytes;
    std::wstring error;
    EXPECT_FALSE(IDbObjectArchiveUtils::StoreDbObject(&failingObject, bytes, &error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find(L"not today"), std::wstring::npos);
    // Cleared so that the next reason cannot be a leftover of the first.
    error.clear();
    EXPECT_FALSE(IDbObjectArchiveUtils::StoreDbObject(&miscountingObject, bytes, &error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find(L"announced 0"), std::wstring::npos);

    // No fixture cleans up for this test, and the registry would otherwise keep both entries for
    // the tests that follow.
    DbObjectTypeRegistry::Unregister("test.Failing");
    DbObjectTypeRegistry::Unregister("test.Miscounting");
}

// Stores and loads go on, unharmed, while another thread registers and removes a type.
TEST(DbObjectTypeRegistryStoreTest, StoresAndLoadsRunWhileTypesComeAndGo) {
    NdbObject object;
    object.SetField(L"k", std::wstring(L"值"));
    std::atomic<bool> stop{false};
    // The workers count failures here and the main thread judges the total once, after they have
    // finished: 3 threads with 300 round trips each give 900 chances to fail.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                std::vector<char> bytes;
                bool succeeded = false;
                if (!IDbObjectArchiveUtils::StoreDbObject(&object, bytes, nullptr)) {
                    ++failures;
                    continue;
                }
                OwnerPtr<IDbObject> loaded =
                    IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, nullptr);
                OwnerPtr<NdbObject> copy = DynamicCastOwnerPtr<NdbObject>(loaded);
                // The order of the conditions matters, since copy may be dereferenced only after
                // it is known not to be null.
                if (!succeeded || !copy || *copy != object) {
                    ++failures;
                }
            }
        });
    }
    std::thread churn([&stop] {
        // The flag is looked at only between rounds, so each registration is followed by its
        // removal and no "test.Churn" entry stays behind.
        while (!stop) {
            DbObjectTypeRegistry::Register<NoteObject>("test.Churn", NoteCodec());
            DbObjectTypeRegistry::Unregister("test.Churn");
        }
    });
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Set only after the workers have been joined, so types keep coming and going for as long as
    // stores and loads run. Joining churn before this would wait forever.
    stop = true;
    churn.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace vexa
