// SPDX-License-Identifier: MIT
// The depository's adds and removes, each in its three forms (try, timed, plain), on a
// depository with room, full, empty, closed, and closed with items left: what each answers, the
// order of the items and who owns the item afterwards; that a deadline is never cut short; that
// Close wakes every waiter of its depository and no other; and that every add or remove wakes
// the waiters of every depository, so a waiter of this one is not left behind one of another.
#include "Depository.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace vexa::test {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = StoppableRun::Outcome;

// The id of the item an add offers.
constexpr int kOffered = 7;
// A deadline that a call is expected to meet: short, so that the case waits for it.
constexpr auto kShortTimeout = 50ms;
// A deadline that a call must not wait for: past the BoundedThread's limit, so a call that
// waited for it would fail the test as stuck.
constexpr auto kLongTimeout = 1h;

const std::wstring kClosedMessage = L"Depository已关闭，数据未存入!";

enum class Op { Add, Remove };
enum class Form { Try, Timed, Plain };
enum class State { Room, Full, Empty, Closed, ClosedWithItemsLeft };

const char* NameOf(Op op) { return op == Op::Add ? "Add" : "Remove"; }
// The name of a form, and the operation its adds name in their warnings (AddFor reports as the
// AddUntil it calls).
struct FormText {
    const char* name;
    const char* addFunction;
};
const FormText& TextOf(Form form) {
    static const FormText kTexts[] = {{"Try", "vexa::Depository::TryAdd"},
                                      {"Timed", "vexa::Depository::AddUntil"},
                                      {"Plain", "vexa::Depository::Add"}};
    return kTexts[static_cast<int>(form)];
}
const char* NameOf(Form form) { return TextOf(form).name; }
const char* NameOf(State state) {
    switch (state) {
    case State::Room: return "Room";
    case State::Full: return "Full";
    case State::Empty: return "Empty";
    case State::Closed: return "Closed";
    case State::ClosedWithItemsLeft: return "ClosedWithItemsLeft";
    }
    return "";
}

// What a call does.
enum class Answer {
    Stored,         // an add stores the offered item at the back
    Refused,        // an add refuses, no warning; the item stays the caller's
    RefusedClosed,  // an add refuses with one warning; a plain Add's item is deleted, the
                    // others' stays the caller's
    Taken,          // a remove hands over the oldest item
    Nothing,        // a remove answers at once that there is none: a plain Remove an empty owner
    Waits,          // the call waits: until its deadline (timed), for the other side, or Close
};

struct Row {
    Op op;
    State state;
    Answer tryForm;
    Answer timedForm;
    Answer plainForm;

    Answer For(Form form) const {
        return form == Form::Try ? tryForm : form == Form::Timed ? timedForm : plainForm;
    }
};

// The answers of the table, one letter each.
constexpr Answer S = Answer::Stored;
constexpr Answer R = Answer::Refused;
constexpr Answer C = Answer::RefusedClosed;
constexpr Answer T = Answer::Taken;
constexpr Answer N = Answer::Nothing;
constexpr Answer W = Answer::Waits;

// Each row: the operation, the depository's state, and the answer of the try, timed and plain
// forms.
const Row kRows[] = {
    {Op::Add, State::Room, S, S, S},
    {Op::Add, State::Full, R, W, W},
    {Op::Add, State::Empty, S, S, S},
    {Op::Add, State::Closed, C, C, C},
    {Op::Add, State::ClosedWithItemsLeft, C, C, C},
    {Op::Remove, State::Room, T, T, T},
    {Op::Remove, State::Full, T, T, T},
    {Op::Remove, State::Empty, N, W, W},
    {Op::Remove, State::Closed, N, N, N},
    {Op::Remove, State::ClosedWithItemsLeft, T, T, T},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << NameOf(row.op) << " on " << NameOf(row.state);
}
void PrintTo(Form form, std::ostream* out) { *out << NameOf(form); }

constexpr std::int32_t kCapacity = 2;

// The ids of the items a depository in `state` holds, oldest first.
std::vector<int> ItemsOf(State state) {
    switch (state) {
    case State::Room: return {0};
    case State::Full:
    case State::ClosedWithItemsLeft: return {0, 1};
    case State::Empty:
    case State::Closed: return {};
    }
    return {};
}

