// SPDX-License-Identifier: MIT
// Every round trip is one Write by the writer (this process) and one read by a reader process
// that makes its handle afresh, reads a copy of the object out and destroys the handle, the two
// taking turns over a pipe. The peers do the same with the same blob.
#include "ProcessExchangeBench.h"

#include "FloorSegment.h"
#include "IDbObject.h"
#include "IDbObjectArchiveUtils.h"
#ifdef OVDS_BENCH_NATS
#include "NatsExchangeBench.h"
#endif
#include "NdbObject.h"
#include "NdbObjectSharedMemory.h"
#include "OwnerPtr.h"
#include "PosixSegment.h"
#include "ReaderProcess.h"
#include "WideText.h"

#include <QFile>
#include <QSharedMemory>
#include <QString>

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <variant>
#include <string>
#include <vector>

namespace vexa::bench {

namespace {

struct ObjectSize {
    const char* label;
    std::size_t bytes;
};

constexpr ObjectSize kSizes[] = {
    {"64B", 64}, {"4KiB", 4 << 10}, {"1MiB", 1 << 20}, {"64MiB", 64 << 20}};

constexpr std::size_t kLargest = 64 << 20;

// A key no other process uses: the pid, a random part and a count.
std::string UniqueKey(const char* kind) {
    static std::mt19937_64 random{std::random_device{}()};
    static int count = 0;
    return "ovds-bench-" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000) +
           "-" + kind + "-" + std::to_string(++count);
}

std::vector<char> MakeBlob(std::size_t size) {
    std::vector<char> blob(size);
    for (std::size_t i = 0; i < size; ++i) {
        blob[i] = static_cast<char>(i * 131 + 7);
    }
    return blob;
}

}  // namespace

