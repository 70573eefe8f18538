// SPDX-License-Identifier: MIT
// The scoped warning sink: each way of use takes what it says and no more, and every object puts
// back the sinks it replaced, also when objects nest.
#include "ScopedWarningSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::support {
namespace {

using Use = ScopedWarningSink::Use;
using Texts = std::vector<std::wstring>;

// The tests send warnings through Warn and log lines through Log, both by way of the process-wide
// managers, and look at which of two nested sinks received them. Each inner sink lives in a block
// of its own, so what is sent after the block shows whether the outer one is back in place.
void Warn(const std::wstring& message) {
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn("file.cpp", 1, "vexa::F", message, L"test",
                                                         L"2024-01-01");
}

void Log(const std::wstring& text) {
    LogManager::CreateOrGetForWrite(L"", L"", false)->WriteLine(LogTypeInfo, text, false);
}

TEST(ScopedWarningSink, RecordsOrCountsAndPutsTheReplacedSinkBack) {
    const ScopedWarningSink outer;
    {
        Texts seen;
        // Count keeps only the number; the texts reach the test through the callback.
        const ScopedWarningSink counter(Use::Count,
                                        [&](const DebugWarning& w) { seen.push_back(w.message); });
        Warn(L"counted");
        Warn(L"counted again");
        EXPECT_EQ(counter.Count(), 2u);
        EXPECT_TRUE(counter.Warnings().empty());
        EXPECT_EQ(seen, (Texts{L"counted", L"counted again"}));
    }
    Warn(L"recorded");
    EXPECT_EQ(outer.Messages(), Texts{L"recorded"});
    // One, not three: the two counted warnings never reached the outer sink.
    EXPECT_EQ(outer.Count(), 1u);
}

TEST(ScopedWarningSink, ForwardHandsEachWarningToTheReplacedSinkOrElseToItsFallback) {
    Texts fallback;
    const auto toFallback = [&](const DebugWarning& w) { fallback.push_back(w.message); };
    {
        // No other ScopedWarningSink of this test exists yet, so the warning must go to the
        // fallback.
        const ScopedWarningSink forward(Use::Forward, toFallback);
        Warn(L"in place of the default");
        EXPECT_EQ(forward.Count(), 1u);
    }
    const ScopedWarningSink outer;
    {
        // Now `outer` is there to take the warning, and the fallback must still hold only the
        // first one.
        const ScopedWarningSink forward(Use::Forward, toFallback);
        Warn(L"handed on");
        EXPECT_EQ(forward.Count(), 1u);
    }
    EXPECT_EQ(fallback, Texts{L"in place of the default"});
    EXPECT_EQ(outer.Messages(), Texts{L"handed on"});
}

TEST(ScopedWarningSink, LeaveTakesTheLogLinesOnly) {
    Texts outerLines;
    Texts innerLines;
    const ScopedWarningSink outer(Use::Record, {}, [&](LogTypeOfLogManager, const std::wstring& t) {
        outerLines.push_back(t);
    });
    {
        const ScopedWarningSink inner(
            Use::Leave, {},
            [&](LogTypeOfLogManager, const std::wstring& t) { innerLines.push_back(t); });
        // The inner sink leaves warnings alone, so this one must reach `outer` and the inner count
        // stays 0.
        Warn(L"passes by");
        Log(L"inner");
        EXPECT_EQ(inner.Count(), 0u);
    }
    Log(L"outer");
    EXPECT_EQ(outer.Messages(), Texts{L"passes by"});
    EXPECT_EQ(innerLines, Texts{L"inner"});
    // The absence of "inner" shows that the inner sink took that line instead of sharing it.
    EXPECT_EQ(outerLines, Texts{L"outer"});
}

}  // namespace
}  // namespace vexa::support
