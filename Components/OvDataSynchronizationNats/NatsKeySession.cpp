// SPDX-License-Identifier: MIT
#include "NatsKeySession.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace vexa {

const char NatsKeySession::kBucket[] = "OvDataSynchronization";

namespace {

const char kStream[] = "KV_OvDataSynchronization";
const char kSubjectPrefix[] = "$KV.OvDataSynchronization.";
// New leaders, deletion, creation and updates of the bucket's stream.
const char kStreamEvents[] = "$JS.EVENT.ADVISORY.STREAM.*.KV_OvDataSynchronization";
const char kStreamDeleted[] = "$JS.EVENT.ADVISORY.STREAM.DELETED.";
const char kStreamCreated[] = "$JS.EVENT.ADVISORY.STREAM.CREATED.";
const char kClientName[] = "OvDataSynchronization";
// The header a key-value client puts on a deletion or a purge of a key.
const char kOperationHeader[] = "KV-Operation";
const char kMessageIdHeader[] = "Nats-Msg-Id";

constexpr std::chrono::milliseconds kReconnectWait{250};
// Each server of a first connection gets this long to answer, as the client's reconnects do.
constexpr std::chrono::milliseconds kConnectTimeout{2000};
// The shortest a server of a first connection is given.
constexpr std::chrono::milliseconds kLeastConnectTimeout{50};
// How often a request that waits for the client's own reconnect looks again.
constexpr std::chrono::milliseconds kLinkPoll{10};
constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kLongestPause{500};
constexpr std::chrono::milliseconds kLongestWaitPause{1000};
// How often a wait looks whether its watcher may have missed an update.
constexpr std::chrono::milliseconds kWatchSlice{1000};
// The wait of the requests that make a watcher, and of the one that deletes its consumer when the
// watcher is made anew: short, so that a wait that remakes its watcher while no leader answers
// ends within its half second.
constexpr std::chrono::milliseconds kWatchWait{200};
// What a Get that ran out of time must have received meanwhile to count as one on a slow link:
// far more than the client's pings and the watcher's heartbeats.
constexpr std::uint64_t kArrivingBytes = 64 << 10;

// The status's name, then the detail the client or the server gave of this very failure. The
// client keeps the last detail of each thread until another failure replaces it, so a detail
// recorded with another status belongs to an earlier failure and is left out. The client puts
// the place in its sources first, "(conn.c:2088): ", which a user has no use for.
std::string ErrorText(natsStatus status) {
    const std::string text = natsStatus_GetText(status);
    natsStatus detailStatus = NATS_OK;
    const char* pLast = nats_GetLastError(&detailStatus);
    std::string detail = pLast != nullptr && detailStatus == status ? pLast : "";
    const std::size_t place = detail.find("): ");
    if (!detail.empty() && detail.front() == '(' && place != std::string::npos) {
        detail.erase(0, place + 3);
    }
    return detail.empty() || detail == text ? text : text + ": " + detail;
}

std::chrono::milliseconds Left(NatsKeySession::Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 NatsKeySession::Clock::now());
}

// A request's wait: `wait`, but never past the deadline, and at least the millisecond the
// client needs to send it at all.
std::int64_t WaitWithin(NatsKeySession::Clock::time_point deadline,
                        std::chrono::milliseconds wait) {
    return std::max<std::int64_t>(1, std::min(wait, Left(deadline)).count());
}

// The revision that a refusal "wrong last sequence: N" names, or 0 when the text has none.
std::uint64_t RevisionInRefusal(const std::string& text) {
    const std::size_t colon = text.rfind(": ");
    return colon == std::string::npos ? 0 : std::strtoull(text.c_str() + colon + 2, nullptr, 10);
}

// 16 random lowercase hex digits.
std::string RandomHex() {
    std::random_device device;
    const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (std::size_t i = 0; i < hex.size(); ++i) {
        hex[i] = kDigits[(bits >> (4 * i)) & 0xf];
    }
    return hex;
}

// "host:port" of a URL, without its scheme and user information.
std::string ServerOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    std::string server = scheme == std::string::npos ? url : url.substr(scheme + 3);
    const std::size_t at = server.rfind('@');
    return at == std::string::npos ? server : server.substr(at + 1);
}

}  // namespace

// Whether the client is reconnecting by itself, as its callbacks tell, on the client's thread.
// Asking the client itself would wait for its lock, which a reconnect holds through its handshake.
// The session deletes it once the connection's closed callback, its last, has run.
struct NatsKeySession::LinkState {
    std::atomic<bool> down{false};
    std::atomic<std::uint64_t> reconnects{0};
    std::mutex mutex;
    std::condition_variable closing;
    bool closed = false;  // guarded by mutex

