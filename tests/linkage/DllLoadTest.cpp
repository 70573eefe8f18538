// SPDX-License-Identifier: MIT
// The library's DLL loaded and unloaded at run time: the lock and the condition that every
// depository shares are made when the DLL loads and gone with it when it unloads, so each load
// hands items over anew. The test program does not link the library; it reaches a depository
// through DepositoryProbe, a module that does.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

namespace {

constexpr int kItems = 2000;
constexpr auto kDeadline = std::chrono::seconds(20);

using HandOver = int (*)(int);

bool IsLoaded(const wchar_t* module) { return GetModuleHandleW(module) != nullptr; }

// The probe's full path: the folder of this program, where the build puts every module.
std::wstring ProbePath() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1) + OVDS_PROBE_DLL;
}

// Runs the probe's hand-over on another thread and waits for it until the deadline. A hand-over
// that never ends (a waiter never woken) cannot be joined: the process stops with a failure.
int HandOverWithDeadline(HandOver handOver) {
    auto done = std::async(std::launch::async, handOver, kItems);
    if (done.wait_for(kDeadline) != std::future_status::ready) {
        std::cerr << "the hand-over through the loaded library did not end in time\n";
        std::_Exit(EXIT_FAILURE);
    }
    return done.get();
}

TEST(DllLoad, EachLoadSharesAWorkingLockAndEachUnloadRemovesTheLibrary) {
    ASSERT_FALSE(IsLoaded(OVDS_LIBRARY_DLL)) << "the test program must not link the library";
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        const HMODULE probe = LoadLibraryW(ProbePath().c_str());
        ASSERT_NE(probe, nullptr) << "LoadLibrary failed: " << GetLastError();
        EXPECT_TRUE(IsLoaded(OVDS_LIBRARY_DLL));

        // Through void (*)(), the one function type that casts to any other without a warning.
        const auto handOver = reinterpret_cast<HandOver>(
            reinterpret_cast<void (*)()>(GetProcAddress(probe, "OvdsProbeHandOver")));
        ASSERT_NE(handOver, nullptr);
        EXPECT_EQ(HandOverWithDeadline(handOver), kItems);

        ASSERT_TRUE(FreeLibrary(probe));
        EXPECT_FALSE(IsLoaded(OVDS_LIBRARY_DLL)) << "the library stayed loaded";
    }
}

}  // namespace
