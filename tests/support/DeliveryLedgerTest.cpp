// SPDX-License-Identifier: MIT
// The ledger behind every "exactly once" of the demo and the soak: it must be able to say that an
// item went missing, came twice or was never made, also when deliveries arrive out of order.
#include "DeliveryLedger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vexa::support {
namespace {

struct LedgerCase {
    const char* name;
    std::vector<std::uint64_t> made;  // by producers 0 and 1
    std::vector<std::pair<std::uint32_t, std::uint64_t>> recorded;
    DeliverySummary expected;
    int refused;         // Records that answered false
    bool firstComplete;  // Complete(0, made[0])
};

void PrintTo(const LedgerCase& ledgerCase, std::ostream* out) { *out << ledgerCase.name; }

class DeliveryLedgerTest : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(DeliveryLedgerTest, CountsEachItemOnceMissingDuplicatedOrUnknown) {
    const LedgerCase& c = GetParam();
    DeliveryLedger ledger(2);
    int refused = 0;
    for (const auto& [producer, sequence] : c.recorded) {
        refused += ledger.Record(producer, sequence) ? 0 : 1;
    }
    const DeliverySummary summary = ledger.Summary(c.made);
    EXPECT_EQ(summary.expected, c.expected.expected);
    EXPECT_EQ(summary.deliveredOnce, c.expected.deliveredOnce);
    EXPECT_EQ(summary.missing, c.expected.missing);
    EXPECT_EQ(summary.duplicated, c.expected.duplicated);
    EXPECT_EQ(summary.unknown, c.expected.unknown);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(ledger.Complete(0, c.made[0]), c.firstComplete);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveryLedgerTest,
    ::testing::Values(
        LedgerCase{"AllOnce", {2, 1}, {{0, 0}, {0, 1}, {1, 0}}, {3, 3, 0, 0, 0}, 0, true},
        LedgerCase{"OutOfOrder", {2, 1}, {{0, 1}, {1, 0}, {0, 0}}, {3, 3, 0, 0, 0}, 0, true},
        LedgerCase{"OneMissing", {2, 1}, {{0, 0}, {1, 0}}, {3, 2, 1, 0, 0}, 0, false},
        LedgerCase{"OneTwice", {2, 1}, {{0, 0}, {0, 1}, {0, 1}, {1, 0}}, {3, 2, 0, 1, 0}, 1, false},
        LedgerCase{
            "Unknown", {2, 1}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}, {3, 3, 0, 0, 2}, 1, true},
        // A run stopped early: only the items made are expected, and one never made is unknown.
        LedgerCase{"StoppedEarly", {1, 0}, {{0, 0}}, {1, 1, 0, 0, 0}, 0, true},
        LedgerCase{"NeverMade", {1, 0}, {{0, 0}, {0, 1}}, {1, 1, 0, 0, 1}, 0, false},
        LedgerCase{"NeverMadeTwice", {1, 0}, {{0, 0}, {0, 1}, {0, 1}}, {1, 1, 0, 0, 2}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::support