bool IsClosed(State state) { return state == State::Closed || state == State::ClosedWithItemsLeft; }

// A depository of capacity 2 in one of the states, the items of its calls, and the warnings.
class DepositoryInState {
public:
    explicit DepositoryInState(State state) : m_depository(kCapacity) {
        for (const int id : ItemsOf(state)) {
            m_depository.Add(MakeItem(id, m_ledger));
        }
        if (IsClosed(state)) {
            m_depository.Close();
        }
    }

    // Takes what is left, oldest first, with the remove that never waits.
    std::vector<int> Drain() {
        std::vector<int> left;
        while (std::optional<OwnerPtr<ConsumptionData>> item = m_depository.TryRemove()) {
            left.push_back(IdOf(*item));
        }
        return left;
    }

    DiagnosticsCapture m_capture;
    ItemLedger m_ledger;
    Depository m_depository;
};

// What one call answered: a try or timed add whether it stored its item (a plain Add answers
// nothing), a remove the id of what it took (kNoItem for an empty owner), or nothing.
struct Answered {
    std::optional<bool> stored;
    std::optional<int> taken;
};

// Whether a timed call is given its deadline as a timeout or as a time.
enum class Deadline { For, Until };

// Calls the operation in the form; a timed call waits at most `timeout` from now. An add offers
// `item`; a remove's item is deleted once its id is noted.
Answered Call(Depository& depository, Op op, Form form, OwnerPtr<ConsumptionData>& item,
              Clock::duration timeout, Deadline deadline = Deadline::For) {
    const Clock::time_point until = Clock::now() + timeout;
    Answered answered;
    if (op == Op::Add) {
        switch (form) {
        case Form::Try: answered.stored = depository.TryAdd(std::move(item)); break;
        case Form::Timed:
            answered.stored = deadline == Deadline::For
                                  ? depository.AddFor(std::move(item), timeout)
                                  : depository.AddUntil(std::move(item), until);
            break;
        case Form::Plain: depository.Add(std::move(item)); break;
        }
        return answered;
    }
    std::optional<OwnerPtr<ConsumptionData>> taken;
    switch (form) {
    case Form::Try: taken = depository.TryRemove(); break;
    case Form::Timed:
        taken = deadline == Deadline::For ? depository.RemoveFor(timeout)
                                          : depository.RemoveUntil(until);
        break;
    case Form::Plain: taken = depository.Remove(); break;
    }
    if (taken) {
        answered.taken = IdOf(*taken);
    }
    return answered;
}

// Exactly `count` warnings, each of an add of `form` refused by a closed depository.
void ExpectClosedWarnings(const DiagnosticsCapture& capture, Form form, int count) {
    const std::vector<DebugWarning> warnings = capture.Warnings();
    ASSERT_EQ(warnings.size(), static_cast<std::size_t>(count));
    for (const DebugWarning& warning : warnings) {
        EXPECT_EQ(warning.message, kClosedMessage);
        EXPECT_EQ(warning.function, TextOf(form).addFunction);
        EXPECT_EQ(warning.file, "Components/OvDataSynchronization/Depository.cpp");
    }
}

// Checks what `answer`, given by a call of `form` on a depository that held `before`, left: the
// call's answer, the caller's item, the items still held (drained, oldest first) and the
// warnings.
void ExpectAfter(DepositoryInState& fixture, Op op, Form form, Answer answer,
                 const std::vector<int>& before, const Answered& answered,
                 const OwnerPtr<ConsumptionData>& offered) {
    std::vector<int> left = before;
    int warnings = 0;
    switch (answer) {
    case Answer::Stored:
        EXPECT_NE(answered.stored, std::optional<bool>(false));
        EXPECT_EQ(IdOf(offered), kNoItem) << "the stored item was left with the caller";
        left.push_back(kOffered);
        break;
    case Answer::Refused:
    case Answer::RefusedClosed:
        EXPECT_NE(answered.stored, std::optional<bool>(true));
        if (form == Form::Plain) {
            EXPECT_EQ(fixture.m_ledger.Deletions(kOffered), 1) << "Add keeps no refused item";
        } else {
            EXPECT_EQ(IdOf(offered), kOffered) << "the refused item left the caller";
            EXPECT_EQ(fixture.m_ledger.Deletions(kOffered), 0);
        }
        warnings = answer == Answer::RefusedClosed ? 1 : 0;
        break;
    case Answer::Taken:
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(answered.taken, before.front());
        EXPECT_EQ(fixture.m_ledger.Deletions(before.front()), 1);
        left.erase(left.begin());
        break;
    case Answer::Nothing:
        EXPECT_EQ(answered.taken,
                  form == Form::Plain ? std::optional<int>(kNoItem) : std::optional<int>());
        break;
    case Answer::Waits: FAIL() << "a call that waits has no answer of its own";
    }
    if (op == Op::Add) {
        ExpectClosedWarnings(fixture.m_capture, form, warnings);
    } else {
        EXPECT_TRUE(fixture.m_capture.Warnings().empty());
    }
    EXPECT_EQ(fixture.Drain(), left);
    for (const int id : left) {
        EXPECT_EQ(fixture.m_ledger.Deletions(id), 1) << id;
    }
}

