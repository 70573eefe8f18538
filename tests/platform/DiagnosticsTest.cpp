// SPDX-License-Identifier: MIT
// The diagnostics services: sinks, the default UTF-8 lines on standard error and their folding
// of repeated log lines, wide-text conversion, and reporting from several threads while the
// sinks change.
#include "DebugMessageMgr.h"
#include "LogManager.h"
#include "RepeatedLineFolder.h"
#include "WideText.h"

#include "BoundedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

// Checks where a warning or a log line ends up, and how it reads there. Warn and Log fill in fixed
// fields, so the expected texts can be spelled out whole; a test either installs its own sink or
// captures standard error and compares. The sinks outlive a single test, so the fixture puts the
// defaults back. The folding of repeats is also driven directly with chosen times, and the text
// conversion is checked in both directions.
constexpr auto kThreadMessage = static_cast<LogTypeOfLogManager>(6);

// Only the message varies. The path, line, function, author and date reappear in the expected
// texts below, so a change here has to be made there too.
void Warn(const std::wstring& message) {
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(
        "Components/OvDataSynchronization/Consumer.cpp", 57, "vexa::Consumer::Run", message,
        L"作者", L"2026-12-22");
}

void Log(const std::wstring& text) {
    LogManager::CreateOrGetForWrite(L"", L"", false)->WriteLine(kThreadMessage, text, false);
}

// N of a line "log: last message repeated N time(s)"; 0 for any other line.
int RepeatsCounted(const std::string& line) {
    const std::string prefix = "log: last message repeated ";
    if (line.compare(0, prefix.size(), prefix) != 0) {
        return 0;
    }
    std::size_t end = 0;
    // stoi leaves in end the number of characters it read: for a count of 12 that is 2, and rest
    // becomes " times".
    const int repeats = std::stoi(line.substr(prefix.size()), &end);
    const std::string rest = line.substr(prefix.size() + end);
    // The unit must agree with the number and end the line, so "1 times", or a second report glued
    // on behind, gives 0.
    return rest == (repeats == 1 ? " time" : " times") ? repeats : 0;
}

// Restores the default sinks after every test.
class DiagnosticsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The sinks set by the tests capture locals by reference, and those are gone once the test
        // body returns. Changing the log sink also ends a run of repeats, so the next test's first
        // line is written whole.
        DebugMessageMgr::SetSink({});
        LogManager::SetSink({});
    }
};

TEST_F(DiagnosticsTest, WarningSinkReceivesEveryField) {
    std::vector<DebugWarning> warnings;
    EXPECT_FALSE(DebugMessageMgr::SetSink([&](const DebugWarning& w) { warnings.push_back(w); }));

    Warn(L"pDepository为空!");

    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].file, "Components/OvDataSynchronization/Consumer.cpp");
    EXPECT_EQ(warnings[0].line, 57);
    EXPECT_EQ(warnings[0].function, "vexa::Consumer::Run");
    EXPECT_EQ(warnings[0].message, L"pDepository为空!");
    EXPECT_EQ(warnings[0].author, L"作者");
    EXPECT_EQ(warnings[0].date, L"2026-12-22");
    EXPECT_TRUE(DebugMessageMgr::SetSink({})) << "SetSink returns the sink it replaces";
}

TEST_F(DiagnosticsTest, LogSinkReceivesTypeAndText) {
    std::vector<std::pair<LogTypeOfLogManager, std::wstring>> lines;
    EXPECT_FALSE(LogManager::SetSink([&](LogTypeOfLogManager type, const std::wstring& text) {
        lines.emplace_back(type, text);
    }));

    // The names and the flag do not select a separate log: both calls must give the same object.
    EXPECT_EQ(LogManager::CreateOrGetForWrite(L"", L"", false),
              LogManager::CreateOrGetForWrite(L"other", L"folder", true));
    Log(L"线程消息");

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, kThreadMessage);
    EXPECT_EQ(lines[0].second, L"线程消息");
}

TEST_F(DiagnosticsTest, DefaultSinksWriteOneUtf8LineEachToStandardError) {
    ::testing::internal::CaptureStderr();
    // The message holds a real line feed, which is expected back as a backslash and an n, so that
    // one report stays one line.
    Warn(L"pDepository为空!\n第二行");
    Log(L"写日志");
    const std::string captured = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(captured,
              u8"warning: Components/OvDataSynchronization/Consumer.cpp:57: vexa::Consumer::Run: "
              u8"pDepository为空!\\n第二行 [作者 2026-12-22]\n"
              u8"log[6] 写日志\n");
}