// Runs round trips until Google Benchmark has enough: `write` stores the blob, then the reader
// takes its turn. Any failure ends the benchmark with an error instead of a figure.
void RunRoundTrips(benchmark::State& state, ReaderProcess& reader, std::size_t size,
                   const std::function<bool()>& write) {
    // One round trip first, untimed, so that no figure includes a process's first touches.
    if (!reader.Ready() || !write() || !reader.Round()) {
        state.SkipWithError("the first round trip failed");
        return;
    }
    for (auto _ : state) {
        if (!write()) {
            state.SkipWithError("the writer failed");
            return;
        }
        if (!reader.Round()) {
            state.SkipWithError("the reader did not find the object written");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

namespace {

NdbObject MakeObject(std::size_t size) {
    NdbObject object;
    object.SetField(L"blob", MakeBlob(size));
    return object;
}

// The library: the writer's object stays alive and Writes again for every round trip, the
// reader makes an object for the key, Reads and destroys it.
void LibraryRoundTrips(benchmark::State& state, std::size_t size) {
    const std::string key = UniqueKey("library");
    {
        const NdbObject object = MakeObject(size);
        NdbObjectSharedMemory writer(Utf8ToWide(key));
        ReaderProcess reader("library", key, size);
        RunRoundTrips(state, reader, size, [&] { return writer.Write(&object); });
    }
    // The segment's lock file, "<Qt's native key>.lock.<uid>", stays behind for later users of
    // the key; nobody uses a benchmark's key again.
    QSharedMemory probe;
    probe.setKey(QString::fromStdString(key));
    QFile::remove(probe.nativeKey() + QStringLiteral(".lock.") + QString::number(geteuid()));
}

bool LibraryRead(const std::string& key, std::size_t size) {
    NdbObjectSharedMemory reader(Utf8ToWide(key));
    const OwnerPtr<NdbObject> object = reader.Read();
    const NdbValue* pBlob = object ? object->GetField(L"blob") : nullptr;
    const auto* pBytes = pBlob != nullptr ? std::get_if<std::vector<char>>(pBlob) : nullptr;
    return pBytes != nullptr && pBytes->size() == size;
}

// The plain QSharedMemory pattern the library's segment follows, with memcpy in place of the
// archive: the writer recreates the segment at the blob's size and copies a 32-bit length and
// the blob in under the segment's lock; the reader attaches read-only, copies them out under the
// lock and detaches.
void QtRoundTrips(benchmark::State& state, std::size_t size) {
    const std::string key = UniqueKey("qt");
    const std::vector<char> blob = MakeBlob(size);
    QSharedMemory segment(QString::fromStdString(key));
    ReaderProcess reader("qt", key, size);
    RunRoundTrips(state, reader, size, [&] {
        segment.detach();
        if (!segment.create(static_cast<int>(size + 4))) {
            return false;
        }
        segment.lock();
        const auto length = static_cast<std::int32_t>(size);
        std::memcpy(segment.data(), &length, 4);
        std::memcpy(static_cast<char*>(segment.data()) + 4, blob.data(), size);
        segment.unlock();
        return true;
    });
}

bool QtRead(const std::string& key, std::size_t size) {
    QSharedMemory segment(QString::fromStdString(key));
    if (!segment.attach(QSharedMemory::ReadOnly)) {
        return false;
    }
    segment.lock();
    const auto* pData = static_cast<const char*>(segment.constData());
    std::int32_t length = -1;
    std::memcpy(&length, pData, 4);
    bool found = false;
    if (length >= 0 && static_cast<std::size_t>(length) == size &&
        static_cast<std::size_t>(segment.size()) >= size + 4) {
        std::vector<char> blob(pData + 4, pData + 4 + size);
        found = !blob.empty();
    }
    segment.unlock();
    return found;
}

// Raw POSIX shared memory: one segment, made once at the largest size and reused, the blob
// copied in and out under a process-shared mutex.
void PosixRoundTrips(benchmark::State& state, std::size_t size) {
    const std::string name = "/" + UniqueKey("posix");
    const std::vector<char> blob = MakeBlob(size);
    auto segment = PosixSegment::Create(name, kLargest);
    if (!segment) {
        state.SkipWithError("shm_open failed");
        return;
    }
    ReaderProcess reader("posix", name, size);
    RunRoundTrips(state, reader, size, [&] {
        segment->Write(blob.data(), size);
        return true;
    });
}

// The design's floor: a new System V segment per object and one copy into it; the reader
// attaches, copies the payload out and detaches, with no lock, key file or check.
void FloorRoundTrips(benchmark::State& state, std::size_t size) {
    const std::vector<char> blob = MakeBlob(size);
    auto segment = FloorSegment::Create();
    if (!segment) {
        state.SkipWithError("no free System V key");
        return;
    }
    ReaderProcess reader("floor", std::to_string(segment->Key()), size);
    RunRoundTrips(state, reader, size, [&] { return segment->Write(blob.data(), size); });
}

// Copy bandwidth into `size` bytes of pages mapped afresh for every copy, as a new segment's
// are; with `populate` the pages are first filled in one call.
void MemcpyFresh(benchmark::State& state, std::size_t size, bool populate) {
    const std::vector<char> source = MakeBlob(size);
    for (auto _ : state) {
        void* pTarget =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pTarget == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            return;
        }
        if (populate) {
            madvise(pTarget, size, MADV_POPULATE_WRITE);
        }
        std::memcpy(pTarget, source.data(), size);
        benchmark::ClobberMemory();
        munmap(pTarget, size);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// Copy bandwidth into pages already touched: the machine's limit.
void MemcpyTouched(benchmark::State& state, std::size_t size) {
    const std::vector<char> source = MakeBlob(size);
    std::vector<char> target(size, 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The platform's serialisation of an object of one blob field alone, as Write runs it.
void ArchiveStore(benchmark::State& state, std::size_t size) {
    const NdbObject object = MakeObject(size);
    const IDbObject* pView = object.QueryInterface(IDbObject::ClassType());
    for (auto _ : state) {
        std::vector<char> bytes;
        std::wstring error;
        if (!IDbObjectArchiveUtils::StoreDbObject(pView, bytes, &error)) {
            state.SkipWithError(("StoreDbObject failed: " + WideToUtf8(error)).c_str());
            return;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

// The platform's deserialisation of those bytes into a new object alone, as Read runs it.
void ArchiveLoad(benchmark::State& state, std::size_t size) {
    const NdbObject object = MakeObject(size);
    std::vector<char> bytes;
    std::wstring error;
    IDbObjectArchiveUtils::StoreDbObject(object.QueryInterface(IDbObject::ClassType()), bytes,
                                         &error);
    for (auto _ : state) {
        bool succeeded = false;
        OwnerPtr<IDbObject> loaded = IDbObjectArchiveUtils::LoadDbObject(bytes, succeeded, &error);
        if (!loaded || !succeeded) {
            state.SkipWithError(("LoadDbObject failed: " + WideToUtf8(error)).c_str());
            return;
        }
        benchmark::DoNotOptimize(loaded.Get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

}  // namespace

void RegisterRoundTrips(std::initializer_list<RoundTripPeer> peers, bool upTo64MiB,
                        const BenchSettings& settings) {
    for (const ObjectSize& size : kSizes) {
        if (size.bytes == kLargest && !upTo64MiB) {
            continue;
        }
        for (const RoundTripPeer& peer : peers) {
            const auto roundTrips = peer.roundTrips;
            const std::size_t bytes = size.bytes;
            benchmark::RegisterBenchmark(
                (std::string("process/") + size.label + "/" + peer.name).c_str(),
                [roundTrips, bytes](benchmark::State& state) { roundTrips(state, bytes); })
                ->UseRealTime()
                ->MinTime(settings.minTime);
        }
    }
}

void RegisterProcessExchangeBenchmarks(const BenchSettings& settings) {
    RegisterRoundTrips({{"library", LibraryRoundTrips},
                        {"qt", QtRoundTrips},
                        {"floor", FloorRoundTrips},
                        {"posix", PosixRoundTrips}},
                       true, settings);
    const std::pair<const char*, void (*)(benchmark::State&)> kCopies[] = {
        {"memcpy/64MiB/fresh",
         [](benchmark::State& state) { MemcpyFresh(state, kLargest, false); }},
        {"memcpy/64MiB/populated",
         [](benchmark::State& state) { MemcpyFresh(state, kLargest, true); }},
        {"memcpy/64MiB/touched", [](benchmark::State& state) { MemcpyTouched(state, kLargest); }},
        {"archive/64MiB/store", [](benchmark::State& state) { ArchiveStore(state, kLargest); }},
        {"archive/64MiB/load", [](benchmark::State& state) { ArchiveLoad(state, kLargest); }},
    };
    for (const auto& [name, run] : kCopies) {
        benchmark::RegisterBenchmark(name, run)->MinTime(settings.minTime)->UseRealTime();
    }
}

int RunReader(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const std::string kind = argv[2];
    const std::string key = argv[3];
    const auto size = static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10));
    if (kind == "library") {
        return ServeReads([&] { return LibraryRead(key, size); });
    }
    if (kind == "qt") {
        return ServeReads([&] { return QtRead(key, size); });
    }
#ifdef OVDS_BENCH_NATS
    if (kind == "nats") {
        return ServeNatsReads(key, size);
    }
#endif
    if (kind == "floor") {
        const auto floorKey = static_cast<key_t>(std::strtol(key.c_str(), nullptr, 10));
        return ServeReads([&] { return FloorSegment::Read(floorKey, size); });
    }
    if (kind == "posix") {
        auto segment = PosixSegment::Open(key);
        if (!segment) {
            return 1;
        }
        return ServeReads([&] { return segment->Read().size() == size; });
    }
    return 2;
}

}  // namespace vexa::bench
