#include "NatsKeySession.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace vexa {

const char NatsKeySession::kBucket[] = "OvDataSynchronization";

namespace {

const char kStream[] = "KV_OvDataSynchronization";
const char kLeaderElected[] = "$JS.EVENT.ADVISORY.STREAM.LEADER_ELECTED.KV_OvDataSynchronization";
const char kClientName[] = "OvDataSynchronization";

constexpr std::chrono::milliseconds kReconnectWait{250};
constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kLongestPause{500};
// How often a wait looks whether its watcher may have missed an update.
constexpr std::chrono::milliseconds kWatchSlice{1000};

// The URLs of a comma-separated list, each without the blanks around it; empty entries dropped.
std::vector<std::string> SplitUrls(const std::string& serverUrls) {
    std::vector<std::string> urls;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(serverUrls.find(',', start), serverUrls.size());
        const std::size_t first = serverUrls.find_first_not_of(" \t", start);
        if (first < end) {
            const std::size_t last = serverUrls.find_last_not_of(" \t", end - 1);
            urls.push_back(serverUrls.substr(first, last - first + 1));
        }
        if (end == serverUrls.size()) {
            return urls;
        }
        start = end + 1;
    }
}

// The status's name, then the client's own detail of the failure when it says more. The client
// puts the place in its sources first, "(conn.c:2088): ", which a user has no use for.
std::string ErrorText(natsStatus status) {
    const std::string text = natsStatus_GetText(status);
    const char* pLast = nats_GetLastError(nullptr);
    std::string detail = pLast != nullptr ? pLast : "";
    const std::size_t place = detail.find("): ");
    if (!detail.empty() && detail.front() == '(' && place != std::string::npos) {
        detail.erase(0, place + 3);
    }
    return detail.empty() || detail == text ? text : text + ": " + detail;
}

// A failure that another try may not meet: no answer in time, nobody to answer (a leader being
// elected), the connection lost or its reconnect buffer full, or JetStream's own answer that it is
// "temporarily unavailable" (between two leaders). The client gives that answer only as text,
// so it must be looked at before another call of the client replaces it.
bool IsTransient(natsStatus status) {
    if (status == NATS_ERR) {
        const char* pLast = nats_GetLastError(nullptr);
        return pLast != nullptr && std::strstr(pLast, "temporarily unavailable") != nullptr;
    }
    return status == NATS_TIMEOUT || status == NATS_NO_RESPONDERS ||
           status == NATS_CONNECTION_DISCONNECTED || status == NATS_INSUFFICIENT_BUFFER;
}

std::chrono::milliseconds Left(NatsKeySession::Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 NatsKeySession::Clock::now());
}

}  // namespace

NatsKeySession::NatsKeySession(const std::string& serverUrls, int replicas, std::string natsKey)
    : m_serverUrls(SplitUrls(serverUrls)), m_replicas(replicas), m_natsKey(std::move(natsKey)) {}

NatsKeySession::~NatsKeySession() = default;

void NatsKeySession::Drop() {
    m_watcher.reset();
    m_leaderElections.reset();
    m_store.reset();
    m_jetStream.reset();
    m_connection.reset();
    m_valueLimit = 0;
}