class DepositoryOperationTest : public testing::TestWithParam<std::tuple<Row, Form>> {};

// A call that does not wait answers at once, a timed one also with a deadline far off: one that
// waited for it would be stuck for the bounded run.
void CheckAnswerAtOnce(const Row& row, Form form) {
    const State state = row.state;
    DepositoryInState fixture(state);
    OwnerPtr<ConsumptionData> offered = MakeItem(kOffered, fixture.m_ledger);
    Answered answered;
    RunBounded([&] { answered = Call(fixture.m_depository, row.op, form, offered, kLongTimeout); });
    ExpectAfter(fixture, row.op, form, row.For(form), ItemsOf(state), answered, offered);
}

// A timed call that must wait answers no earlier than its deadline, given as a timeout or as a
// time, and then as a try would: the item refused and the caller's, or nothing taken.
void CheckDeadlineMet(const Row& row) {
    for (const Deadline deadline : {Deadline::For, Deadline::Until}) {
        SCOPED_TRACE(deadline == Deadline::For ? "For" : "Until");
        DepositoryInState fixture(row.state);
        OwnerPtr<ConsumptionData> offered = MakeItem(kOffered, fixture.m_ledger);
        Answered answered;
        Clock::duration waited{};
        RunBounded([&] {
            const Clock::time_point start = Clock::now();
            answered =
                Call(fixture.m_depository, row.op, Form::Timed, offered, kShortTimeout, deadline);
            waited = Clock::now() - start;
        });
        EXPECT_GE(waited, kShortTimeout) << "the deadline was cut short";
        ExpectAfter(fixture, row.op, Form::Timed, row.tryForm, ItemsOf(row.state), answered,
                    offered);
    }
}

// A call that waits, with a deadline far off or none, goes on once the other side acts (a
// remove makes room, an add brings an item) or answers as on a closed depository once Close is
// called.
void CheckWaiterReleased(const Row& row, Form form) {
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "released by Close" : "released by the other side");
        DepositoryInState fixture(row.state);
        Depository& depository = fixture.m_depository;
        OwnerPtr<ConsumptionData> offered = MakeItem(kOffered, fixture.m_ledger);
        Answered answered;
        {
            StoppableRun waiter(
                [&] {
                    answered =
                        Call(depository, row.op, form, offered, kLongTimeout, Deadline::Until);
                },
                [&] { depository.Close(); });
            ASSERT_FALSE(waiter.WaitUntilFinished(kBlockedGrace)) << "the call did not wait";
            std::vector<int> before = ItemsOf(row.state);
            Answer answer = row.op == Op::Add ? Answer::RefusedClosed : Answer::Nothing;
            if (byClose) {
                depository.Close();
            } else if (row.op == Op::Add) {
                EXPECT_EQ(IdOf(depository.Remove()), before.front());
                before.erase(before.begin());
                answer = Answer::Stored;
            } else {
                constexpr int kBrought = 9;
                EXPECT_TRUE(depository.TryAdd(MakeItem(kBrought, fixture.m_ledger)));
                before.push_back(kBrought);
                answer = Answer::Taken;
            }
            ASSERT_TRUE(waiter.WaitUntilFinished()) << "the waiter was not released";
            EXPECT_EQ(waiter.Result(), Outcome::Returned);
            ExpectAfter(fixture, row.op, form, answer, before, answered, offered);
        }
    }
}

