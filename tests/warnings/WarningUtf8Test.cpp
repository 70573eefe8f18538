// SPDX-License-Identifier: MIT
// The warnings' one line of UTF-8, as the default sink writes it, from the library's wide
// (UTF-16 on Windows) Chinese messages.
#include "DebugMessageMgr.h"
#include "Depository.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa {
namespace {

TEST(WarningUtf8, LibraryWarningReachesStandardErrorAsUtf8) {
    Depository refusing(0);
    testing::internal::CaptureStderr();
    refusing.Add(OwnerPtr<ConsumptionData>(new InplaceMessageData()));
    const std::string written = testing::internal::GetCapturedStderr();

    const std::string expected =
        "vexa::Depository::Add: m_capacity\xE4\xB8\xBA"
        "0\xEF\xBC\x8C\xE6\x95\xB0\xE6\x8D\xAE\xE6\x9C\xAA\xE5\xAD\x98\xE5\x85\xA5! "
        "[OvDataSynchronization ";
    EXPECT_EQ(written.rfind("warning: Components/OvDataSynchronization/Depository.cpp:", 0), 0u)
        << written;
    EXPECT_NE(written.find(expected), std::string::npos) << written;
    EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
}

TEST(WarningUtf8, DefaultSinkJoinsSurrogatePairsAndEscapesLineBreaks) {
    testing::internal::CaptureStderr();
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(
        "Components/OvDataSynchronization/NdbObjectSharedMemory.cpp", 7,
        "vexa::NdbObjectSharedMemory::Write",
        L"向字节流序列化IDbObject失败，错误信息：\n\U00020BB7", L"作者\U0001F600", L"2026-12-22");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "warning: Components/OvDataSynchronization/NdbObjectSharedMemory.cpp:7: "
        "vexa::NdbObjectSharedMemory::Write: "
        u8"向字节流序列化IDbObject失败，错误信息：\\n\U00020BB7 [作者\U0001F600 2026-12-22]\n");
}

}  // namespace
}  // namespace vexa
