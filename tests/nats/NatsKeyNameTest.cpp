// SPDX-License-Identifier: MIT
// The NATS key of a wide key: inside NATS's alphabet and short whatever the key, and never the
// same for two keys, however alike.
#include "NatsKeyName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vexa {
namespace {

// NATS accepts A-Z a-z 0-9 - _ / = \ and dots, a dot neither first, last nor doubled.
bool IsValidNatsKey(const std::string& key) {
    if (key.empty() || key.front() == '.' || key.back() == '.' ||
        key.find("..") != std::string::npos) {
        return false;
    }
    for (const char c : key) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain && std::string("-_/=\\.").find(c) == std::string::npos) {
            return false;
        }
    }
    return true;
}

TEST(NatsKeyName, KeysThatLookAlikeGetDistinctValidShortNames) {
    const std::wstring longKey(100000, L'x');
    const std::vector<std::wstring> keys = {
        L"",
        L"a",
        L"a b",
        L"a_b",
        L"a.b",
        L"a..b",
        L".",
        L"*>",
        std::wstring(L"a\0b", 3),
        L"订单",
        L"訂單",
        std::wstring(1, static_cast<wchar_t>(0xD800)),
        L"\uFFFD",
        longKey,
        longKey + L"y",
        std::wstring(32, L'k') + L"1",
        std::wstring(32, L'k') + L"2",
    };
    std::set<std::string> names;
    for (const std::wstring& key : keys) {
        const std::string name = NatsKeyOf(key);
        EXPECT_TRUE(IsValidNatsKey(name)) << name;
        EXPECT_LE(name.size(), 97u) << name;
        EXPECT_TRUE(names.insert(name).second) << "two keys share " << name;
    }
}

TEST(NatsKeyName, ShowsTheKeysPlainCharactersBeforeTheHash) {
    const std::string name = NatsKeyOf(L"orders/2024 v1");
    EXPECT_EQ(name.substr(0, 15), "orders_2024_v1.");
    EXPECT_EQ(name.size(), 15u + 64u);
    EXPECT_EQ(NatsKeyOf(L"orders/2024 v1"), name);
}

// The names docs/nats.md gives other clients, hash in lowercase hex: the empty key's is the hash
// alone, without a dot.
TEST(NatsKeyName, IsTheNameTheDocsGive) {
    const struct {
        std::wstring key;
        std::string name;
    } cases[] = {
        {L"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {L"订单/42", "___42.8b2f261c31353a951847f08bb01588b142c02e0953003354d3be9d9c994fd0bf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NatsKeyOf(c.key), c.name);
    }
}

}  // namespace
}  // namespace vexa
