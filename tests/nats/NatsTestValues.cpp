// SPDX-License-Identifier: MIT
#include "NatsTestValues.h"

#include "IDbObjectArchiveUtils.h"
#include "LoopbackHttp.h"
#include "NatsValueFormat.h"
#include "WideText.h"

#include <gtest/gtest.h>

namespace vexa::test {

const char kWrite[] = "vexa::NdbObjectNatsKeyValue::Write";
const char kRead[] = "vexa::NdbObjectNatsKeyValue::Read";
const char kWaitForNewer[] = "vexa::NdbObjectNatsKeyValue::WaitForNewer";
const wchar_t kBucketRenewed[] =
    L"NATS键值桶OvDataSynchronization已被重新创建，此前的值可能已丢失。";

std::string UnusedUrl() {
    return "nats://127.0.0.1:" + std::to_string(support::FreeLoopbackPort());
}

void ExpectOneWarning(support::ScopedWarningSink& warnings, const std::string& function,
                      const std::wstring& prefix) {
    const std::vector<DebugWarning> all = warnings.Warnings();
    warnings.Clear();
    ASSERT_EQ(all.size(), 1u) << "from " << function;
    EXPECT_EQ(all[0].function, function);
    EXPECT_EQ(all[0].message.compare(0, prefix.size(), prefix), 0) << WideToUtf8(all[0].message);
}

std::vector<char> Serialise(const IDbObject& object) {
    std::vector<char> bytes;
    std::wstring error;
    EXPECT_TRUE(IDbObjectArchiveUtils::StoreDbObject(&object, bytes, &error));
    return bytes;
}

std::optional<NdbObject> ObjectOfValue(const std::wstring& key, const std::vector<char>& value) {
    std::size_t objectBytes = 0;
    ValueRefusal refusal = ValueRefusal::kNoMark;
    if (!CheckWholeKeyTrailer(value.data(), value.size(), key, objectBytes, refusal)) {
        return std::nullopt;
    }
    bool succeeded = false;
    OwnerPtr<IDbObject> opLoaded =
        IDbObjectArchiveUtils::LoadDbObject(value.data(), objectBytes, succeeded, nullptr);
    const auto* pObject = dynamic_cast<const NdbObject*>(opLoaded.Get());
    return succeeded && pObject != nullptr ? std::optional<NdbObject>(*pObject) : std::nullopt;
}

NdbObject ObjectOfValueSize(const std::wstring& key, std::size_t valueBytes) {
    NdbObject object;
    object.SetField(L"blob", std::vector<char>());
    const std::size_t overhead = Serialise(object).size() + WholeKeyTrailerSize(key);
    object.SetField(L"blob", std::vector<char>(valueBytes - overhead, 'v'));
    return object;
}

}  // namespace vexa::test
