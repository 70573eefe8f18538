// SPDX-License-Identifier: MIT
// The libraries as DLLs, linked through their import libraries only: what this program calls and
// reads of them lives in their DLLs, not in a copy linked into the program, and the diagnostics
// service is one for every module. The import and export tables themselves are checked by
// CheckDllLinkage.sh.
#include "ConsumptionData.h"
#include "DebugMessageMgr.h"
#include "Depository.h"
#include "IDbObjectArchiveUtils.h"
#include "LogManager.h"
#include "NdbObject.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

// The module whose image holds `address`, or null.
HMODULE ModuleAt(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCWSTR>(address), &module);
    return module;
}

// The module that holds the virtual table of a polymorphic object.
HMODULE ModuleOfClass(const void* pObject) {
    return ModuleAt(*static_cast<const void* const*>(pObject));
}

template <class Function>
HMODULE ModuleOfFunction(Function* function) {
    return ModuleAt(reinterpret_cast<const void*>(function));
}

TEST(DllLinkage, DiagnosticsServicesLiveInTheirDll) {
    const HMODULE devService = GetModuleHandleW(OVDS_DEV_SERVICE_DLL);
    ASSERT_NE(devService, nullptr);
    ASSERT_NE(devService, GetModuleHandleW(nullptr));
    EXPECT_EQ(ModuleOfFunction(&WideToUtf8), devService);
    EXPECT_EQ(ModuleOfFunction(&DebugMessageMgr::GetDebugMessageMgr), devService);
    EXPECT_EQ(ModuleAt(DebugMessageMgr::GetDebugMessageMgr()), devService);
    EXPECT_EQ(ModuleAt(LogManager::CreateOrGetForWrite(L"", L"", false)), devService);
}

// Type information is the exception: MinGW emits it into every module that uses it and compares it
// by name, which the dynamic_cast below relies on.
TEST(DllLinkage, ItemsLiveInTheLibraryDllAndCastAcrossModules) {
    const HMODULE library = GetModuleHandleW(OVDS_LIBRARY_DLL);
    ASSERT_NE(library, nullptr);
    InplaceMessageData item;
    EXPECT_EQ(ModuleOfClass(&item), library);

    OwnerPtr<ConsumptionData> owner(new InplaceMessageData());
    EXPECT_NE(dynamic_cast<InplaceMessageData*>(owner.Get()), nullptr);
    EXPECT_EQ(owner->GetData(), L"Test communication ");
}

// The archive service hands out an object with a deleter that its own DLL made, and this
// program's owner deletes it through that deleter.
TEST(DllLinkage, AnObjectLoadedByTheDatabaseDllComesWithThatDllsDeleter) {
    const HMODULE database = GetModuleHandleW(OVDS_DATABASE_DLL);
    ASSERT_NE(database, nullptr);
    NdbObject object;
    object.SetField(L"text", std::wstring(L"数据\U0001F600"));
    std::vector<char> bytes;
    ASSERT_TRUE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, nullptr));

    bool succeeded = false;
    OwnerPtr<IDbObject> loaded = IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, nullptr);
    ASSERT_TRUE(succeeded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ModuleOfClass(loaded.Get()), database);
    EXPECT_EQ(ModuleOfClass(loaded.GetDeleter()), database);

    const OwnerPtr<NdbObject> ndbObject = DynamicCastOwnerPtr<NdbObject>(loaded);
    ASSERT_TRUE(ndbObject);
    EXPECT_EQ(*ndbObject, object);
}

// Were the diagnostics service linked into the library as well as into this program, the
// library's warning would go to a second, default sink instead of this one.
TEST(DllLinkage, TheLibraryWarnsThroughTheSinkThisProgramSet) {
    std::vector<DebugWarning> received;
    const DebugMessageMgr::Sink previous = DebugMessageMgr::SetSink(
        [&received](const DebugWarning& warning) { received.push_back(warning); });
    Depository refusing(0);
    refusing.Add(OwnerPtr<ConsumptionData>(new InplaceMessageData()));
    DebugMessageMgr::SetSink(previous);

    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].function, "vexa::Depository::Add");
    EXPECT_EQ(received[0].message, L"m_capacity为0，数据未存入!");
}

}  // namespace
}  // namespace vexa