// A run of identical log lines is one line and a count, written before whatever comes next: a
// different line, a warning, or a change of sink. The line after a count of that kind is whole.
TEST_F(DiagnosticsTest, DefaultLogFoldsRepeatsAndWritesTheirCountBeforeTheNextLine) {
    ::testing::internal::CaptureStderr();
    Log(L"一");
    Log(L"一");
    Log(L"一");
    Log(L"二");
    Log(L"二");
    Warn(L"警告");
    Log(L"二");
    Log(L"二");
    // Replacing the default by the default still counts as a change: it writes the pending count
    // of 1, and the same text after it starts a new run.
    LogManager::SetSink({});
    Log(L"二");
    const std::string captured = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(captured,
              u8"log[6] 一\n"
              u8"log: last message repeated 2 times\n"
              u8"log[6] 二\n"
              u8"log: last message repeated 1 time\n"
              u8"warning: Components/OvDataSynchronization/Consumer.cpp:57: vexa::Consumer::Run: "
              u8"警告 [作者 2026-12-22]\n"
              u8"log[6] 二\n"
              u8"log: last message repeated 1 time\n"
              u8"log[6] 二\n");
}

TEST_F(DiagnosticsTest, PendingCountOfRepeatsIsWrittenWhenTheProcessExits) {
    // This style runs the binary afresh for the child, so the child inherits neither threads nor a
    // run of repeats from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child writes "done" once and holds back two repeats. std::exit, unlike std::_Exit, still
    // runs exit handlers and static destructors, which leaves a moment to write the count.
    EXPECT_EXIT(
        {
            Log(L"done");
            Log(L"done");
            Log(L"done");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "log: last message repeated 2 times");
}

// The folding itself, at chosen times: a count line at most once per interval while a run goes
// on, each covering the repeats since the last, and the rest when the run ends.
TEST(RepeatedLineFolderTest, CountsARunAndWritesItsCountAtMostOncePerInterval) {
    using std::chrono::milliseconds;
    const RepeatedLineFolder::Clock::time_point start{};
    struct Step {
        int atMs;
        const char* line;  // null: Flush
        const char* written;
    };
    // The repeats at 10 and 999 ms are held back until the one at 1000 completes a second, hence
    // 3. The repeat at 1500 is written when b ends the run. b had no repeat, so a at 1700 comes
    // without a count. The flush at 1800 writes nothing but still ends the run, which is why a at
    // 1900 is whole. At 5000 the second is long over, so one repeat is reported at once.
    const Step steps[] = {
        {0, "a", "a\n"},     {10, "a", ""},
        {999, "a", ""},      {1000, "a", "log: last message repeated 3 times\n"},
        {1500, "a", ""},     {1600, "b", "log: last message repeated 1 time\nb\n"},
        {1700, "a", "a\n"},  {1800, nullptr, ""},
        {1900, "a", "a\n"},  {5000, "a", "log: last message repeated 1 time\n"},
        {5001, "a", ""},     {5002, nullptr, "log: last message repeated 1 time\n"},
        {5003, nullptr, ""},
    };
    RepeatedLineFolder folder;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMs);
        const auto now = start + milliseconds(step.atMs);
        EXPECT_EQ(step.line ? folder.Add(step.line, now) : folder.Flush(), step.written);
    }
}

