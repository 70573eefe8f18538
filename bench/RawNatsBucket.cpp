// SPDX-License-Identifier: MIT
#include "RawNatsBucket.h"

#include <cstdint>
#include <utility>

namespace vexa::bench {

namespace {

const char kBucket[] = "OvdsBenchRaw";
constexpr std::int32_t kMaxValueBytes = 8 << 20;

}  // namespace

RawNatsBucket::RawNatsBucket(const std::string& url, std::string key) : m_key(std::move(key)) {
    if (natsConnection_ConnectTo(&m_pConnection, url.c_str()) != NATS_OK ||
        natsConnection_JetStream(&m_pJetStream, m_pConnection, nullptr) != NATS_OK) {
        return;
    }
    if (js_KeyValue(&m_pStore, m_pJetStream, kBucket) == NATS_OK) {
        return;
    }
    kvConfig config;
    kvConfig_Init(&config);
    config.Bucket = kBucket;
    config.History = 1;
    config.MaxValueSize = kMaxValueBytes;
    config.StorageType = js_FileStorage;
    if (js_CreateKeyValue(&m_pStore, m_pJetStream, &config) != NATS_OK) {
        m_pStore = nullptr;
    }
}

RawNatsBucket::~RawNatsBucket() {
    kvStore_Destroy(m_pStore);
    jsCtx_Destroy(m_pJetStream);
    natsConnection_Destroy(m_pConnection);
}

bool RawNatsBucket::Put(const void* pData, std::size_t size) {
    std::uint64_t revision = 0;
    return kvStore_Put(&revision, m_pStore, m_key.c_str(), pData, static_cast<int>(size)) ==
           NATS_OK;
}

std::optional<std::size_t> RawNatsBucket::Get() {
    kvEntry* pEntry = nullptr;
    if (kvStore_Get(&pEntry, m_pStore, m_key.c_str()) != NATS_OK) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(kvEntry_ValueLen(pEntry));
    kvEntry_Destroy(pEntry);
    return size;
}

}  // namespace vexa::bench