    static void Disconnected(natsConnection*, void* pClosure) {
        static_cast<LinkState*>(pClosure)->down = true;
    }
    static void Reconnected(natsConnection*, void* pClosure) {
        auto* pLink = static_cast<LinkState*>(pClosure);
        ++pLink->reconnects;
        pLink->down = false;
    }
    static void Closed(natsConnection*, void* pClosure) {
        auto* pLink = static_cast<LinkState*>(pClosure);
        const std::lock_guard<std::mutex> lock(pLink->mutex);
        pLink->closed = true;
        pLink->closing.notify_all();
    }
};

namespace {

// How long closing a connection waits for its closed callback.
constexpr std::chrono::milliseconds kClosedWithin{1000};
// What the client's callback thread is given, once the closed callback has run, to let go of the
// connection, so that the connection (and its TLS context) is freed on the closing thread: a
// process that ends at once must not have the client free it while the process's exit frees
// what TLS uses.
constexpr std::chrono::milliseconds kLetGo{2};

}  // namespace

void NatsKeySession::CloseConnection(Connection& connection, LinkState* pLink) {
    if (!connection) {
        delete pLink;
        return;
    }
    natsConnection_Close(connection.get());
    bool closed = false;
    {
        std::unique_lock<std::mutex> lock(pLink->mutex);
        closed = pLink->closing.wait_for(lock, kClosedWithin, [&] { return pLink->closed; });
    }
    if (closed) {
        std::this_thread::sleep_for(kLetGo);
    }
    connection.reset();
    // A callback that has not run yet still has the link state to come: it is left to it.
    if (closed) {
        delete pLink;
    }
}

// One request's outcome, its text taken as soon as the client gave it.
struct NatsKeySession::Attempt {
    natsStatus status = NATS_OK;
    jsErrCode code = static_cast<jsErrCode>(0);
    std::string text;

    Attempt() = default;
    explicit Attempt(natsStatus s, jsErrCode c = static_cast<jsErrCode>(0))
        : status(s), code(c), text(s == NATS_OK ? std::string() : ErrorText(s)) {}

    bool Ok() const { return status == NATS_OK; }
    // A failure that another try may not meet: no answer in time, nobody to answer (a leader
    // being elected), the connection lost or its reconnect buffer full, or JetStream's own
    // answer that it is temporarily unavailable (between two leaders).
    bool Transient() const {
        return status == NATS_TIMEOUT || status == NATS_NO_RESPONDERS ||
               status == NATS_CONNECTION_DISCONNECTED || status == NATS_INSUFFICIENT_BUFFER ||
               code == JSClusterNotAvailErr ||
               (status == NATS_ERR && text.find("temporarily unavailable") != std::string::npos);
    }
    // Whether the answer says that the bucket's stream does not exist.
    bool StreamMissing() const {
        return code == JSStreamNotFoundErr ||
               text.find("no stream matches subject") != std::string::npos ||
               text.find("stream not found") != std::string::npos;
    }
};

const char* NatsKeySession::Value::Data() const {
    return m_message ? natsMsg_GetData(m_message.get()) : nullptr;
}

std::size_t NatsKeySession::Value::Size() const {
    return m_message ? static_cast<std::size_t>(natsMsg_GetDataLength(m_message.get())) : 0;
}

NatsKeySession::NatsKeySession(const NdbObjectNatsKeyValue::Options& options, std::string natsKey,
                               bool confirmReads)
    : m_settings(options),
      m_natsKey(std::move(natsKey)),
      m_subject(kSubjectPrefix + m_natsKey),
      m_confirmReads(confirmReads),
      m_identityPrefix(RandomHex()) {}

NatsKeySession::~NatsKeySession() { Drop(); }

NatsKeySession::Clock::time_point NatsKeySession::OperationDeadline(std::size_t valueBytes) const {
    return Clock::now() + m_settings.operationTimeout + m_settings.TransferTime(valueBytes);
}

void NatsKeySession::Drop() {
    m_watcher.reset();
    m_streamEvents.reset();
    m_bucketOpen = false;
    m_jetStream.reset();
    CloseConnection(m_connection, std::exchange(m_pLink, nullptr));
    m_valueLimit = 0;
    m_unansweredSince.reset();
}

bool NatsKeySession::AwaitLink(Clock::time_point deadline) const {
    while (m_pLink != nullptr && m_pLink->down && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::min(kLinkPoll, std::max(Left(deadline), kLinkPoll)));
    }
    return m_pLink == nullptr || !m_pLink->down;
}

void NatsKeySession::Unanswered() {
    if (!m_unansweredSince) {
        m_unansweredSince = Clock::now();
    }
}

