// SPDX-License-Identifier: MIT
// The objects the tests and the soak recognise: only the object its numbers make is genuine, so
// a read that changed a byte or mixed up keys cannot pass for one that was written.
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vexa::support {
namespace {

TEST(TestObjects, OnlyTheObjectItsNumbersMakeIsGenuine) {
    const NdbObject object = MakeObject(7, 2);
    const auto numbers = GenuineNumbers(object);
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->seq, 7);
    EXPECT_EQ(numbers->key, 2);
    EXPECT_EQ(SeqOf(object), 7);
    EXPECT_EQ(MakeObject(7, 2), object);

    NdbObject otherKey = object;
    otherKey.SetField(L"key", std::int64_t{3});
    EXPECT_FALSE(IsGenuine(otherKey));

    NdbObject changed = object;
    std::vector<char> payload = std::get<std::vector<char>>(*object.GetField(L"payload"));
    payload[payload.size() / 2] ^= 0x01;
    changed.SetField(L"payload", payload);
    EXPECT_FALSE(IsGenuine(changed));

    EXPECT_FALSE(IsGenuine(NdbObject()));
}

}  // namespace
}  // namespace vexa::support