TEST_P(DepositoryOperationTest, AnswersOrderAndOwnership) {
    const auto& [row, form] = GetParam();
    if (row.For(form) != Answer::Waits) {
        CheckAnswerAtOnce(row, form);
        return;
    }
    if (form == Form::Timed) {
        CheckDeadlineMet(row);
    }
    CheckWaiterReleased(row, form);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Row, Form>>& info) {
    const auto& [row, form] = info.param;
    return std::string(NameOf(row.op)) + NameOf(row.state) + NameOf(form);
}

INSTANTIATE_TEST_SUITE_P(Table, DepositoryOperationTest,
                         testing::Combine(testing::ValuesIn(kRows),
                                          testing::Values(Form::Try, Form::Timed, Form::Plain)),
                         CaseName);

// Timeouts at the edges of what the clock can count: at or below zero (also a NaN) a try, and
// beyond it no deadline, however the caller counts, so that AddFor and RemoveFor neither
// overflow into a deadline long passed nor wait when not asked to; a timeout in a narrow unit
// is a real deadline.
TEST(DepositoryTimeouts, ZeroOrLessTriesAndBeyondTheClockWaitsUntilClosed) {
    using Seconds = std::chrono::duration<double>;
    struct TimeoutCase {
        const char* name;
        std::function<bool(Depository&)> removeFinds;
        bool waits;
    };
    const auto removeFor = [](auto timeout) {
        return
            [timeout](Depository& depository) { return depository.RemoveFor(timeout).has_value(); };
    };
    const TimeoutCase cases[] = {
        {"zero", removeFor(0ms), false},
        {"negative", removeFor(-1s), false},
        {"most negative hours", removeFor(std::chrono::hours::min()), false},
        {"NaN seconds", removeFor(Seconds(std::nan(""))), false},
        {"most nanoseconds", removeFor(std::chrono::nanoseconds::max()), true},
        {"most hours", removeFor(std::chrono::hours::max()), true},
        {"infinite seconds", removeFor(Seconds(std::numeric_limits<double>::infinity())), true},
        {"most seconds as double", removeFor(Seconds(std::numeric_limits<double>::max())), true},
        {"50 ms counted in a short", removeFor(std::chrono::duration<short, std::milli>(50)),
         false},
        {"an hour before the clock's last time",
         [](Depository& depository) {
             return depository.RemoveUntil(Clock::time_point::max() - 1h).has_value();
         },
         true},
        {"the clock's last time",
         [](Depository& depository) {
             return depository.RemoveUntil(Clock::time_point::max()).has_value();
         },
         true},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Depository depository;
        bool found = true;
        StoppableRun remover([&] { found = c.removeFinds(depository); },
                             [&] { depository.Close(); });
        EXPECT_EQ(!remover.WaitUntilFinished(c.waits ? kBlockedGrace : kDeadline), c.waits);
        depository.Close();
        ASSERT_TRUE(remover.WaitUntilFinished());
        EXPECT_FALSE(found);
    }
}