void NatsKeySession::MoveAwayIfUnanswered(Clock::time_point deadline) {
    // A server that stopped answering pings is the client's own to leave.
    if (!m_unansweredSince || Clock::now() - *m_unansweredSince < m_settings.requestWait ||
        !m_connection || m_pLink->down) {
        return;
    }
    char current[256] = {0};
    if (natsConnection_GetConnectedUrl(m_connection.get(), current, sizeof current) != NATS_OK) {
        return;
    }
    // The URLs given (with their user information) and those the client learnt, the server
    // given up last.
    std::vector<std::string> urls = m_settings.urls;
    char** ppDiscovered = nullptr;
    int discovered = 0;
    if (natsConnection_GetDiscoveredServers(m_connection.get(), &ppDiscovered, &discovered) ==
        NATS_OK) {
        for (int i = 0; i < discovered; ++i) {
            const std::string server = ServerOf(ppDiscovered[i]);
            if (std::none_of(urls.begin(), urls.end(),
                             [&](const std::string& url) { return ServerOf(url) == server; })) {
                urls.emplace_back(ppDiscovered[i]);
            }
            std::free(ppDiscovered[i]);
        }
        std::free(ppDiscovered);
    }
    const std::string givenUp = ServerOf(current);
    const auto others = std::stable_partition(
        urls.begin(), urls.end(), [&](const std::string& url) { return ServerOf(url) != givenUp; });
    if (others == urls.begin()) {
        return;
    }
    // Counted from now, so that the next server gets a whole request wait of its own.
    m_unansweredSince = Clock::now();
    LinkState* const pOldLink = m_pLink;
    Connection oldConnection = std::move(m_connection);
    JetStream oldJetStream = std::move(m_jetStream);
    Failure ignored;
    if (!Connect(deadline, urls, false, ignored)) {
        m_pLink = pOldLink;
        m_connection = std::move(oldConnection);
        m_jetStream = std::move(oldJetStream);
        return;
    }
    // The watcher and the advisories belong to the old connection.
    m_watcher.reset();
    m_streamEvents.reset();
    oldJetStream.reset();
    CloseConnection(oldConnection, pOldLink);
    m_reconnectsAtCheck = Reconnects();
}

jsOptions NatsKeySession::RequestOptions(Clock::time_point deadline,
                                         std::chrono::milliseconds wait) const {
    jsOptions options;
    jsOptions_Init(&options);
    options.Wait = WaitWithin(deadline, wait);
    return options;
}

template <class Request>
bool NatsKeySession::Retry(Clock::time_point deadline, Failure::Stage stage, Failure& failure,
                           Request request) {
    for (auto pause = kFirstPause;; pause = std::min(2 * pause, kLongestPause)) {
        const Attempt attempt =
            AwaitLink(deadline) ? request() : Attempt(NATS_CONNECTION_DISCONNECTED);
        if (attempt.Ok()) {
            Answered();
            return true;
        }
        const bool transient = attempt.Transient();
        if (!transient || Left(deadline) < pause) {
            failure = Failure{stage, attempt.text, transient};
            if (attempt.status == NATS_CONNECTION_CLOSED) {
                Drop();
            }
            return false;
        }
        if (attempt.status != NATS_CONNECTION_DISCONNECTED) {
            Unanswered();
        }
        std::this_thread::sleep_for(pause);
        MoveAwayIfUnanswered(deadline);
    }
}

