// SPDX-License-Identifier: MIT
// Many producers and consumers on one depository, and on several depositories at once: every
// item is handed out exactly once, to a consumer of its own depository, and the items of one
// producer leave in the order that producer stored them.
//
// OVDS_STRESS_ITEMS sets the number of items of each case (default 200000). A case takes as long
// as the machine needs; it fails only when no item moves for a long while, which no slowness
// explains.
#include "Depository.h"

#include "BoundedThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

// One item: which producer stored it, in which depository, and its place in that producer's run.
class Ticket : public ConsumptionData {
public:
    Ticket(int depository, int producer, int sequence, std::atomic<long>* pDestroyed)
        : m_depository(depository),
          m_producer(producer),
          m_sequence(sequence),
          m_pDestroyed(pDestroyed) {}
    ~Ticket() override { ++*m_pDestroyed; }
    std::wstring GetData() override { return std::to_wstring(m_sequence); }

    const int m_depository;
    const int m_producer;  // numbered across all depositories
    const int m_sequence;

private:
    std::atomic<long>* m_pDestroyed;
};

// What one consumer saw; written by that consumer alone, read after it is joined.
struct ConsumerRecord {
    std::vector<int> lastSequence;           // per producer; -1 before its first item
    std::vector<std::pair<int, int>> taken;  // (producer, sequence)
    long outOfOrder = 0;
    long wrongDepository = 0;
    long empty = 0;
};

struct StressShape {
    const char* name;
    int depositories;
    int producersEach;
    int consumersEach;
    std::int32_t capacity;
};

void PrintTo(const StressShape& shape, std::ostream* pStream) { *pStream << shape.name; }

// Returns once `moved` has reached `total`. While it stays unchanged for kStuckLimit, the run is
// stuck for good (a deadlock or a lost wake-up): the test fails and the process ends at once,
// since the blocked threads can be neither joined nor abandoned.
void AwaitProgressTo(const std::atomic<long>& moved, long total) {
    long last = moved.load();
    auto lastChange = std::chrono::steady_clock::now();
    while (last < total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long now = moved.load();
        if (now != last) {
            last = now;
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange > test::kStuckLimit) {
            ADD_FAILURE() << "no item moved for " << test::kStuckLimit.count() << " s, at " << last
                          << " of " << total << ": the run is stuck; ending the test run";
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
    }
}

long ItemsPerCase() {
    const char* value = std::getenv("OVDS_STRESS_ITEMS");
    const long items = value != nullptr ? std::atol(value) : 200000;
    return items > 0 ? items : 200000;
}

class DepositoryStressTest : public ::testing::TestWithParam<StressShape> {};

TEST_P(DepositoryStressTest, EveryItemOnceAndInEachProducersOrder) {
    const StressShape& shape = GetParam();
    const int producers = shape.depositories * shape.producersEach;
    const int perProducer = static_cast<int>(ItemsPerCase() / producers);
    const long perDepository = static_cast<long>(perProducer) * shape.producersEach;
    const long total = perDepository * shape.depositories;

    std::vector<std::unique_ptr<Depository>> depositories;
    for (int d = 0; d < shape.depositories; ++d) {
        depositories.push_back(std::make_unique<Depository>(shape.capacity));
    }
    std::atomic<long> destroyed{0};
    std::atomic<long> moved{0};  // items taken by consumers and items stored by producers
    std::vector<ConsumerRecord> records(
        static_cast<std::size_t>(shape.depositories * shape.consumersEach));

    const auto start = std::chrono::steady_clock::now();
    {
        // Declared after what they use, so they are joined before it goes.
        std::vector<std::thread> threads;
        for (int d = 0; d < shape.depositories; ++d) {
            Depository& depository = *depositories[static_cast<std::size_t>(d)];
            for (int c = 0; c < shape.consumersEach; ++c) {
                ConsumerRecord& record = records[static_cast<std::size_t>(d) *
                                                     static_cast<std::size_t>(shape.consumersEach) +
                                                 static_cast<std::size_t>(c)];
                // Consumers of one depository split its items between them.
                const long quota = perDepository / shape.consumersEach +
                                   (c == 0 ? perDepository % shape.consumersEach : 0);
                threads.emplace_back([&depository, &record, &moved, quota, d, producers] {
                    record.lastSequence.assign(static_cast<std::size_t>(producers), -1);
                    record.taken.reserve(static_cast<std::size_t>(quota));
                    for (long i = 0; i < quota; ++i) {
                        const OwnerPtr<ConsumptionData> item = depository.Remove();
                        ++moved;
                        const auto* pTicket = dynamic_cast<const Ticket*>(item.Get());
                        if (pTicket == nullptr) {
                            ++record.empty;
                            continue;
                        }
                        if (pTicket->m_depository != d) {
                            ++record.wrongDepository;
                        }
                        int& last =
                            record.lastSequence[static_cast<std::size_t>(pTicket->m_producer)];
                        if (pTicket->m_sequence <= last) {
                            ++record.outOfOrder;
                        }
                        last = pTicket->m_sequence;
                        record.taken.emplace_back(pTicket->m_producer, pTicket->m_sequence);
                    }
                });
            }
            for (int p = 0; p < shape.producersEach; ++p) {
                const int producer = d * shape.producersEach + p;
                threads.emplace_back([&depository, &destroyed, &moved, d, producer, perProducer] {
                    for (int s = 0; s < perProducer; ++s) {
                        depository.Add(
                            OwnerPtr<ConsumptionData>(new Ticket(d, producer, s, &destroyed)));
                        ++moved;
                    }
                });
            }
        }
        AwaitProgressTo(moved, 2 * total);
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ stress   ] %s: %ld items, %d depositories, %d producers, %d consumers, %.2f s\n",
                shape.name, total, shape.depositories, producers,
                shape.depositories * shape.consumersEach, seconds);

    std::vector<std::vector<int>> deliveries(
        static_cast<std::size_t>(producers),
        std::vector<int>(static_cast<std::size_t>(perProducer)));
    long outOfOrder = 0;
    long wrongDepository = 0;
    long empty = 0;
    for (const ConsumerRecord& record : records) {
        outOfOrder += record.outOfOrder;
        wrongDepository += record.wrongDepository;
        empty += record.empty;
        for (const auto& [producer, sequence] : record.taken) {
            ++deliveries[static_cast<std::size_t>(producer)][static_cast<std::size_t>(sequence)];
        }
    }
    long notOnce = 0;
    for (const std::vector<int>& counts : deliveries) {
        notOnce += std::count_if(counts.begin(), counts.end(), [](int n) { return n != 1; });
    }
    EXPECT_EQ(notOnce, 0) << "items delivered never or more than once";
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(wrongDepository, 0);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(destroyed.load(), total);
    for (const auto& depository : depositories) {
        EXPECT_TRUE(depository->Empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DepositoryStressTest,
                         ::testing::Values(StressShape{"OneDepository", 1, 4, 4, 8},
                                           StressShape{"SeveralDepositories", 4, 2, 2, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
