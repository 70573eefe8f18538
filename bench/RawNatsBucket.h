// SPDX-License-Identifier: MIT
// RawNatsBucket: the NATS C client's own key-value calls, with none of the library around them,
// as the benchmarks' measure of what the library adds to a Put and a Get.
//
// It connects to one server and opens the bucket "OvdsBenchRaw", making it when missing with the
// settings the library gives its own bucket (one value per key, file storage, values of at most
// 8 MiB, one replica). Put stores bytes with kvStore_Put; Get fetches the latest value with
// kvStore_Get and gives its size, having the value in hand as a reader would.
//
// Not thread safe: one thread uses an object.
#pragma once

#include <nats/nats.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vexa::bench {

class RawNatsBucket {
public:
    RawNatsBucket(const std::string& url, std::string key);
    ~RawNatsBucket();

    RawNatsBucket(const RawNatsBucket&) = delete;
    RawNatsBucket& operator=(const RawNatsBucket&) = delete;

    // Whether the connection and the bucket were opened.
    bool Ready() const { return m_pStore != nullptr; }

    bool Put(const void* pData, std::size_t size);
    // The size of the key's latest value; nothing when it has none or the Get failed.
    std::optional<std::size_t> Get();

private:
    const std::string m_key;
    natsConnection* m_pConnection = nullptr;
    jsCtx* m_pJetStream = nullptr;
    kvStore* m_pStore = nullptr;
};

}  // namespace vexa::bench