// The cases are written for UTF-32 wide text (Linux); WideTextTest covers UTF-16 too.
#if WCHAR_MAX > 0xFFFF
TEST_F(DiagnosticsTest, WideTextBecomesUtf8) {
    struct Case {
        const char* name;
        std::wstring wide;
        std::string utf8;
    };
    // Each invalid unit becomes one U+FFFD, bytes EF BF BD, and the text around it survives. The
    // "b" stands in a literal of its own because a hex escape swallows the hex digits after it.
    const Case cases[] = {
        {"ascii", L"Test communication ", "Test communication "},
        {"chinese", L"数据为空", "\xE6\x95\xB0\xE6\x8D\xAE\xE4\xB8\xBA\xE7\xA9\xBA"},
        {"beyond the basic plane", std::wstring(1, static_cast<wchar_t>(0x1F600)),
         "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate", std::wstring(1, static_cast<wchar_t>(0xDFFF)), "\xEF\xBF\xBD"},
        {"past U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
        {"negative code unit", std::wstring(1, static_cast<wchar_t>(-1)), "\xEF\xBF\xBD"},
        {"empty", L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
}

TEST_F(DiagnosticsTest, Utf8BecomesWideText) {
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    // A malformed sequence gives one U+FFFD, not one per byte: ED A0 80 would encode the surrogate
    // U+D800, C0 AF is "/" spelled in two bytes, and E6 95 lacks its third byte.
    const Case cases[] = {
        {"chinese", "\xE6\x95\xB0\xE6\x8D\xAE", L"数据"},
        {"beyond the basic plane", "\xF0\x9F\x98\x80",
         std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {"stray byte",
         "a\xFF"
         "b",
         L"a\uFFFDb"},
        {"cut short", "x\xE6\x95", L"x\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD"},
        {"overlong", "\xC0\xAF", L"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    }
    const std::wstring message = L"m_capacity为0，数据未存入!";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(message)), message);
}
#endif

TEST_F(DiagnosticsTest, SinkMayReportAgainAndSwapSinks) {
    std::vector<std::wstring> logged;
    LogManager::SetSink(
        [&](LogTypeOfLogManager, const std::wstring& text) { logged.push_back(text); });
    int warnings = 0;
    // This sink reports and replaces itself while it is being called, so the service must not hold
    // a plain lock during the call and must keep the running function alive until it returns.
    DebugMessageMgr::SetSink([&](const DebugWarning& warning) {
        ++warnings;
        Log(warning.message);
        // From here on warnings are only counted: the second raises the count to 2 but logs
        // nothing.
        DebugMessageMgr::SetSink([&](const DebugWarning&) { ++warnings; });
    });

    test::RunBounded([] {
        Warn(L"第一");
        Warn(L"第二");
    });

    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(logged, std::vector<std::wstring>{L"第一"});
}

// Reporters on several threads while another thread keeps swapping both services between two
// counting sinks and the default: every report arrives exactly once, somewhere (a log line folded
// into a count counts as many times as the count says), and every line on standard error is
// whole.
TEST_F(DiagnosticsTest, ReportsFromManyThreadsWhileSinksChange) {
    constexpr int kReporters = 4;
    constexpr int kReportsEach = 1500;
    const std::wstring warningText = L"pDepository为空!";
    const std::wstring logText = L"线程消息";
    const std::string warningLine =
        u8"warning: Components/OvDataSynchronization/Consumer.cpp:57: vexa::Consumer::Run: "
        u8"pDepository为空! [作者 2026-12-22]";
    const std::string logLine = u8"log[6] 线程消息";

    std::atomic<int> sunkWarnings{0};
    std::atomic<int> sunkLines{0};
    std::atomic<int> wrongReports{0};
    const DebugMessageMgr::Sink warningSink = [&](const DebugWarning& warning) {
        ++sunkWarnings;
        if (warning.message != warningText) {
            ++wrongReports;
        }
    };
    const LogManager::Sink logSink = [&](LogTypeOfLogManager type, const std::wstring& text) {
        ++sunkLines;
        if (type != kThreadMessage || text != logText) {
            ++wrongReports;
        }
    };

    ::testing::internal::CaptureStderr();
    test::RunBounded([&] {
        // Each reporter lowers this after its last report, and the swapper goes on until it sees
        // 0.
        std::atomic<int> running{kReporters};
        std::vector<std::thread> reporters;
        for (int r = 0; r < kReporters; ++r) {
            reporters.emplace_back([&] {
                for (int i = 0; i < kReportsEach; ++i) {
                    Warn(warningText);
                    Log(logText);
                }
                --running;
            });
        }
        std::thread swapper([&] {
            while (running > 0) {
                // The services change one after the other, so warnings may already go to the sink
                // while log lines still go to standard error. Each service therefore has its own
                // totals.
                DebugMessageMgr::SetSink(warningSink);
                LogManager::SetSink(logSink);
                std::this_thread::yield();
                DebugMessageMgr::SetSink({});
                LogManager::SetSink({});
                std::this_thread::yield();
            }
        });
        // The threads hold running by reference, so they must have ended before this lambda
        // returns.
        for (std::thread& reporter : reporters) {
            reporter.join();
        }
        swapper.join();
    });
    const std::string captured = ::testing::internal::GetCapturedStderr();

    int printedWarnings = 0;
    int printedLines = 0;
    int brokenLines = 0;
    std::istringstream stream(captured);
    for (std::string line; std::getline(stream, line);) {
        // Lines are compared whole, so two reports written into each other match no known form and
        // count as broken.
        if (line == warningLine) {
            ++printedWarnings;
        } else if (line == logLine) {
            ++printedLines;
        } else if (const int repeats = RepeatsCounted(line); repeats > 0) {
            printedLines += repeats;
        } else {
            ++brokenLines;
        }
    }
    EXPECT_EQ(brokenLines, 0);
    EXPECT_EQ(wrongReports.load(), 0);
    // Four reporters with 1500 reports each make 6000: a lost warning makes the sum smaller, one
    // delivered twice makes it larger.
    EXPECT_EQ(sunkWarnings.load() + printedWarnings, kReporters * kReportsEach);
    EXPECT_EQ(sunkLines.load() + printedLines, kReporters * kReportsEach);
}

}  // namespace
}  // namespace vexa