template <class Request>
bool NatsKeySession::Retry(Clock::time_point deadline, Failure::Stage stage, Failure& failure,
                           Request request) {
    for (auto pause = kFirstPause;; pause = std::min(2 * pause, kLongestPause)) {
        const natsStatus status = request();
        if (status == NATS_OK) {
            return true;
        }
        const bool transient = IsTransient(status);
        if (!transient || Left(deadline) < pause) {
            failure = Failure{stage, ErrorText(status), transient};
            if (status == NATS_CONNECTION_CLOSED) {
                Drop();
            }
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
}

bool NatsKeySession::Connect(Failure& failure) {
    if (m_serverUrls.empty()) {
        failure = Failure{Failure::kConnect, "no server URL given"};
        return false;
    }
    std::vector<const char*> urls;
    for (const std::string& url : m_serverUrls) {
        urls.push_back(url.c_str());
    }
    natsOptions* pOptions = nullptr;
    natsStatus status = natsOptions_Create(&pOptions);
    const std::unique_ptr<natsOptions, Destroyer<natsOptions, natsOptions_Destroy>> options(
        pOptions);
    if (status == NATS_OK) {
        status = natsOptions_SetServers(pOptions, urls.data(), static_cast<int>(urls.size()));
    }
    if (status == NATS_OK) {
        status = natsOptions_SetName(pOptions, kClientName);
    }
    // Once connected, reconnect for as long as the session lives, quickly, to whichever node
    // answers; a request pending on a connection that drops fails at once and is sent again.
    if (status == NATS_OK) {
        status = natsOptions_SetMaxReconnect(pOptions, -1);
    }
    if (status == NATS_OK) {
        status = natsOptions_SetReconnectWait(pOptions, kReconnectWait.count());
    }
    if (status == NATS_OK) {
        status = natsOptions_SetFailRequestsOnDisconnect(pOptions, true);
    }
    natsConnection* pConnection = nullptr;
    if (status == NATS_OK) {
        status = natsConnection_Connect(&pConnection, pOptions);
    }
    if (status != NATS_OK) {
        failure = Failure{Failure::kConnect, ErrorText(status)};
        return false;
    }
    m_connection.reset(pConnection);

    jsOptions jetStreamOptions;
    jsOptions_Init(&jetStreamOptions);
    jetStreamOptions.Wait = kRequestWait.count();
    jsCtx* pJetStream = nullptr;
    status = natsConnection_JetStream(&pJetStream, pConnection, &jetStreamOptions);
    if (status != NATS_OK) {
        failure = Failure{Failure::kConnect, ErrorText(status)};
        Drop();
        return false;
    }
    m_jetStream.reset(pJetStream);
    return true;
}

bool NatsKeySession::Open(Clock::time_point deadline, Failure& failure) {
    if (m_store) {
        return true;
    }
    if (!m_connection && !Connect(failure)) {
        return false;
    }
    return OpenBucket(deadline, failure) && TuneBucket(deadline, failure);
}

bool NatsKeySession::OpenBucket(Clock::time_point deadline, Failure& failure) {
    kvStore* pStore = nullptr;
    const bool opened = Retry(deadline, Failure::kBucket, failure, [&] {
        natsStatus status = js_KeyValue(&pStore, m_jetStream.get(), kBucket);
        if (status != NATS_NOT_FOUND) {
            return status;
        }
        kvConfig config;
        kvConfig_Init(&config);
        config.Bucket = kBucket;
        config.History = 1;
        config.Replicas = m_replicas;
        config.MaxValueSize = static_cast<std::int32_t>(kMaxValueBytes);
        config.StorageType = js_FileStorage;
        status = js_CreateKeyValue(&pStore, m_jetStream.get(), &config);
        // Another session may have made it meanwhile, with another replica count or with direct
        // gets already turned off: then it is there to be opened as it is.
        if (status == NATS_ERR && js_KeyValue(&pStore, m_jetStream.get(), kBucket) == NATS_OK) {
            return NATS_OK;
        }
        return status;
    });
    m_store.reset(pStore);
    return opened;
}

bool NatsKeySession::TuneBucket(Clock::time_point deadline, Failure& failure) {
    jsStreamInfo* pInfo = nullptr;
    const auto getInfo = [&] {
        jsStreamInfo_Destroy(pInfo);
        pInfo = nullptr;
        return js_GetStreamInfo(&pInfo, m_jetStream.get(), kStream, nullptr, nullptr);
    };
    bool tuned = Retry(deadline, Failure::kBucket, failure, getInfo);
    const std::unique_ptr<jsStreamInfo, Destroyer<jsStreamInfo, jsStreamInfo_Destroy>> info(pInfo);
    if (tuned && pInfo->Config->Replicas > 1 && pInfo->Config->AllowDirect) {
        pInfo->Config->AllowDirect = false;
        tuned = Retry(deadline, Failure::kBucket, failure, [&] {
            jsStreamInfo* pUpdated = nullptr;
            const natsStatus status =
                js_UpdateStream(&pUpdated, m_jetStream.get(), pInfo->Config, nullptr, nullptr);
            jsStreamInfo_Destroy(pUpdated);
            return status;
        });
        // A store handle reads directly or from the leader as the bucket was when it was opened.
        kvStore* pStore = nullptr;
        tuned = tuned && Retry(deadline, Failure::kBucket, failure,
                               [&] { return js_KeyValue(&pStore, m_jetStream.get(), kBucket); });
        m_store.reset(pStore);
    }
    if (!tuned) {
        m_store.reset();
        return false;
    }
    m_valueLimit = kMaxValueBytes;
    const std::int64_t maxPayload = natsConnection_GetMaxPayload(m_connection.get());
    if (maxPayload > 0) {
        m_valueLimit = std::min(m_valueLimit, static_cast<std::size_t>(maxPayload));
    }
    if (pInfo->Config->MaxMsgSize > 0) {
        m_valueLimit = std::min(m_valueLimit, static_cast<std::size_t>(pInfo->Config->MaxMsgSize));
    }
    return true;
}

bool NatsKeySession::Put(Clock::time_point deadline, const std::vector<char>& value,
                         std::uint64_t& revision, Failure& failure) {
    if (!Open(deadline, failure)) {
        return false;
    }
    // A Put whose answer was lost (no answer in time, the connection dropped) may have been
    // stored all the same. Before it is sent again, the key's latest value tells: when it is this
    // value, the Put is done, so that one Write stores one revision.
    bool maybeStored = false;
    return Retry(deadline, Failure::kRequest, failure, [&] {
        if (maybeStored) {
            kvEntry* pEntry = nullptr;
            const natsStatus status = kvStore_Get(&pEntry, m_store.get(), m_natsKey.c_str());
            if (status != NATS_OK && status != NATS_NOT_FOUND) {
                return status;
            }
            if (status == NATS_OK) {
                const auto size = static_cast<std::size_t>(kvEntry_ValueLen(pEntry));
                const bool stored = size == value.size() &&
                                    std::memcmp(kvEntry_Value(pEntry), value.data(), size) == 0;
                revision = kvEntry_Revision(pEntry);
                kvEntry_Destroy(pEntry);
                if (stored) {
                    return NATS_OK;
                }
            }
        }
        const natsStatus status = kvStore_Put(&revision, m_store.get(), m_natsKey.c_str(),
                                              value.data(), static_cast<int>(value.size()));
        maybeStored = status == NATS_TIMEOUT || status == NATS_CONNECTION_DISCONNECTED;
        return status;
    });
}

bool NatsKeySession::Get(Clock::time_point deadline, std::vector<char>& value,
                         std::uint64_t& revision, bool& found, Failure& failure) {
    found = false;
    return Open(deadline, failure) && Retry(deadline, Failure::kRequest, failure, [&] {
               kvEntry* pEntry = nullptr;
               const natsStatus status = kvStore_Get(&pEntry, m_store.get(), m_natsKey.c_str());
               if (status == NATS_NOT_FOUND) {
                   return NATS_OK;
               }
               if (status == NATS_OK) {
                   const auto* pData = static_cast<const char*>(kvEntry_Value(pEntry));
                   value.assign(pData, pData + kvEntry_ValueLen(pEntry));
                   revision = kvEntry_Revision(pEntry);
                   found = true;
                   kvEntry_Destroy(pEntry);
               }
               return status;
           });
}

std::uint64_t NatsKeySession::Reconnects() const {
    natsStatistics* pStatistics = nullptr;
    std::uint64_t reconnects = 0;
    if (natsStatistics_Create(&pStatistics) == NATS_OK &&
        natsConnection_GetStats(m_connection.get(), pStatistics) == NATS_OK) {
        natsStatistics_GetCounts(pStatistics, nullptr, nullptr, nullptr, nullptr, &reconnects);
    }
    natsStatistics_Destroy(pStatistics);
    return reconnects;
}

bool NatsKeySession::MakeWatcher(Clock::time_point deadline, Failure& failure) {
    m_watcher.reset();
    if (!m_leaderElections) {
        natsSubscription* pSubscription = nullptr;
        const natsStatus status =
            natsConnection_SubscribeSync(&pSubscription, m_connection.get(), kLeaderElected);
        if (status != NATS_OK) {
            failure = Failure{Failure::kRequest, ErrorText(status)};
            return false;
        }
        m_leaderElections.reset(pSubscription);
    }
    m_reconnectsAtWatch = Reconnects();
    kvWatchOptions options;
    kvWatchOptions_Init(&options);
    options.IgnoreDeletes = true;
    options.MetaOnly = true;
    kvWatcher* pWatcher = nullptr;
    const bool made = Retry(deadline, Failure::kRequest, failure, [&] {
        return kvStore_Watch(&pWatcher, m_store.get(), m_natsKey.c_str(), &options);
    });
    m_watcher.reset(pWatcher);
    return made;
}

bool NatsKeySession::WatcherMayHaveMissed() {
    int pending = 0;
    int bytes = 0;
    bool missed = Reconnects() != m_reconnectsAtWatch;
    if (natsSubscription_GetPending(m_leaderElections.get(), &pending, &bytes) == NATS_OK &&
        pending > 0) {
        missed = true;
        for (int i = 0; i < pending; ++i) {
            natsMsg* pMessage = nullptr;
            if (natsSubscription_NextMsg(&pMessage, m_leaderElections.get(), 1) == NATS_OK) {
                natsMsg_Destroy(pMessage);
            }
        }
    }
    return missed;
}

NatsKeySession::Wait NatsKeySession::AwaitRevisionAfter(std::uint64_t after,
                                                        std::chrono::milliseconds timeout,
                                                        Failure& failure) {
    const Clock::time_point end = Clock::now() + timeout;
    if (!Open(OperationDeadline(), failure)) {
        return Wait::kFailed;
    }
    // A watcher made anew starts with the key's current value, so nothing is missed between two.
    // It is made within the wait's own time (at least one request): while the cluster has no
    // leader, the wait simply times out.
    do {
        if ((!m_watcher || WatcherMayHaveMissed()) && !MakeWatcher(end, failure)) {
            return failure.transient ? Wait::kTimedOut : Wait::kFailed;
        }
        // A wait of the client may end a little early; the loop waits out the rest. The client
        // takes only waits of a millisecond or more, so even a time-out of 0 looks once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        const auto slice = std::clamp(left, std::chrono::milliseconds(1), kWatchSlice);
        kvEntry* pEntry = nullptr;
        const natsStatus status = kvWatcher_Next(&pEntry, m_watcher.get(), slice.count());
        if (status == NATS_TIMEOUT) {
            continue;
        }
        if (status != NATS_OK) {
            failure = Failure{Failure::kRequest, ErrorText(status)};
            m_watcher.reset();
            return Wait::kFailed;
        }
        // A null entry marks the end of the values the watcher found when it was made.
        if (pEntry != nullptr) {
            const bool newer =
                kvEntry_Operation(pEntry) == kvOp_Put && kvEntry_Revision(pEntry) > after;
            kvEntry_Destroy(pEntry);
            if (newer) {
                return Wait::kNewer;
            }
        }
    } while (Clock::now() < end);
    return Wait::kTimedOut;
}

}  // namespace vexa
