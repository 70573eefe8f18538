// SPDX-License-Identifier: MIT
#include "NdbObjectNatsKeyValue.h"

#include "DbObjectSerialiser.h"
#include "IDbObjectArchiveUtils.h"
#include "LibraryWarning.h"
#include "NatsKeyName.h"
#include "NatsKeySession.h"
#include "NatsValueFormat.h"
#include "OvDataSynchronizationNatsWarnings.h"
#include "OvDataSynchronizationWarnings.h"
#include "StreamableView.h"
#include "WideText.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace vexa {

namespace {

using Clock = NatsKeySession::Clock;

const char kWrite[] = "vexa::NdbObjectNatsKeyValue::Write";
const char kRead[] = "vexa::NdbObjectNatsKeyValue::Read";
const char kWaitForNewer[] = "vexa::NdbObjectNatsKeyValue::WaitForNewer";

using Warnings = OvDataSynchronizationWarnings;
using NatsWarnings = OvDataSynchronizationNatsWarnings;

// A Get older than a revision this object has seen can come only from a replica that lags or a
// bucket made anew; the first clears within moments.
constexpr int kStaleRetries = 5;
constexpr std::chrono::milliseconds kStalePause{20};
// What a WaitForNewer that has seen a newer revision gives its fetch of the value, beyond its
// time-out and beyond the time the largest value it has read takes at the bandwidth floor.
constexpr std::chrono::milliseconds kFetchSlack{250};

// The NATS client's own words after the text of the stage that failed: connecting, opening the
// bucket, or the request itself (`requestFailed`).
void WarnFailure(const char* pFunction, const NatsKeySession::Failure& failure,
                 WarningText requestFailed) {
    const WarningText failed =
        failure.stage == NatsKeySession::Failure::kConnect  ? NatsWarnings::kConnectFailed
        : failure.stage == NatsKeySession::Failure::kBucket ? NatsWarnings::kBucketFailed
                                                            : requestFailed;
    OVDS_WARN(pFunction, failed, Utf8ToWide(failure.text));
}

NdbObjectNatsKeyValue::Options OptionsOf(const std::string& serverUrls, int replicas) {
    NdbObjectNatsKeyValue::Options options;
    options.serverUrls = serverUrls;
    options.replicas = replicas;
    return options;
}

}  // namespace

NdbObjectNatsKeyValue::NdbObjectNatsKeyValue(const std::wstring& key, const std::string& serverUrls,
                                             int replicas)
    : NdbObjectNatsKeyValue(key, OptionsOf(serverUrls, replicas)) {}

NdbObjectNatsKeyValue::NdbObjectNatsKeyValue(const std::wstring& key, const Options& options)
    : m_key(key), m_opSession(MakeOwnerPtr<NatsKeySession>(options, NatsKeyOf(key))) {}

NdbObjectNatsKeyValue::~NdbObjectNatsKeyValue() = default;

void NdbObjectNatsKeyValue::NoticeRenewedBucket(const char* pFunction) {
    const std::int64_t bucket = m_opSession->BucketStamp();
    if (bucket == 0 || bucket == m_lastSeenBucket) {
        return;
    }
    if (m_lastSeenBucket != 0) {
        OVDS_WARN(pFunction, NatsWarnings::kBucketRenewed);
        m_lastSeenRevision = 0;
    }
    m_lastSeenBucket = bucket;
}

bool NdbObjectNatsKeyValue::Write(const NdbObject* pObject) {
    const IDbObject* pDbObject = nullptr;
    const WarningText* pRefusal = nullptr;
    if (!StreamableViewOf(pObject, pDbObject, pRefusal)) {
        OVDS_WARN(kWrite, *pRefusal);
        return false;
    }
    // The object is measured and checked first; then, once the servers' limit is known, it is
    // serialised with its key straight into the one block that is sent.
    std::wstring error;
    DbObjectSerialiser serialiser;
    if (!serialiser.Measure(pDbObject, error) || !serialiser.Prepare(error)) {
        OVDS_WARN(kWrite, Warnings::kSerialiseFailed, error);
        return false;
    }
    const std::size_t objectBytes = serialiser.Size();
    const std::size_t valueBytes = objectBytes + WholeKeyTrailerSize(m_key);

    const auto deadline = m_opSession->OperationDeadline(valueBytes);
    NatsKeySession::Failure failure;
    if (!m_opSession->Open(deadline, failure)) {
        WarnFailure(kWrite, failure, NatsWarnings::kPutFailed);
        return false;
    }
    if (valueBytes > m_opSession->ValueLimit()) {
        OVDS_WARN(kWrite, NatsWarnings::kValueTooLarge, std::to_wstring(m_opSession->ValueLimit()),
                  NatsWarnings::kValueTooLargeEnd);
        return false;
    }
    const std::unique_ptr<char[]> value(new char[valueBytes]);
    if (!serialiser.StoreInto(value.get(), objectBytes, error)) {
        OVDS_WARN(kWrite, Warnings::kSerialiseFailed, error);
        return false;
    }
    WriteWholeKeyTrailer(value.get() + objectBytes, m_key);

    std::uint64_t revision = 0;
    const bool stored = m_opSession->Put(deadline, value.get(), valueBytes, revision, failure);
    NoticeRenewedBucket(kWrite);
    if (!stored) {
        WarnFailure(kWrite, failure, NatsWarnings::kPutFailed);
        return false;
    }
    m_lastSeenRevision = std::max(m_lastSeenRevision, revision);
    return true;
}