bool NatsKeySession::Connect(Clock::time_point deadline, const std::vector<std::string>& servers,
                             bool shuffle, Failure& failure) {
    if (servers.empty()) {
        failure = Failure{Failure::kConnect, "no server URL given"};
        return false;
    }
    std::vector<const char*> urls;
    for (const std::string& url : servers) {
        urls.push_back(url.c_str());
    }
    // A first connection keeps to its operation's deadline: each server gets its share of the
    // time left. The client's own reconnects give each server kConnectTimeout, but a request
    // waits for none of them (AwaitLink).
    const auto share = Left(deadline) / static_cast<int>(urls.size());
    const auto timeout = std::clamp(share, kLeastConnectTimeout, kConnectTimeout);
    natsOptions* pOptions = nullptr;
    natsStatus status = natsOptions_Create(&pOptions);
    const std::unique_ptr<natsOptions, Destroyer<natsOptions, natsOptions_Destroy>> options(
        pOptions);
    const auto apply = [&](auto set) {
        if (status == NATS_OK) {
            status = set();
        }
    };
    apply([&] {
        return natsOptions_SetServers(pOptions, urls.data(), static_cast<int>(urls.size()));
    });
    apply([&] { return natsOptions_SetName(pOptions, kClientName); });
    apply([&] { return natsOptions_SetNoRandomize(pOptions, !shuffle); });
    apply([&] { return natsOptions_SetTimeout(pOptions, timeout.count()); });
    // Once connected, reconnect for as long as the session lives, quickly, to whichever node
    // answers; a request pending on a connection that drops fails at once and is sent again.
    apply([&] { return natsOptions_SetMaxReconnect(pOptions, -1); });
    apply([&] { return natsOptions_SetReconnectWait(pOptions, kReconnectWait.count()); });
    apply([&] { return natsOptions_SetFailRequestsOnDisconnect(pOptions, true); });
    // A server that froze or a link that stalls answers no ping: given up for another node.
    apply([&] { return natsOptions_SetPingInterval(pOptions, m_settings.pingInterval.count()); });
    apply([&] { return natsOptions_SetMaxPingsOut(pOptions, m_settings.maxPingsOut); });
    if (m_settings.tlsRequired) {
        apply([&] { return natsOptions_SetSecure(pOptions, true); });
    }
    if (!m_settings.caFile.empty()) {
        apply([&] {
            return natsOptions_LoadCATrustedCertificates(pOptions, m_settings.caFile.c_str());
        });
    }
    if (!m_settings.certificateFile.empty() || !m_settings.keyFile.empty()) {
        apply([&] {
            return natsOptions_LoadCertificatesChain(pOptions, m_settings.certificateFile.c_str(),
                                                     m_settings.keyFile.c_str());
        });
    }
    if (!m_settings.credentialsFile.empty()) {
        apply([&] {
            return natsOptions_SetUserCredentialsFromFiles(
                pOptions, m_settings.credentialsFile.c_str(), nullptr);
        });
    }
    if (!m_settings.token.empty()) {
        apply([&] { return natsOptions_SetToken(pOptions, m_settings.token.c_str()); });
    }
    auto* pLink = new LinkState;
    apply([&] { return natsOptions_SetDisconnectedCB(pOptions, LinkState::Disconnected, pLink); });
    apply([&] { return natsOptions_SetReconnectedCB(pOptions, LinkState::Reconnected, pLink); });
    apply([&] { return natsOptions_SetClosedCB(pOptions, LinkState::Closed, pLink); });
    natsConnection* pConnection = nullptr;
    apply([&] { return natsConnection_Connect(&pConnection, pOptions); });
    if (status != NATS_OK) {
        // A server that accepted the connection and never answered (frozen) passes, as the
        // operations' time-outs do; one that refused it does not.
        const std::string text = ErrorText(status);
        const bool unanswered = status == NATS_TIMEOUT || text.find("imeout") != std::string::npos;
        failure = Failure{Failure::kConnect, text, unanswered};
        delete pLink;
        return false;
    }
    m_pLink = pLink;
    m_connection.reset(pConnection);

    jsOptions jetStreamOptions;
    jsOptions_Init(&jetStreamOptions);
    jetStreamOptions.Wait = m_settings.requestWait.count();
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

std::uint64_t NatsKeySession::Reconnects() const {
    return m_pLink != nullptr ? m_pLink->reconnects.load() : 0;
}

bool NatsKeySession::Open(Clock::time_point deadline, Failure& failure) {
    if (!m_bucketOpen) {
        if (!m_connection && !Connect(deadline, m_settings.urls, true, failure)) {
            return false;
        }
        m_reconnectsAtCheck = Reconnects();
        return OpenBucket(deadline, failure);
    }
    if (!AwaitLink(deadline)) {
        failure =
            Failure{Failure::kRequest, natsStatus_GetText(NATS_CONNECTION_DISCONNECTED), true};
        return false;
    }
    // A server that came back may have come back with an empty store.
    const std::uint64_t reconnects = Reconnects();
    if (reconnects != m_reconnectsAtCheck) {
        m_reconnectsAtCheck = reconnects;
        Failure ignored;
        static_cast<void>(CheckBucket(deadline, ignored));
    }
    return true;
}

NatsKeySession::Attempt NatsKeySession::MakeBucket(Clock::time_point deadline) {
    kvConfig config;
    kvConfig_Init(&config);
    config.Bucket = kBucket;
    config.History = 1;
    config.Replicas = m_settings.replicas;
    config.MaxValueSize = static_cast<std::int32_t>(kMaxValueBytes);
    config.StorageType = js_FileStorage;
    // The client makes the bucket with its context's wait: a context made for this request.
    jsOptions options = RequestOptions(deadline, m_settings.requestWait);
    jsCtx* pJetStream = nullptr;
    natsStatus status = natsConnection_JetStream(&pJetStream, m_connection.get(), &options);
    const JetStream jetStream(pJetStream);
    kvStore* pStore = nullptr;
    if (status == NATS_OK) {
        status = js_CreateKeyValue(&pStore, pJetStream, &config);
    }
    kvStore_Destroy(pStore);
    return Attempt(status);
}

bool NatsKeySession::OpenBucket(Clock::time_point deadline, Failure& failure) {
    StreamInfo info;
    const bool opened = Retry(deadline, Failure::kBucket, failure, [&] {
        Attempt asked = FetchStreamInfo(deadline, info);
        if (!asked.StreamMissing()) {
            return asked;
        }
        // Another session may make it meanwhile, with another replica count or with direct
        // gets already turned off: then it is there to be used as it is.
        const Attempt made = MakeBucket(deadline);
        const Attempt again = FetchStreamInfo(deadline, info);
        return again.Ok() || made.Ok() ? again : made;
    });
    return opened && TuneBucket(deadline, info, failure);
}

NatsKeySession::Attempt NatsKeySession::FetchStreamInfo(Clock::time_point deadline,
                                                        StreamInfo& info) {
    jsOptions options = RequestOptions(deadline, m_settings.requestWait);
    jsStreamInfo* pInfo = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status = js_GetStreamInfo(&pInfo, m_jetStream.get(), kStream, &options, &code);
    Attempt attempt(status, code);
    info.reset(pInfo);
    return attempt;
}

bool NatsKeySession::TuneBucket(Clock::time_point deadline, StreamInfo& info, Failure& failure) {
    if (info->Config->Replicas > 1 && info->Config->AllowDirect) {
        info->Config->AllowDirect = false;
        const bool updated = Retry(deadline, Failure::kBucket, failure, [&] {
            jsOptions options = RequestOptions(deadline, m_settings.requestWait);
            jsStreamInfo* pUpdated = nullptr;
            jsErrCode code = static_cast<jsErrCode>(0);
            const natsStatus status =
                js_UpdateStream(&pUpdated, m_jetStream.get(), info->Config, &options, &code);
            Attempt attempt(status, code);
            jsStreamInfo_Destroy(pUpdated);
            return attempt;
        });
        if (!updated) {
            return false;
        }
    }
    m_directGets = info->Config->AllowDirect;
    m_replicas = static_cast<int>(info->Config->Replicas);
    if (info->Created != m_bucketStamp) {
        m_bucketStamp = info->Created;
        m_latestKnown = 0;
        m_watcher.reset();
    }
    std::size_t limit = kMaxValueBytes;
    const std::int64_t maxPayload = natsConnection_GetMaxPayload(m_connection.get());
    if (maxPayload > 0) {
        limit = std::min(limit, static_cast<std::size_t>(maxPayload));
    }
    if (info->Config->MaxMsgSize > 0) {
        limit = std::min(limit, static_cast<std::size_t>(info->Config->MaxMsgSize));
    }
    m_valueLimit =
        limit > NatsSettings::kPutHeaderBytes ? limit - NatsSettings::kPutHeaderBytes : 0;
    m_bucketOpen = true;
    return true;
}

bool NatsKeySession::CheckBucket(Clock::time_point deadline, Failure& failure) {
    if (!m_bucketOpen) {
        return Open(deadline, failure);
    }
    StreamInfo info;
    const Attempt asked = FetchStreamInfo(deadline, info);
    if (asked.Ok()) {
        return info->Created == m_bucketStamp || TuneBucket(deadline, info, failure);
    }
    if (!asked.StreamMissing()) {
        failure = Failure{Failure::kBucket, asked.text, asked.Transient()};
        return false;
    }
    // Gone (a server restarted with an empty store): made again as construction makes it.
    return OpenBucket(deadline, failure);
}

void NatsKeySession::Learn(Clock::time_point deadline, std::uint64_t revision) {
    // A revision below the newest known comes from a lagging replica or from a bucket made anew,
    // which only the servers can tell apart. Until they have, it is kept aside: counted now, a
    // new bucket's revision would be lost under the old floor; dropped, it would not be told
    // again.
    if (revision < m_latestKnown) {
        Failure ignored;
        if (!CheckBucket(deadline, ignored)) {
            m_unexplainedRevision = std::max(m_unexplainedRevision, revision);
            return;
        }
    }
    m_latestKnown = std::max(m_latestKnown, revision);
}

void NatsKeySession::ExplainRevision(Clock::time_point deadline) {
    if (m_unexplainedRevision != 0) {
        Learn(deadline, std::exchange(m_unexplainedRevision, 0));
    }
}

NatsKeySession::Attempt NatsKeySession::PublishOnce(Clock::time_point deadline, const char* pData,
                                                    std::size_t size, std::uint64_t expected,
                                                    const std::string& identity,
                                                    std::uint64_t& revision, bool& duplicate) {
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = WaitWithin(deadline, m_settings.requestWait + m_settings.TransferTime(size));
    options.MsgId = identity.c_str();
    if (expected == 0) {
        options.ExpectNoMessage = true;
    } else {
        options.ExpectLastSubjectSeq = expected;
    }
    jsPubAck* pAck = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status = js_Publish(&pAck, m_jetStream.get(), m_subject.c_str(), pData,
                                         static_cast<int>(size), &options, &code);
    Attempt attempt(status, code);
    if (attempt.Ok()) {
        revision = pAck->Sequence;
        duplicate = pAck->Duplicate;
    }
    jsPubAck_Destroy(pAck);
    return attempt;
}

bool NatsKeySession::HoldsPut(Clock::time_point deadline, const std::string& identity,
                              std::uint64_t revision) {
    Value value;
    bool found = false;
    const char* pIdentity = nullptr;
    return GetOnce(deadline, value, found).Ok() && found && value.Revision() == revision &&
           natsMsgHeader_Get(value.m_message.get(), kMessageIdHeader, &pIdentity) == NATS_OK &&
           identity == pIdentity;
}

NatsKeySession::Attempt NatsKeySession::ConfirmOnce(Clock::time_point deadline,
                                                    std::uint64_t revision) {
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = WaitWithin(deadline, m_settings.requestWait);
    if (revision == 0) {
        options.ExpectNoMessage = true;
    } else {
        options.ExpectLastSubjectSeq = revision;
    }
    // No value's message ID: the servers refuse the message once the majority has committed it.
    const std::string never = m_identityPrefix + "-confirm";
    options.ExpectLastMsgId = never.c_str();
    jsPubAck* pAck = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status =
        js_Publish(&pAck, m_jetStream.get(), m_subject.c_str(), nullptr, 0, &options, &code);
    jsPubAck_Destroy(pAck);
    Attempt attempt(status, code);
    if (attempt.code == JSStreamWrongLastMsgIDErr) {
        Answered();
        return Attempt();
    }
    if (attempt.code == JSStreamWrongLastSequenceErr) {
        Answered();
        Learn(deadline, RevisionInRefusal(attempt.text));
    }
    return attempt;
}

bool NatsKeySession::Put(Clock::time_point deadline, const char* pData, std::size_t size,
                         std::uint64_t& revision, Failure& failure) {
    if (!Open(deadline, failure)) {
        return false;
    }
    // Every copy sent so far expected `expected`; one whose answer was lost (no answer in time,
    // the connection dropped) may have been stored all the same, or may still be, by a server
    // that holds it. A refusal naming another revision shows that none of them can be stored
    // any more, and only then does the Put expect that revision: so every copy is stored, if at
    // all, only over the value it was meant to replace.
    // Every copy carries the Put's identity: one the servers stored already is answered as a
    // duplicate whenever its expectation holds, and found as the latest value when it does not.
    const std::string identity = m_identityPrefix + "-" + std::to_string(++m_puts);
    std::uint64_t expected = m_latestKnown;
    bool copyUnanswered = false;
    for (auto pause = kFirstPause;;) {
        bool duplicate = false;
        const Attempt attempt = AwaitLink(deadline) ? PublishOnce(deadline, pData, size, expected,
                                                                  identity, revision, duplicate)
                                                    : Attempt(NATS_CONNECTION_DISCONNECTED);
        m_largestValue = std::max(m_largestValue, size);
        if (attempt.Ok()) {
            Answered();
            // A duplicate names the revision of the copy stored first, which later values may
            // have replaced since.
            if (!duplicate || revision >= m_latestKnown) {
                Learn(deadline, revision);
            }
            return true;
        }
        if (attempt.code == JSStreamWrongLastSequenceErr) {
            Answered();
            std::uint64_t latest = RevisionInRefusal(attempt.text);
            Value current;
            bool found = false;
            if (latest == 0 && GetOnce(deadline, current, found).Ok() && found) {
                latest = current.Revision();
            }
            if (copyUnanswered && HoldsPut(deadline, identity, latest)) {
                revision = latest;
                Learn(deadline, revision);
                return true;
            }
            Learn(deadline, latest);
            // Another writer's value, which this one replaces (the last writer wins), unless a
            // copy of this Put was stored before it: the next copy is then answered as a
            // duplicate.
            expected = latest;
            continue;
        }
        const bool transient = attempt.Transient();
        if (!transient || Left(deadline) < pause) {
            failure = Failure{Failure::kRequest, attempt.text, transient};
            if (attempt.status == NATS_CONNECTION_CLOSED) {
                Drop();
            }
            return false;
        }
        copyUnanswered = copyUnanswered || attempt.status == NATS_TIMEOUT ||
                         attempt.status == NATS_CONNECTION_DISCONNECTED;
        if (attempt.status != NATS_CONNECTION_DISCONNECTED) {
            Unanswered();
        }
        // Nobody takes the key's subject: a leader being elected, or the bucket gone.
        if (attempt.status == NATS_NO_RESPONDERS) {
            Failure ignored;
            const std::int64_t stamp = m_bucketStamp;
            if (CheckBucket(deadline, ignored) && m_bucketStamp != stamp) {
                expected = m_latestKnown;
                copyUnanswered = false;
                continue;
            }
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, kLongestPause);
        MoveAwayIfUnanswered(deadline);
    }
}

NatsKeySession::Attempt NatsKeySession::GetOnce(Clock::time_point deadline, Value& value,
                                                bool& found) {
    found = false;
    // A value's size is known only once it has come. A Get waits as for the largest value the
    // session has moved (the largest the bucket holds before it has moved any), so that one
    // that meets a dead server is sent again soon; once a Get ran out of time while a value was
    // arriving (a slow link, not a dead one), as for twice the largest the bucket holds, so that
    // the rest of the reply it did not wait for cannot crowd out the next one.
    const std::size_t expected = m_slowGets            ? 2 * m_valueLimit
                                 : m_largestValue == 0 ? m_valueLimit
                                                       : m_largestValue;
    jsOptions options =
        RequestOptions(deadline, m_settings.requestWait + m_settings.TransferTime(expected));
    const std::uint64_t receivedBefore = Counts().inBytes;
    natsMsg* pMessage = nullptr;
    Attempt attempt;
    if (m_directGets) {
        jsDirectGetMsgOptions get;
        jsDirectGetMsgOptions_Init(&get);
        get.LastBySubject = m_subject.c_str();
        attempt = Attempt(js_DirectGetMsg(&pMessage, m_jetStream.get(), kStream, &options, &get));
    } else {
        jsErrCode code = static_cast<jsErrCode>(0);
        const natsStatus status = js_GetLastMsg(&pMessage, m_jetStream.get(), kStream,
                                                m_subject.c_str(), &options, &code);
        attempt = Attempt(status, code);
    }
    value.m_message.reset(pMessage);
    if (attempt.status == NATS_TIMEOUT) {
        m_slowGets = Counts().inBytes - receivedBefore >= kArrivingBytes;
    }
    if (attempt.status == NATS_NOT_FOUND && !attempt.StreamMissing()) {
        return Attempt();
    }
    if (!attempt.Ok()) {
        return attempt;
    }
    m_slowGets = false;
    m_largestValue = std::max(m_largestValue, value.Size());
    value.m_revision = natsMsg_GetSequence(pMessage);
    // A deleted or purged key has a marker, not a value.
    const char* pOperation = nullptr;
    found = natsMsgHeader_Get(pMessage, kOperationHeader, &pOperation) != NATS_OK;
    return attempt;
}

bool NatsKeySession::Get(Clock::time_point deadline, Value& value, bool& found, Failure& failure) {
    found = false;
    return Open(deadline, failure) && Retry(deadline, Failure::kRequest, failure, [&] {
               Attempt attempt = GetOnce(deadline, value, found);
               if (attempt.Ok()) {
                   if (found) {
                       Learn(deadline, value.Revision());
                   }
                   // A newer revision than the Get found makes the Get go again at once, and
                   // after a pause should it find the same revision again.
                   while (m_confirmReads && Replicated() && attempt.Ok()) {
                       const std::uint64_t read = value.m_message ? value.Revision() : 0;
                       attempt = ConfirmOnce(deadline, read);
                       if (attempt.code != JSStreamWrongLastSequenceErr) {
                           break;
                       }
                       // Values that keep coming faster than a read is confirmed pass.
                       if (Left(deadline) < kFirstPause) {
                           attempt = Attempt(NATS_TIMEOUT);
                           break;
                       }
                       attempt = GetOnce(deadline, value, found);
                       if (attempt.Ok() && (value.m_message ? value.Revision() : 0) == read) {
                           std::this_thread::sleep_for(kFirstPause);
                       }
                       if (attempt.Ok() && found) {
                           Learn(deadline, value.Revision());
                       }
                   }
                   return attempt;
               }
               // A direct get of a stream that is gone finds nobody to answer in time; a get
               // from the leader is told the stream is missing.
               const bool mayBeGone = attempt.StreamMissing() ||
                                      (m_directGets && (attempt.status == NATS_TIMEOUT ||
                                                        attempt.status == NATS_NO_RESPONDERS));
               Failure ignored;
               if (mayBeGone && CheckBucket(deadline, ignored)) {
                   attempt = GetOnce(deadline, value, found);
                   if (attempt.Ok() && found) {
                       Learn(deadline, value.Revision());
                   }
               }
               return attempt;
           });
}

NatsKeySession::ConnectionCounts NatsKeySession::Counts() const {
    natsStatistics* pStatistics = nullptr;
    ConnectionCounts counts;
    if (natsStatistics_Create(&pStatistics) == NATS_OK &&
        natsConnection_GetStats(m_connection.get(), pStatistics) == NATS_OK) {
        natsStatistics_GetCounts(pStatistics, nullptr, &counts.inBytes, nullptr, nullptr,
                                 &counts.reconnects);
    }
    natsStatistics_Destroy(pStatistics);
    return counts;
}

NatsKeySession::Attempt NatsKeySession::MakeWatcher() {
    m_watcher.reset();
    if (!m_streamEvents) {
        natsSubscription* pSubscription = nullptr;
        Attempt subscribed(
            natsConnection_SubscribeSync(&pSubscription, m_connection.get(), kStreamEvents));
        if (!subscribed.Ok()) {
            return subscribed;
        }
        m_streamEvents.reset(pSubscription);
    }
    m_reconnectsAtWatch = Reconnects();
    kvWatchOptions options;
    kvWatchOptions_Init(&options);
    options.IgnoreDeletes = true;
    options.MetaOnly = true;
    // The client makes the watcher's consumer, makes it again should it lose it, and deletes it
    // with the watcher, with the wait of its store's context: a context made for it, of a short
    // wait, and at most the caller's.
    jsOptions jetStreamOptions;
    jsOptions_Init(&jetStreamOptions);
    jetStreamOptions.Wait = std::min(kWatchWait, m_settings.requestWait).count();
    jsCtx* pJetStream = nullptr;
    natsStatus status =
        natsConnection_JetStream(&pJetStream, m_connection.get(), &jetStreamOptions);
    const JetStream jetStream(pJetStream);
    kvStore* pStore = nullptr;
    if (status == NATS_OK) {
        status = js_KeyValue(&pStore, pJetStream, kBucket);
        // The client finds no bucket where the bucket's stream is missing.
        if (status == NATS_NOT_FOUND) {
            return Attempt(status, JSStreamNotFoundErr);
        }
    }
    const Store store(pStore);
    kvWatcher* pWatcher = nullptr;
    if (status == NATS_OK) {
        status = kvStore_Watch(&pWatcher, pStore, m_natsKey.c_str(), &options);
    }
    Attempt watched(status);
    m_watcher.reset(pWatcher);
    return watched;
}

bool NatsKeySession::WatcherMayHaveMissed(bool& bucketChanged) {
    int pending = 0;
    int bytes = 0;
    bool missed = Reconnects() != m_reconnectsAtWatch;
    bucketChanged = false;
    if (natsSubscription_GetPending(m_streamEvents.get(), &pending, &bytes) == NATS_OK &&
        pending > 0) {
        missed = true;
        for (int i = 0; i < pending; ++i) {
            natsMsg* pMessage = nullptr;
            if (natsSubscription_NextMsg(&pMessage, m_streamEvents.get(), 1) == NATS_OK) {
                const std::string subject = natsMsg_GetSubject(pMessage);
                bucketChanged = bucketChanged || subject.rfind(kStreamDeleted, 0) == 0 ||
                                subject.rfind(kStreamCreated, 0) == 0;
                natsMsg_Destroy(pMessage);
            }
        }
    }
    return missed;
}

NatsKeySession::Wait NatsKeySession::AwaitRevisionAfter(std::uint64_t after, std::int64_t bucket,
                                                        Clock::time_point end, Failure& failure) {
    // A failure that no later try in this wait has overcome; cleared once a watcher works.
    bool failing = false;
    auto pause = kFirstPause;
    const auto fail = [&](const Failure& what) {
        // A time-out of the wait's last, short request must not hide the refusal before it.
        if (!failing || !what.transient || failure.transient) {
            failure = what;
        }
        failing = true;
        const auto left = Left(end);
        if (left.count() > 0) {
            std::this_thread::sleep_for(std::min(pause, left));
        }
        pause = std::min(2 * pause, kLongestWaitPause);
    };
    // A watcher made anew starts with the key's current value, so nothing is missed between two.
    // The client takes only waits of a millisecond or more, so even a time-out of 0 looks once.
    do {
        Failure opening;
        if (!Open(end, opening)) {
            fail(opening);
            continue;
        }
        ExplainRevision(end);
        const std::uint64_t floor = m_bucketStamp == bucket ? after : 0;
        if (m_latestKnown > floor) {
            return Wait::kNewer;
        }
        bool bucketChanged = false;
        if (!m_watcher || WatcherMayHaveMissed(bucketChanged)) {
            // A bucket deleted is made again, as construction makes it, and one made anew is
            // opened: its values count, whatever their revisions.
            Failure ignored;
            if (bucketChanged && CheckBucket(end, ignored) && m_bucketStamp != bucket &&
                m_latestKnown > 0) {
                return Wait::kNewer;
            }
            Attempt watched = MakeWatcher();
            // A bucket that is gone is made again, as construction makes it, and watched at once.
            Failure remaking;
            if (watched.StreamMissing() && CheckBucket(end, remaking)) {
                watched = MakeWatcher();
            }
            if (!watched.Ok()) {
                fail(Failure{Failure::kRequest, watched.text, watched.Transient()});
                continue;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        const auto slice = std::clamp(left, std::chrono::milliseconds(1), kWatchSlice);
        kvEntry* pEntry = nullptr;
        const Attempt next(kvWatcher_Next(&pEntry, m_watcher.get(), slice.count()));
        if (next.status == NATS_TIMEOUT) {
            failing = false;
            continue;
        }
        if (!next.Ok()) {
            m_watcher.reset();
            fail(Failure{Failure::kRequest, next.text, next.Transient()});
            continue;
        }
        failing = false;
        pause = kFirstPause;
        // A null entry marks the end of the values the watcher found when it was made.
        if (pEntry != nullptr) {
            if (kvEntry_Operation(pEntry) == kvOp_Put) {
                Learn(end, kvEntry_Revision(pEntry));
            }
            kvEntry_Destroy(pEntry);
            if (m_latestKnown > (m_bucketStamp == bucket ? after : 0)) {
                return Wait::kNewer;
            }
        }
    } while (Clock::now() < end);
    return failing ? Wait::kFailed : Wait::kTimedOut;
}

}  // namespace vexa
