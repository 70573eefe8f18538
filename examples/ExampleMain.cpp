// SPDX-License-Identifier: MIT
// ovds-example: a host that links the installed OvDataSynchronization package.
//
//   ovds-example            a producer thread hands numbered items to a consumer thread through
//                           a Depository; then this process writes a database object and starts
//                           itself again as a reader of it
//   ovds-example --read K   the reader: waits up to five seconds for the object under key K
//
// Exits 0 when every item arrived once and in order and the reader got the object written.
#include <vexa/Consumer.h>
#include <vexa/ConsumptionData.h>
#include <vexa/Depository.h>
#include <vexa/NdbObject.h>
#include <vexa/NdbObjectSharedMemory.h>
#include <vexa/OvDataSynchronizationVersion.h>
#include <vexa/Producer.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

// The host's own item type.
class Number final : public vexa::ConsumptionData {
public:
    explicit Number(int value) : m_value(value) {}
    std::wstring GetData() override { return std::to_wstring(m_value); }

private:
    int m_value;
};

constexpr int kItems = 1000;

bool HandItemsToAnotherThread() {
    vexa::Depository depository(16);
    std::vector<std::wstring> received;

    // Consumer::Run returns once the depository is closed and every item has been handed over.
    std::thread consumerThread([&] {
        vexa::Consumer consumer(&depository);
        consumer.Run([&](vexa::OwnerPtr<vexa::ConsumptionData> item) {
            received.push_back(item->GetData());
        });
    });
    std::thread producerThread([&] {
        vexa::Producer producer(&depository);
        for (int i = 0; i < kItems; ++i) {
            producer.Run([i] { return vexa::OwnerPtr<vexa::ConsumptionData>(new Number(i)); });
        }
    });
    producerThread.join();
    depository.Close();
    consumerThread.join();

    bool inOrder = received.size() == kItems;
    for (int i = 0; inOrder && i < kItems; ++i) {
        inOrder = received[static_cast<std::size_t>(i)] == std::to_wstring(i);
    }
    std::printf("threads: %zu of %d items arrived%s\n", received.size(), kItems,
                inOrder ? ", each once and in order" : ", NOT as sent");
    return inOrder;
}

vexa::NdbObject SampleObject() {
    vexa::NdbObject object;
    object.SetField(L"greeting", std::wstring(L"hello from the writer"));
    object.SetField(L"answer", std::int64_t{42});
    object.SetField(L"payload", std::vector<char>(64 * 1024, 'x'));
    return object;
}

int ReadObject(const std::string& key) {
    vexa::NdbObjectSharedMemory memory(std::wstring(key.begin(), key.end()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        vexa::OwnerPtr<vexa::NdbObject> object = memory.Read();
        if (object) {
            const bool same = *object == SampleObject();
            std::printf("reader: got an object of %zu fields, %s\n", object->FieldCount(),
                        same ? "the one written" : "NOT the one written");
            return same ? 0 : 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("reader: no object under the key\n");
    return 1;
}

#ifdef _WIN32
using ProcessId = DWORD;

ProcessId OwnProcessId() { return GetCurrentProcessId(); }

// Runs this program as `--read KEY` and waits for it: true when it exited with 0.
bool RunReader(const std::string& key) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" --read " + std::wstring(key.begin(), key.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION reader{};
    // Handles inherited: the reader writes to our standard output, also when it is a pipe.
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &reader)) {
        std::printf("exchange: cannot start the reader\n");
        return false;
    }
    CloseHandle(reader.hThread);
    DWORD code = 1;
    if (WaitForSingleObject(reader.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(reader.hProcess, 1);
        std::printf("exchange: the reader did not end in time\n");
    } else {
        GetExitCodeProcess(reader.hProcess, &code);
    }
    CloseHandle(reader.hProcess);
    return code == 0;
}
#else
using ProcessId = pid_t;

ProcessId OwnProcessId() { return getpid(); }

// Runs this program as `--read KEY` and waits for it: true when it exited with 0.
bool RunReader(const std::string& key) {
    const char* self = "/proc/self/exe";
    std::string readFlag = "--read";
    std::string keyArg = key;
    std::string selfArg = self;
    char* argv[] = {selfArg.data(), readFlag.data(), keyArg.data(), nullptr};
    pid_t reader = -1;
    if (posix_spawn(&reader, self, nullptr, nullptr, argv, environ) != 0) {
        std::printf("exchange: cannot start the reader\n");
        return false;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(reader, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(reader, SIGKILL);
            waitpid(reader, &status, 0);
            std::printf("exchange: the reader did not end in time\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// Writes the object, starts this program as its reader and keeps the writer's object alive
// until the reader has ended: the segment lives only while some process is attached to it.
bool HandObjectToAnotherProcess() {
    const std::string key = "ovds-example-" + std::to_string(OwnProcessId());
    const vexa::NdbObject object = SampleObject();
    vexa::NdbObjectSharedMemory writer(std::wstring(key.begin(), key.end()));
    if (!writer.Write(&object)) {
        std::printf("exchange: the write failed\n");
        return false;
    }
    std::fflush(stdout);
    const bool passed = RunReader(key);
    std::printf("exchange: %s\n", passed ? "the reader process got the object" : "FAILED");
    return passed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read") {
        return ReadObject(argv[2]);
    }
    std::printf("ovds-example, built against OvDataSynchronization %s\n",
                OVDATASYNCHRONIZATION_VERSION);
    const bool threadsPassed = HandItemsToAnotherThread();
    const bool exchangePassed = HandObjectToAnotherProcess();
    return threadsPassed && exchangePassed ? 0 : 1;
}
