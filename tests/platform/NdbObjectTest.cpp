// SPDX-License-Identifier: MIT
#include "NdbObject.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vexa {
namespace {

// Checks an object that keeps typed values under wide-text names: lookup, replacement, listing,
// comparison, copying and moving. Sample builds a new object with three fields of different kinds
// on each call, so a test can change or move one and compare it with an untouched one. Its fields
// are set in an order that is not alphabetical, which lets the listing test see that names come
// back sorted.
NdbObject Sample() {
    NdbObject object;
    object.SetField(L"flag", true);
    object.SetField(L"count", std::int64_t{7});
    object.SetField(L"name", std::wstring(L"数据"));
    return object;
}

TEST(NdbObjectTest, QueryInterfaceComparesTheClassTypeAsText) {
    const NdbObject object;
    // A copy of the name lies at another address than the original, so a match shows that the
    // characters are compared and not the pointers.
    const std::string sameText = IDbObject::ClassType();
    EXPECT_STREQ(IDbObject::ClassType(), "IDbObject");
    EXPECT_EQ(object.QueryInterface(sameText.c_str()), static_cast<const IDbObject*>(&object));
    EXPECT_EQ(object.QueryInterface("NdbObject"), nullptr);
    EXPECT_EQ(object.QueryInterface("IDbObjectX"), nullptr);
    EXPECT_EQ(object.QueryInterface(""), nullptr);
    EXPECT_EQ(object.QueryInterface(nullptr), nullptr);
}

TEST(NdbObjectTest, SetFieldAddsOrReplacesAndGetFieldFindsByName) {
    NdbObject object;
    EXPECT_EQ(object.GetField(L"a"), nullptr);
    object.SetField(L"a", std::int64_t{1});
    // A field may hold no value and still exist: GetField then gives a pointer to a monostate,
    // whereas an unknown name gives null.
    object.SetField(L"b", std::monostate{});
    // Setting a again replaces the number by text, so the kind may change while the count stays at
    // 2.
    object.SetField(L"a", std::wstring(L"x"));
    ASSERT_NE(object.GetField(L"a"), nullptr);
    EXPECT_EQ(*object.GetField(L"a"), NdbValue(std::wstring(L"x")));
    ASSERT_NE(object.GetField(L"b"), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*object.GetField(L"b")));
    EXPECT_EQ(object.GetField(L"A"), nullptr);
    EXPECT_EQ(object.FieldCount(), 2u);
}

TEST(NdbObjectTest, FieldNamesListsEachNameOnceInAscendingOrder) {
    NdbObject object = Sample();
    object.SetField(L"count", std::int64_t{8});
    EXPECT_EQ(object.FieldNames(), (std::vector<std::wstring>{L"count", L"flag", L"name"}));
    EXPECT_TRUE(NdbObject().FieldNames().empty());
}

TEST(NdbObjectTest, EqualityNeedsTheSameNamesKindsAndValues) {
    EXPECT_EQ(Sample(), Sample());
    EXPECT_FALSE(Sample() != Sample());
    EXPECT_EQ(NdbObject(), NdbObject());

    NdbObject otherValue = Sample();
    otherValue.SetField(L"count", std::int64_t{8});
    NdbObject otherKind = Sample();
    // 7.0 equals 7 as a number, but it is stored as another kind, and that alone makes the objects
    // differ.
    otherKind.SetField(L"count", 7.0);
    NdbObject extraField = Sample();
    extraField.SetField(L"extra", std::monostate{});
    NdbObject otherName;
    otherName.SetField(L"Flag", true);
    otherName.SetField(L"count", std::int64_t{7});
    otherName.SetField(L"name", std::wstring(L"数据"));

    for (const NdbObject* pOther : {&otherValue, &otherKind, &extraField, &otherName}) {
        EXPECT_NE(Sample(), *pOther);
        EXPECT_FALSE(Sample() == *pOther);
    }
}

TEST(NdbObjectTest, CopiesAreIndependentAndMovesCarryTheFields) {
    NdbObject original = Sample();
    NdbObject copy(original);
    copy.SetField(L"count", std::int64_t{99});
    EXPECT_EQ(original, Sample());

    NdbObject assigned;
    assigned = original;
    EXPECT_EQ(assigned, Sample());

    NdbObject moved(std::move(original));
    EXPECT_EQ(moved, Sample());
    NdbObject moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned, Sample());
}

// Moves never throw, so a vector that grows moves its objects rather than copying them: a field's
// value stays where it was.
TEST(NdbObjectTest, AGrowingVectorMovesItsObjects) {
    std::vector<NdbObject> objects(1, Sample());
    const NdbValue* pName = objects[0].GetField(L"name");
    // Asking for more than the capacity forces a reallocation. Copied objects would hold their
    // values at new addresses, so the pointer taken before tells a move from a copy.
    objects.reserve(objects.capacity() + 1);
    EXPECT_EQ(objects[0].GetField(L"name"), pName);
    EXPECT_EQ(objects[0], Sample());
}

}  // namespace
}  // namespace vexa
