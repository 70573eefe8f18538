// SPDX-License-Identifier: MIT
#include "Soaks.h"

#include "NdbObjectSharedMemory.h"
#include "TestObjects.h"
#include "WideText.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vexa::soak {

namespace {

constexpr int kKeys = 3;
constexpr int kReadersPerKey = 2;
// A reader's pause between two Reads, which leaves the writer moments with nobody attached.
constexpr auto kReaderPause = std::chrono::microseconds(200);

// The warnings of a refused Write: the segment's, then the object exchange's.
const std::wstring kCreateError = L"QSharedMemory create error:";
const std::wstring kResetFailed = L"共享内存块重置失败";

std::wstring KeyName(int key) {
    return L"ovds-soak-" + std::to_wstring(getpid()) + L"-" + std::to_wstring(key);
}

}  // namespace

std::string RunSegmentSoak(SoakDiagnostics& diagnostics,
                           std::chrono::steady_clock::time_point deadline) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> withoutSegment{0};

    std::thread writer([&] {
        std::vector<std::unique_ptr<NdbObjectSharedMemory>> segments;
        std::vector<std::int64_t> next(kKeys, 0);
        for (int key = 0; key < kKeys; ++key) {
            segments.push_back(std::make_unique<NdbObjectSharedMemory>(KeyName(key)));
        }
        while (!stop.load(std::memory_order_relaxed)) {
            for (int key = 0; key < kKeys; ++key) {
                const NdbObject object = support::MakeObject(next[key], key);
                if (segments[key]->Write(&object)) {
                    ++next[key];
                    written.fetch_add(1, std::memory_order_relaxed);
                } else {
                    refused.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    });

    std::vector<std::thread> readers;
    for (int key = 0; key < kKeys; ++key) {
        for (int i = 0; i < kReadersPerKey; ++i) {
            readers.emplace_back([&, key] {
                std::int64_t newest = -1;
                while (!stop.load(std::memory_order_relaxed)) {
                    const OwnerPtr<NdbObject> opObject = NdbObjectSharedMemory(KeyName(key)).Read();
                    if (!opObject) {
                        withoutSegment.fetch_add(1, std::memory_order_relaxed);
                    } else if (const auto genuine = support::GenuineNumbers(*opObject); !genuine) {
                        diagnostics.Fail("key " + std::to_string(key) + ": a corrupted object");
                    } else if (genuine->key != key) {
                        diagnostics.Fail("key " + std::to_string(key) + ": an object of key " +
                                         std::to_string(genuine->key));
                    } else if (genuine->seq < newest) {
                        diagnostics.Fail("key " + std::to_string(key) + ": object " +
                                         std::to_string(genuine->seq) + " after " +
                                         std::to_string(newest));
                    } else {
                        newest = genuine->seq;
                        read.fetch_add(1, std::memory_order_relaxed);
                    }
                    std::this_thread::sleep_for(kReaderPause);
                }
            });
        }
    }

    std::this_thread::sleep_until(deadline);
    stop = true;
    writer.join();
    for (auto& thread : readers) {
        thread.join();
    }

    const std::string createError = WideToUtf8(kCreateError);
    const std::string resetFailed = WideToUtf8(kResetFailed);
    for (const auto& [message, count] : diagnostics.Warnings()) {
        if (message.rfind(createError, 0) != 0 && message != resetFailed) {
            diagnostics.Fail(std::to_string(count) + " unexpected warnings \"" + message + "\"");
        }
    }

    return "objects: " + std::to_string(written) + " written over " + std::to_string(kKeys) +
           " keys (" + std::to_string(refused) + " Writes refused while a reader was attached), " +
           std::to_string(read) + " read and checked by " + std::to_string(readers.size()) +
           " readers, " + std::to_string(withoutSegment) + " Reads found no segment";
}

}  // namespace vexa::soak
