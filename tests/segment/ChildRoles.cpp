// SPDX-License-Identifier: MIT
#include "ChildRoles.h"

#include "NdbObjectSharedMemory.h"
#include "QtSharedMemory.h"
#include "ScopedWarningSink.h"
#include "TestChild.h"
#include "TestObjects.h"
#include "WideText.h"
#ifndef _WIN32
#include "TrustChildRoles.h"
#endif

#include <QSharedMemory>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vexa {

namespace {

using support::IsGenuine;
using support::MakeObject;
using support::ScopedWarningSink;
using test::Describe;
using test::Say;

// Warnings other than the two of a Write that failed because a reader was attached.
std::atomic<long> g_unexpectedWarnings{0};

// Called by the warning sink that RunChildRole installs. Messages are compared whole, so a changed
// word or a different Qt error text counts as unexpected and reaches the hammer-writer's wrong
// figure.
void CountUnexpected(const DebugWarning& warning) {
    const bool readerAttached =
        warning.message == L"QSharedMemory create error:QSharedMemory::create: already exists" ||
        warning.message == L"共享内存块重置失败";
    if (!readerAttached) {
        ++g_unexpectedWarnings;
    }
}

// True when a line came; false at the end of input.
bool AwaitLine() {
    std::string line;
    return static_cast<bool>(std::getline(std::cin, line));
}

// Hammer alone advances ops, after each step, so a step sees the zero-based number of its own run
// there; the other three fields are the step's to update.
struct Tally {
    long ops = 0;
    long ok = 0;
    long failed = 0;
    long wrong = 0;
};

// Runs `step` (which updates the tally) for `milliseconds`, reporting progress and, at the end,
// the warnings counted.
template <class Step>
int Hammer(long milliseconds, const ScopedWarningSink& warnings, Step step) {
    using Clock = std::chrono::steady_clock;
    // The deadline is checked only between steps: a step is never cut short, and one that blocks
    // delays the end.
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    auto lastReport = Clock::now();
    Tally tally;
    while (Clock::now() < end) {
        step(tally);
        ++tally.ops;
        // Reports come from between steps too, so a step that hangs silences the child, which is
        // how a parent watching for progress notices it.
        if (Clock::now() - lastReport >= std::chrono::milliseconds(50)) {
            Say("progress " + std::to_string(tally.ops));
            lastReport = Clock::now();
        }
    }
    // The test's ParseDone scans this line with a fixed format, so names, order and spacing must
    // stay in step with it.
    Say("done ops=" + std::to_string(tally.ops) + " ok=" + std::to_string(tally.ok) +
        " failed=" + std::to_string(tally.failed) + " warned=" + std::to_string(warnings.Count()) +
        " wrong=" + std::to_string(tally.wrong));
    return 0;
}

// Busy-waits up to `most` microseconds, a random share of it.
void Dawdle(std::mt19937& random, int most) {
    // The remainder by most + 1 includes both ends: with most = 20 the wait is 0 to 20
    // microseconds.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::microseconds(static_cast<int>(random() % (most + 1)));
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Damages the key's segment for moments at a time, never taking its lock.
int FlipBytes(const std::wstring& key, long milliseconds, const ScopedWarningSink& warnings) {
    QSharedMemory plain;
    plain.setKey(QString::fromStdWString(key));
    // An empty segment is refused as well, because the size is the divisor when offsets are drawn
    // below.
    if (!plain.attach(QSharedMemory::ReadWrite) || plain.size() <= 0) {
        std::fprintf(stderr, "flip-bytes: cannot attach: %s\n",
                     plain.errorString().toLocal8Bit().constData());
        return 1;
    }
    // Volatile makes every flip a real access to the shared bytes; otherwise the compiler could
    // merge a flip with its undoing.
    volatile auto* pBytes = static_cast<unsigned char*>(plain.data());
    const auto size = static_cast<unsigned>(plain.size());
    std::mt19937 random(std::random_device{}());
    return Hammer(milliseconds, warnings, [&](Tally& tally) {
        unsigned at[4];
        unsigned char mask[4];
        const unsigned count = 1 + random() % 4;
        for (unsigned i = 0; i < count; ++i) {
            at[i] = random() % size;
            // The mask is 1 to 255, never 0, which would leave the byte as it was.
            mask[i] = static_cast<unsigned char>(1 + random() % 255);
            pBytes[at[i]] ^= mask[i];
        }
        Dawdle(random, 20);
        // A second XOR with the same mask restores a byte, even if an offset was drawn twice:
        // masks 0x0F and 0xF0 change it by 0xFF, and undoing both brings it back. As this is
        // within the step, the run never ends with its flips in place.
        for (unsigned i = count; i-- > 0;) {
            pBytes[at[i]] ^= mask[i];
        }
        Dawdle(random, 60);
        ++tally.ok;
    });
}

}  // namespace

// Returns 0 when a role ran its course, 1 when it could not get its lock or segment, and 2 for bad
// usage. The sink is declared first so that it outlives every object a role creates.
int RunChildRole(int argc, char** argv) {
    const ScopedWarningSink warnings(ScopedWarningSink::Use::Count, CountUnexpected);
    if (argc < 4) {
        std::fprintf(stderr, "usage: --child ROLE KEY [ARGS]\n");
        return 2;
    }
    const std::string role = argv[2];
    const std::wstring key = Utf8ToWide(argv[3]);

    if (role == "hold-lock" || role == "lock") {
        QtSharedMemory sharedMemory(key);
        if (!sharedMemory.Lock()) {
            std::fprintf(stderr, "%s: the key's lock could not be taken\n", role.c_str());
            return 1;
        }
        Say("locked");
        if (role == "hold-lock") {
            AwaitLine();
        }
        static_cast<void>(sharedMemory.Unlock());
        return 0;
    }
    if (role == "read-and-wait") {
        NdbObjectSharedMemory reader(key);
        // The first Read happens before any input is awaited; the same reader object serves all
        // later ones.
        do {
            Say(Describe(reader.Read()));
        } while (AwaitLine());
        return 0;
    }
    if (role == "write-and-wait" && argc >= 5) {
        NdbObjectSharedMemory writer(key);
        const NdbObject object = MakeObject(std::stoll(argv[4]));
        Say(writer.Write(&object) ? "write true" : "write false");
        // Input lines are discarded; the loop only keeps the writer in scope.
        while (AwaitLine()) {
        }
        return 0;
    }
    if (role == "flip-bytes" && argc >= 5) {
        return FlipBytes(key, std::stol(argv[4]), warnings);
    }
    if ((role == "hammer-writer" || role == "hammer-reader") && argc >= 5) {
        const long milliseconds = std::stol(argv[4]);
        if (role == "hammer-writer") {
            NdbObjectSharedMemory writer(key);
            return Hammer(milliseconds, warnings, [&](Tally& tally) {
                const NdbObject object = MakeObject(tally.ops);
                ++(writer.Write(&object) ? tally.ok : tally.failed);
                // Assigned, not added, since the global is already a running total.
                tally.wrong = g_unexpectedWarnings;
            });
        }
        return Hammer(milliseconds, warnings, [&](Tally& tally) {
            NdbObjectSharedMemory reader(key);
            const OwnerPtr<NdbObject> opObject = reader.Read();
            // The null test must come first, as IsGenuine dereferences the object.
            ++(!opObject ? tally.failed : IsGenuine(*opObject) ? tally.ok : tally.wrong);
        });
    }
#ifndef _WIN32
    // An empty result means the role is not one of those either. With argc at least 4 the range is
    // valid, and empty when no arguments follow the key.
    if (const std::optional<int> code =
            RunTrustChildRole(role, key, std::vector<std::string>(argv + 4, argv + argc))) {
        return *code;
    }
#endif
    // A known role that lacks its required argument also ends up here.
    std::fprintf(stderr, "unknown child role %s\n", role.c_str());
    return 2;
}

}  // namespace vexa
