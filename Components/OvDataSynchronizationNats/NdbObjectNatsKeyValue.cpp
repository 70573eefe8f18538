#include "NdbObjectNatsKeyValue.h"

#include "IDbObjectArchiveUtils.h"
#include "LibraryWarning.h"
#include "NatsKeyName.h"
#include "NatsKeySession.h"
#include "NatsValueFormat.h"
#include "StreamableView.h"
#include "WideText.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vexa {

namespace {

const char kWrite[] = "vexa::NdbObjectNatsKeyValue::Write";
const char kRead[] = "vexa::NdbObjectNatsKeyValue::Read";
const char kWaitForNewer[] = "vexa::NdbObjectNatsKeyValue::WaitForNewer";

// Before the NATS client's own words.
const wchar_t kConnectFailed[] = L"无法连接NATS服务器，错误信息：\n";
const wchar_t kBucketFailed[] = L"无法打开或创建NATS键值桶OvDataSynchronization，错误信息：\n";
const wchar_t kPutFailed[] = L"向NATS键值桶写入失败，错误信息：\n";
const wchar_t kGetFailed[] = L"从NATS键值桶读取失败，错误信息：\n";
const wchar_t kWatchFailed[] = L"等待NATS键值更新失败，错误信息：\n";

// A Get older than a revision this object has seen can come only from a replica that lags or a
// bucket made anew; the first clears within moments.
constexpr int kStaleRetries = 5;
constexpr std::chrono::milliseconds kStalePause{20};

void WarnFailure(const char* pFunction, const NatsKeySession::Failure& failure,
                 const wchar_t* pRequestFailed) {
    const wchar_t* pMessage = failure.stage == NatsKeySession::Failure::kConnect  ? kConnectFailed
                              : failure.stage == NatsKeySession::Failure::kBucket ? kBucketFailed
                                                                                  : pRequestFailed;
    OVDS_WARN(pFunction, pMessage + Utf8ToWide(failure.text));
}

}  // namespace

NdbObjectNatsKeyValue::NdbObjectNatsKeyValue(const std::wstring& key, const std::string& serverUrls,
                                             int replicas)
    : m_key(key), m_opSession(MakeOwnerPtr<NatsKeySession>(serverUrls, replicas, NatsKeyOf(key))) {}

NdbObjectNatsKeyValue::~NdbObjectNatsKeyValue() = default;

bool NdbObjectNatsKeyValue::Write(const NdbObject* pObject) {
    const wchar_t* pRefusal = nullptr;
    const IDbObject* pDbObject = StreamableViewOf(pObject, pRefusal);
    if (pDbObject == nullptr) {
        OVDS_WARN(kWrite, pRefusal);
        return false;
    }
    std::vector<char> value;
    std::wstring error;
    if (!IDbObjectArchiveUtils::StoreDbObject(pDbObject, value, &error)) {
        OVDS_WARN(kWrite, kSerialiseFailedMessage + error);
        return false;
    }
    AppendKeyTrailer(value, m_key);

    const auto deadline = NatsKeySession::OperationDeadline();
    NatsKeySession::Failure failure;
    if (!m_opSession->Open(deadline, failure)) {
        WarnFailure(kWrite, failure, kPutFailed);
        return false;
    }
    if (value.size() > m_opSession->ValueLimit()) {
        OVDS_WARN(kWrite, L"序列化后的字节数超过" + std::to_wstring(m_opSession->ValueLimit()) +
                              L"，NATS键值容纳不下。");
        return false;
    }
    std::uint64_t revision = 0;
    if (!m_opSession->Put(deadline, value, revision, failure)) {
        WarnFailure(kWrite, failure, kPutFailed);
        return false;
    }
    m_lastSeenRevision = std::max(m_lastSeenRevision, revision);
    return true;
}

OwnerPtr<NdbObject> NdbObjectNatsKeyValue::Read() { return ReadLatest(kRead); }

OwnerPtr<NdbObject> NdbObjectNatsKeyValue::WaitForNewer(std::chrono::milliseconds timeout) {
    NatsKeySession::Failure failure;
    switch (m_opSession->AwaitRevisionAfter(m_lastSeenRevision, timeout, failure)) {
    case NatsKeySession::Wait::kNewer: return ReadLatest(kWaitForNewer);
    case NatsKeySession::Wait::kFailed: WarnFailure(kWaitForNewer, failure, kWatchFailed); break;
    case NatsKeySession::Wait::kTimedOut: break;
    }
    return OwnerPtr<NdbObject>();
}

OwnerPtr<NdbObject> NdbObjectNatsKeyValue::ReadLatest(const char* pFunction) {
    const auto deadline = NatsKeySession::OperationDeadline();
    std::vector<char> value;
    std::uint64_t revision = 0;
    for (int attempt = 0;; ++attempt) {
        bool found = false;
        NatsKeySession::Failure failure;
        if (!m_opSession->Get(deadline, value, revision, found, failure)) {
            WarnFailure(pFunction, failure, kGetFailed);
            return OwnerPtr<NdbObject>();
        }
        if (!found) {
            return OwnerPtr<NdbObject>();
        }
        if (revision >= m_lastSeenRevision) {
            break;
        }
        if (attempt == kStaleRetries) {
            OVDS_WARN(pFunction, L"NATS键值的修订号" + std::to_wstring(revision) +
                                     L"早于本对象见过的" + std::to_wstring(m_lastSeenRevision) +
                                     L"，键值桶可能被清空或重建过，未返回旧对象。");
            // Later reads go on from the bucket as it is now.
            m_lastSeenRevision = revision;
            return OwnerPtr<NdbObject>();
        }
        std::this_thread::sleep_for(kStalePause);
    }
    m_lastSeenRevision = revision;

    switch (CutKeyTrailer(value, m_key)) {
    case KeyTrailer::kOwnKey: break;
    case KeyTrailer::kNoMark:
        OVDS_WARN(pFunction, L"NATS键值不是本库写入的对象，未读取。");
        return OwnerPtr<NdbObject>();
    case KeyTrailer::kOtherKey:
        OVDS_WARN(pFunction, L"NATS键值属于另一个键，未读取。");
        return OwnerPtr<NdbObject>();
    }
    bool succeeded = false;
    std::wstring error;
    OwnerPtr<IDbObject> opLoaded = IDbObjectArchiveUtils::LoadDbObject(value, succeeded, &error);
    if (!opLoaded || !succeeded) {
        OVDS_WARN(pFunction, kDeserialiseFailedMessage + error);
        return OwnerPtr<NdbObject>();
    }
    OwnerPtr<NdbObject> opObject = DynamicCastOwnerPtr<NdbObject>(opLoaded);
    if (!opObject) {
        OVDS_WARN(pFunction, L"NATS键值中的对象不是NdbObject，未读取。");
    }
    return opObject;
}

}  // namespace vexa
