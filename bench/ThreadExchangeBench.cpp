// SPDX-License-Identifier: MIT
// Items are InplaceMessageData in OwnerPtr<ConsumptionData>, made by the producing thread and
// deleted by the consuming one, as a host's items are.
#include "ThreadExchangeBench.h"

#include "ConsumptionData.h"
#include "DesignModelQueue.h"
#include "Depository.h"
#include "OwnerPtr.h"
#include "TbbQueue.h"
#include "TextbookQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexa::bench {

namespace {

constexpr std::int32_t kCapacity = 10;

// The deadline of the timed removes: far beyond any batch, so that every one takes an item.
constexpr std::chrono::hours kLongDeadline{1};

OwnerPtr<ConsumptionData> MakeItem() { return OwnerPtr<ConsumptionData>(new InplaceMessageData()); }

// How the consumers of a pipeline take their items.
enum class Take { Remove, RemoveFor };

// Whether the queue has a timed remove (the TBB queue has none).
template <class Queue, class = void>
struct HasRemoveFor : std::false_type {};
template <class Queue>
struct HasRemoveFor<Queue, std::void_t<decltype(std::declval<Queue&>().RemoveFor(kLongDeadline))>>
    : std::true_type {};

template <class Queue>
OwnerPtr<ConsumptionData> TakeItem(Queue& queue, Take take) {
    if constexpr (HasRemoveFor<Queue>::value) {
        if (take == Take::RemoveFor) {
            return std::move(*queue.RemoveFor(kLongDeadline));
        }
    }
    return queue.Remove();
}

// Per measured batch: `pipelines` queues, each with its own producers and consumers, move
// `items` items each; the threads are started per batch and joined before the batch ends.
template <class Queue>
void RunPipelines(benchmark::State& state, int pipelines, int producers, int consumers, int items,
                  Take take) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<Queue>> queues;
        for (int p = 0; p < pipelines; ++p) {
            queues.push_back(std::make_unique<Queue>(kCapacity));
        }
        std::vector<std::thread> threads;
        for (auto& queue : queues) {
            Queue* pQueue = queue.get();
            for (int i = 0; i < producers; ++i) {
                threads.emplace_back([pQueue, n = items / producers] {
                    for (int k = 0; k < n; ++k) {
                        pQueue->Add(MakeItem());
                    }
                });
            }
            for (int i = 0; i < consumers; ++i) {
                threads.emplace_back([pQueue, take, n = items / consumers] {
                    for (int k = 0; k < n; ++k) {
                        OwnerPtr<ConsumptionData> item = TakeItem(*pQueue, take);
                        benchmark::DoNotOptimize(item.Get());
                    }
                });
            }
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * pipelines * items);
}

// One hand-off per iteration through a queue of capacity 1: the time from the producer's Add to
// the return of the consumer's Remove. The producer waits for the consumer's acknowledgement
// before the next item, so every item meets an empty queue. Reports p50_ns and p99_ns.
template <class Queue>
void RunHandOff(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Queue queue(1);
    std::atomic<std::int64_t> acknowledged{0};
    Clock::time_point received;
    std::thread consumer([&] {
        for (std::int64_t n = 1;; ++n) {
            OwnerPtr<ConsumptionData> item = queue.Remove();
            received = Clock::now();
            acknowledged.store(n, std::memory_order_release);
            // An empty owner is the end of the run.
            if (!item) {
                return;
            }
        }
    });
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    std::int64_t sent = 0;
    for (auto _ : state) {
        OwnerPtr<ConsumptionData> item = MakeItem();
        const Clock::time_point start = Clock::now();
        queue.Add(std::move(item));
        ++sent;
        while (acknowledged.load(std::memory_order_acquire) != sent) {
            std::this_thread::yield();
        }
        const double seconds = std::chrono::duration<double>(received - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e9);
    }
    queue.Add(OwnerPtr<ConsumptionData>());
    consumer.join();
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double fraction) {
        return samples[static_cast<std::size_t>(fraction *
                                                static_cast<double>(samples.size() - 1))];
    };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
}

// One thread making an item, adding it and removing it again: the floor of the locking design.
template <class Queue>
void RunSingleThread(benchmark::State& state) {
    Queue queue(kCapacity);
    for (auto _ : state) {
        queue.Add(MakeItem());
        OwnerPtr<ConsumptionData> item = queue.Remove();
        benchmark::DoNotOptimize(item.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

template <class T>
struct QueueTag {
    using Type = T;
};

// Calls register(tag, name) for the library and each peer, in the order the table shows them.
template <class Register>
void ForEachQueue(Register&& register_) {
    register_(QueueTag<Depository>{}, "library");
    register_(QueueTag<DesignModelQueue>{}, "model");
    register_(QueueTag<TextbookQueue>{}, "textbook");
    register_(QueueTag<TbbQueue>{}, "tbb");
}

// Throughput scenarios: `pipelines` independent queues at once, each with its producers and
// consumers; the items per pipeline are divided so that every scenario moves a like amount.
// The scenario of timed removes runs only for the queues that have one.
struct PipelineScenario {
    const char* name;
    int pipelines;
    int producers;
    int consumers;
    int itemsDivisor;
    Take take;
};

constexpr PipelineScenario kPipelineScenarios[] = {
    {"1p1c", 1, 1, 1, 1, Take::Remove},
    {"4p4c", 1, 4, 4, 1, Take::Remove},
    {"8pipelines", 8, 1, 1, 4, Take::Remove},
    {"4p4c-removefor", 1, 4, 4, 1, Take::RemoveFor},
};

std::string BenchName(const char* scenario, const char* queue) {
    return "thread/" + std::string(scenario) + "/" + queue;
}

}  // namespace

void RegisterThreadExchangeBenchmarks(const BenchSettings& settings) {
    const int items = settings.itemsPerPipeline;
    const double minTime = settings.minTime;
    for (const PipelineScenario& scenario : kPipelineScenarios) {
        ForEachQueue([&](auto tag, const char* queue) {
            using Queue = typename decltype(tag)::Type;
            if (scenario.take == Take::RemoveFor && !HasRemoveFor<Queue>::value) {
                return;
            }
            benchmark::RegisterBenchmark(BenchName(scenario.name, queue).c_str(),
                                         [scenario, items](benchmark::State& state) {
                                             RunPipelines<Queue>(
                                                 state, scenario.pipelines, scenario.producers,
                                                 scenario.consumers, items / scenario.itemsDivisor,
                                                 scenario.take);
                                         })
                ->UseRealTime()
                ->MinTime(minTime);
        });
    }
    ForEachQueue([&](auto tag, const char* queue) {
        using Queue = typename decltype(tag)::Type;
        benchmark::RegisterBenchmark(BenchName("handoff", queue).c_str(), RunHandOff<Queue>)
            ->UseManualTime()
            ->Iterations(settings.handOffSamples);
    });
    ForEachQueue([&](auto tag, const char* queue) {
        using Queue = typename decltype(tag)::Type;
        benchmark::RegisterBenchmark(BenchName("single", queue).c_str(), RunSingleThread<Queue>)
            ->MinTime(minTime);
    });
}

}  // namespace vexa::bench