// One Close wakes every waiter of its depository, whatever their form: adds on a full one
// refuse with one warning each (plain ones delete their items, timed ones leave theirs with the
// caller), removes on an empty one answer nothing. The waiters of another depository, woken by
// the same broadcast, wait on until their own depository is closed.
TEST(DepositoryClose, WakesEveryWaiterOfItsDepositoryAndNoOther) {
    DiagnosticsCapture capture;
    ItemLedger ledger;
    Depository full(1);
    full.Add(MakeItem(0, ledger));
    Depository empty(1);
    // The waiters' calls, given the id of the item an add offers; true when the call stored or
    // took an item. The first two wait on `full`.
    const std::function<bool(int)> calls[] = {
        [&](int id) {
            OwnerPtr<ConsumptionData> item = MakeItem(id, ledger);
            const bool stored = full.AddFor(std::move(item), kLongTimeout);
            // AddFor moves from its rvalue reference only what it stores.
            // NOLINTNEXTLINE(bugprone-use-after-move)
            EXPECT_EQ(IdOf(item), id) << "the refused item left the caller";
            return stored;
        },
        [&](int id) {
            full.Add(MakeItem(id, ledger));
            return ledger.Deletions(id) == 0;
        },
        [&](int) { return empty.RemoveFor(kLongTimeout).has_value(); },
        [&](int) { return IdOf(empty.Remove()) != kNoItem; },
    };
    constexpr int kCalls = 4;
    constexpr int kWaiters = 2 * kCalls;
    const auto onFull = [](int waiter) { return waiter % kCalls < 2; };
    const auto release = [&] {
        full.Close();
        empty.Close();
    };
    // One slot per waiter, each written by its waiter alone.
    std::vector<char> wentOn(kWaiters, 0);
    std::vector<std::unique_ptr<StoppableRun>> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.push_back(std::make_unique<StoppableRun>(
            [&, i] { wentOn[static_cast<std::size_t>(i)] = calls[i % kCalls](10 + i) ? 1 : 0; },
            release));
    }
    for (const auto& waiter : waiters) {
        ASSERT_FALSE(waiter->WaitUntilFinished(kBlockedGrace)) << "a call did not wait";
    }

    full.Close();
    for (int i = 0; i < kWaiters; ++i) {
        const auto within = onFull(i) ? std::chrono::milliseconds(kDeadline) : kBlockedGrace;
        EXPECT_EQ(waiters[static_cast<std::size_t>(i)]->WaitUntilFinished(within), onFull(i))
            << "waiter " << i;
    }
    empty.Close();
    for (const auto& waiter : waiters) {
        ASSERT_TRUE(waiter->WaitUntilFinished()) << "a waiter was not woken";
    }

    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_FALSE(wentOn[static_cast<std::size_t>(i)]) << "waiter " << i;
        if (onFull(i)) {
            EXPECT_EQ(ledger.Deletions(10 + i), 1) << "waiter " << i;
        }
    }
    EXPECT_EQ(capture.Warnings().size(), static_cast<std::size_t>(kWaiters / 2))
        << "one warning per refused add";
    EXPECT_EQ(IdOf(full.Remove()), 0);
}

// Every depository shares one condition, so a wake-up meant for one depository's waiter may go
// to another's, which only waits again. An add or remove must therefore wake every waiter: with
// a waiter of another depository queued first, waking one would wake that one and leave this
// depository's waiter asleep.
TEST(DepositoryBroadcast, AWaiterQueuedBehindOneOfAnotherDepositoryIsReleased) {
    struct BroadcastCase {
        const char* name;
        // Which waiter is queued first; the other one is released.
        bool producerFirst;
    };
    for (const BroadcastCase c : {BroadcastCase{"an Add releases a consumer", true},
                                  BroadcastCase{"a Remove releases a producer", false}}) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture capture;
        ItemLedger ledger;
        Depository full(1);
        full.Add(MakeItem(0, ledger));
        Depository empty(1);
        int taken = kNoItem;
        const auto release = [&] {
            full.Close();
            empty.Close();
        };
        std::optional<StoppableRun> first;
        std::optional<StoppableRun> second;
        const std::function<void()> produce = [&] { full.Add(MakeItem(1, ledger)); };
        const std::function<void()> consume = [&] { taken = IdOf(empty.Remove()); };
        first.emplace(c.producerFirst ? produce : consume, release);
        ASSERT_FALSE(first->WaitUntilFinished(kBlockedGrace));
        second.emplace(c.producerFirst ? consume : produce, release);
        ASSERT_FALSE(second->WaitUntilFinished(kBlockedGrace));

        if (c.producerFirst) {
            empty.Add(MakeItem(2, ledger));
        } else {
            EXPECT_EQ(IdOf(full.Remove()), 0);
        }
        EXPECT_TRUE(second->WaitUntilFinished()) << "the waiter of the depository was not woken";
        EXPECT_FALSE(first->WaitUntilFinished(kBlockedGrace)) << "the other waiter went on";
        release();
        ASSERT_TRUE(first->WaitUntilFinished());
        EXPECT_EQ(taken, c.producerFirst ? 2 : kNoItem);
        // Close refused the producer's item only where it was still waiting.
        EXPECT_EQ(capture.Warnings().size(), c.producerFirst ? 1u : 0u);
    }
}

}  // namespace
}  // namespace vexa::test
