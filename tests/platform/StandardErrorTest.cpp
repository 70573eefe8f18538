// SPDX-License-Identifier: MIT
// The default sinks on a standard error that the host writes to as well: the host's lines and
// ours all arrive, in order, whatever orientation the host gave the stream, and the stream keeps
// that orientation. A console (where Windows gets wide text through WriteConsoleW) cannot be
// made here: these cases write to a file.
#include "DebugMessageMgr.h"
#include "LogManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vexa {
namespace {

std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

void WriteBytes(const std::string& ascii) { std::fputs(ascii.c_str(), stderr); }

void WriteWide(const std::string& ascii) {
#ifdef _WIN32
    _setmode(_fileno(stderr), _O_U16TEXT);
#else
    std::fwide(stderr, 1);
#endif
    std::fputws(Widened(ascii).c_str(), stderr);
}

void WriteWcerr(const std::string& ascii) { std::wcerr << Widened(ascii) << std::flush; }

// What the host's ASCII text becomes in the file, as the test reads it back.
std::string AsBytes(const std::string& ascii) { return ascii; }

std::string AsWide(const std::string& ascii) {
#ifdef _WIN32
    // UTF-16LE with the text mode's "\r\n"; the test reads the file in text mode, which joins no
    // "\r" and "\n" that are not next to each other.
    std::string bytes;
    for (const char c : ascii) {
        if (c == '\n') {
            bytes += std::string("\r\0", 2);
        }
        bytes += c;
        bytes += '\0';
    }
    return bytes;
#else
    return ascii;
#endif
}

struct HostStream {
    const char* name;
    void (*write)(const std::string& ascii);
    std::string (*written)(const std::string& ascii);
};

void PrintTo(const HostStream& host, std::ostream* out) { *out << host.name; }

class StandardErrorTest : public testing::TestWithParam<HostStream> {
protected:
    void TearDown() override {
        // The next case starts from a stream without orientation.
#ifdef _WIN32
        _setmode(_fileno(stderr), _O_TEXT);
#else
        std::freopen(nullptr, "a", stderr);
#endif
    }
};

TEST_P(StandardErrorTest, HostLinesAndDefaultSinkLinesArriveInOrder) {
    const HostStream& host = GetParam();
    testing::internal::CaptureStderr();
    host.write("host: before\n");
    const int orientation = std::fwide(stderr, 0);
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(
        "Components/OvDataSynchronization/Producer.cpp", 11, "vexa::Producer::Producer",
        L"pDepository为空!", L"OvDataSynchronization", L"2026-12-22");
    LogManager::CreateOrGetForWrite(L"", L"", false)
        ->WriteLine(LogTypeThreadMessage, L"这里是子线程，处理完数据向主线程发送消息:", false);
    host.write("host: after\n");
    const std::string captured = testing::internal::GetCapturedStderr();

    EXPECT_EQ(captured, host.written("host: before\n") +
                            u8"warning: Components/OvDataSynchronization/Producer.cpp:11: "
                            u8"vexa::Producer::Producer: pDepository为空! "
                            u8"[OvDataSynchronization 2026-12-22]\n"
                            u8"log[6] 这里是子线程，处理完数据向主线程发送消息:\n" +
                            host.written("host: after\n"));
    EXPECT_EQ(std::fwide(stderr, 0), orientation) << "the stream's orientation changed";
}

INSTANTIATE_TEST_SUITE_P(Hosts, StandardErrorTest,
                         testing::Values(HostStream{"Bytes", WriteBytes, AsBytes},
                                         HostStream{"Wide", WriteWide, AsWide},
                                         HostStream{"Wcerr", WriteWcerr, AsBytes}),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard error pointed at a file, as a host's redirection does, and read back byte for byte;
// the file is removed with the object.
class RedirectedStandardError {
public:
    explicit RedirectedStandardError(const std::string& path) : m_path(path) {
        std::fflush(stderr);
        m_saved = Dup(Fileno(stderr));
        // Text mode, which _dup2 hands on to the descriptor: as a shell's redirection leaves it.
        std::FILE* file = std::fopen(m_path.c_str(), "w");
        Dup2(Fileno(file), Fileno(stderr));
        std::fclose(file);
    }
    ~RedirectedStandardError() {
        Restore();
        std::remove(m_path.c_str());
    }

    RedirectedStandardError(const RedirectedStandardError&) = delete;
    RedirectedStandardError& operator=(const RedirectedStandardError&) = delete;

    // Points standard error back and answers what the file received.
    std::string Restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            Dup2(m_saved, Fileno(stderr));
            Close(m_saved);
            m_saved = -1;
        }
        std::ifstream file(m_path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

private:
#ifdef _WIN32
    static int Fileno(std::FILE* stream) { return _fileno(stream); }
    static int Dup(int fd) { return _dup(fd); }
    static void Dup2(int from, int to) { _dup2(from, to); }
    static void Close(int fd) { _close(fd); }
#else
    static int Fileno(std::FILE* stream) { return fileno(stream); }
    static int Dup(int fd) { return dup(fd); }
    static void Dup2(int from, int to) { dup2(from, to); }
    static void Close(int fd) { close(fd); }
#endif

    const std::string m_path;
    int m_saved = -1;
};

// The default sinks end their lines as the host's stdio ends its own in a file or a pipe: "\r\n"
// on Windows, where the C runtime's text mode writes them so, "\n" elsewhere. A redirected
// standard error then holds one kind of line end.
TEST(StandardErrorLineEndTest, DefaultSinksEndLinesAsTheHostsStdioDoes) {
#ifdef _WIN32
    const std::string lineEnd = "\r\n";
#else
    const std::string lineEnd = "\n";
#endif
    RedirectedStandardError redirected(testing::TempDir() + "ovds-line-ends.txt");
    std::fputs("host: before\n", stderr);
    DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(
        "Components/OvDataSynchronization/Producer.cpp", 11, "vexa::Producer::Producer",
        L"pDepository为空!", L"OvDataSynchronization", L"2026-12-22");
    LogManager::CreateOrGetForWrite(L"", L"", false)
        ->WriteLine(LogTypeThreadMessage, L"这里是子线程，处理完数据向主线程发送消息:", false);
    std::fputs("host: after\n", stderr);

    EXPECT_EQ(redirected.Restore(),
              "host: before" + lineEnd +
                  u8"warning: Components/OvDataSynchronization/Producer.cpp:11: "
                  u8"vexa::Producer::Producer: pDepository为空! "
                  u8"[OvDataSynchronization 2026-12-22]" +
                  lineEnd + u8"log[6] 这里是子线程，处理完数据向主线程发送消息:" + lineEnd +
                  "host: after" + lineEnd);
}

}  // namespace
}  // namespace vexa