OwnerPtr<NdbObject> NdbObjectNatsKeyValue::Read() {
    return ReadLatest(kRead, false, m_opSession->OperationDeadline(NatsKeySession::kMaxValueBytes));
}

OwnerPtr<NdbObject> NdbObjectNatsKeyValue::WaitForNewer(std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    NatsKeySession::Failure failure;
    const NatsKeySession::Wait waited =
        m_opSession->AwaitRevisionAfter(m_lastSeenRevision, m_lastSeenBucket, end, failure);
    NoticeRenewedBucket(kWaitForNewer);
    if (waited != NatsKeySession::Wait::kFailed) {
        m_inOutage = false;
        m_outageWarned = false;
    }
    if (waited == NatsKeySession::Wait::kNewer) {
        const Clock::time_point fetchDeadline = std::max(end, Clock::now()) + kFetchSlack +
                                                m_opSession->Settings().TransferTime(m_largestRead);
        return ReadLatest(kWaitForNewer, true, fetchDeadline);
    }
    if (waited == NatsKeySession::Wait::kFailed) {
        if (!m_inOutage) {
            m_inOutage = true;
            m_outageSince = end - timeout;
        }
        // One warning for each outage, so that a host that waits again is not flooded; failures
        // that pass by themselves, such as a failover, are warned of only once they have lasted
        // as long as a Write or a Read would try.
        const bool lasting = !failure.transient || Clock::now() - m_outageSince >=
                                                       m_opSession->Settings().operationTimeout;
        if (lasting && !m_outageWarned) {
            WarnFailure(kWaitForNewer, failure, NatsWarnings::kWatchFailed);
            m_outageWarned = true;
        }
    }
    return OwnerPtr<NdbObject>();
}

OwnerPtr<NdbObject> NdbObjectNatsKeyValue::ReadLatest(const char* pFunction, bool strictlyNewer,
                                                      Clock::time_point deadline) {
    NatsKeySession::Value value;
    for (int stale = 0;;) {
        bool found = false;
        NatsKeySession::Failure failure;
        const bool fetched = m_opSession->Get(deadline, value, found, failure);
        NoticeRenewedBucket(pFunction);
        if (!fetched) {
            // A wait whose fetch ran out of time ends as a wait that timed out.
            if (!strictlyNewer || !failure.transient) {
                WarnFailure(pFunction, failure, NatsWarnings::kGetFailed);
            }
            return OwnerPtr<NdbObject>();
        }
        if (!found) {
            return OwnerPtr<NdbObject>();
        }
        const std::uint64_t revision = value.Revision();
        if (revision > m_lastSeenRevision || (!strictlyNewer && revision == m_lastSeenRevision)) {
            break;
        }
        // The watcher told of a newer revision than this Get found: a Get that overtook it.
        if (revision == m_lastSeenRevision && Clock::now() < deadline) {
            std::this_thread::sleep_for(kStalePause);
            continue;
        }
        if (revision == m_lastSeenRevision) {
            return OwnerPtr<NdbObject>();
        }
        NatsKeySession::Failure ignored;
        static_cast<void>(m_opSession->CheckBucket(deadline, ignored));
        NoticeRenewedBucket(pFunction);
        if (revision >= m_lastSeenRevision) {
            break;
        }
        if (++stale > kStaleRetries) {
            OVDS_WARN(pFunction, NatsWarnings::kStaleRevision, std::to_wstring(revision),
                      NatsWarnings::kStaleRevisionSeen, std::to_wstring(m_lastSeenRevision),
                      NatsWarnings::kStaleRevisionEnd);
            // Later reads go on from the bucket as it is now.
            m_lastSeenRevision = revision;
            return OwnerPtr<NdbObject>();
        }
        std::this_thread::sleep_for(kStalePause);
    }
    m_lastSeenRevision = value.Revision();
    m_largestRead = std::max(m_largestRead, value.Size());

    std::size_t objectBytes = 0;
    ValueRefusal refusal = ValueRefusal::kNoMark;
    if (!CheckWholeKeyTrailer(value.Data(), value.Size(), m_key, objectBytes, refusal)) {
        OVDS_WARN(pFunction, refusal == ValueRefusal::kNoMark ? NatsWarnings::kNotLibraryValue
                                                              : NatsWarnings::kValueOfAnotherKey);
        return OwnerPtr<NdbObject>();
    }
    // The object is parsed where the client received it.
    bool succeeded = false;
    std::wstring error;
    OwnerPtr<IDbObject> opLoaded =
        IDbObjectArchiveUtils::LoadDbObject(value.Data(), objectBytes, succeeded, &error);
    if (!opLoaded || !succeeded) {
        OVDS_WARN(pFunction, Warnings::kDeserialiseFailed, error);
        return OwnerPtr<NdbObject>();
    }
    OwnerPtr<NdbObject> opObject = DynamicCastOwnerPtr<NdbObject>(opLoaded);
    if (!opObject) {
        OVDS_WARN(pFunction, NatsWarnings::kNotNdbObject);
    }
    return opObject;
}

}  // namespace vexa
