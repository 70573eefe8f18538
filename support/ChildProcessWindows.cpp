// SPDX-License-Identifier: MIT
// ChildProcess on Windows: CreateProcessW with anonymous pipes, TerminateProcess.
#include "ChildProcess.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vexa::support {

namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

std::string LastErrorText(const std::string& what) {
    return what + ": Windows error " + std::to_string(GetLastError());
}

// One argument as the C runtime's command-line parser reads it back unchanged: quoted when it
// holds blanks or quotes, with the backslashes before a quote doubled.
void AppendQuoted(std::wstring& commandLine, const std::wstring& argument) {
    if (!commandLine.empty()) {
        commandLine += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        commandLine += argument;
        return;
    }
    commandLine += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        commandLine.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        commandLine += unit;
    }
    commandLine.append(2 * backslashes, L'\\');
    commandLine += L'"';
}

void CloseIfOpen(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// The handles a child inherits are made inheritable only while it is being started, under this
// lock, and each child is given the list of exactly its own: a child started meanwhile by another
// thread inherits none of another child's pipe ends.
std::mutex g_startMutex;

}  // namespace

struct ChildProcess::Platform {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE input = nullptr;   // our end of the child's standard input
    HANDLE output = nullptr;  // our end of the child's standard output

    ~Platform() {
        CloseIfOpen(input);
        CloseIfOpen(output);
        CloseIfOpen(process);
    }
};

std::string ChildProcess::SelfPath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return Narrow(path);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    auto platform = std::make_unique<Platform>();
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (!CreatePipe(&childInput, &platform->input, nullptr, 0)) {
        m_error = LastErrorText("CreatePipe");
        return;
    }
    if (!CreatePipe(&platform->output, &childOutput, nullptr, 0)) {
        m_error = LastErrorText("CreatePipe");
        CloseHandle(childInput);
        return;
    }
    const std::wstring programPath = Widen(program);
    std::wstring commandLine;
    AppendQuoted(commandLine, programPath);
    for (const std::string& argument : arguments) {
        AppendQuoted(commandLine, Widen(argument));
    }

    PROCESS_INFORMATION started{};
    BOOL created = FALSE;
    {
        std::lock_guard<std::mutex> lock(g_startMutex);
        HANDLE childError = nullptr;
        const HANDLE ourError = GetStdHandle(STD_ERROR_HANDLE);
        if (ourError != nullptr && ourError != INVALID_HANDLE_VALUE) {
            DuplicateHandle(GetCurrentProcess(), ourError, GetCurrentProcess(), &childError, 0,
                            TRUE, DUPLICATE_SAME_ACCESS);
        }
        SetHandleInformation(childInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(childOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        HANDLE inherited[3] = {childInput, childOutput, childError};
        const DWORD inheritedCount = childError != nullptr ? 3 : 2;

        SIZE_T listSize = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
        std::vector<char> listStorage(listSize);
        auto* pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
        const bool listReady =
            InitializeProcThreadAttributeList(pList, 1, 0, &listSize) &&
            UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                      inheritedCount * sizeof(HANDLE), nullptr, nullptr);
        if (listReady) {
            STARTUPINFOEXW startup{};
            startup.StartupInfo.cb = sizeof startup;
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = childInput;
            startup.StartupInfo.hStdOutput = childOutput;
            startup.StartupInfo.hStdError = childError;
            startup.lpAttributeList = pList;
            created = CreateProcessW(programPath.c_str(), commandLine.data(), nullptr, nullptr,
                                     TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                     &startup.StartupInfo, &started);
            m_error = created ? std::string() : LastErrorText("cannot start " + program);
            DeleteProcThreadAttributeList(pList);
        } else {
            m_error = LastErrorText("cannot list the handles a child inherits");
        }
        CloseIfOpen(childError);
        CloseHandle(childInput);
        CloseHandle(childOutput);
    }
    if (!created) {
        return;
    }
    CloseHandle(started.hThread);
    platform->process = started.hProcess;
    platform->id = started.dwProcessId;
    m_platform = std::move(platform);
}

// Platform's destructor closes the handles.
ChildProcess::~ChildProcess() {
    if (m_platform) {
        Finish();
    }
}

bool ChildProcess::Started() const { return m_platform != nullptr; }

std::int64_t ChildProcess::Id() const { return m_platform ? m_platform->id : 0; }

// Anonymous pipes cannot be waited on with a time-out, so the wait asks the pipe how much it
// holds, every millisecond, until something has arrived or the time is up.
void ChildProcess::Receive(std::chrono::milliseconds timeout) {
    if (!m_platform || m_platform->output == nullptr) {
        m_outputEnded = true;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(m_platform->output, nullptr, 0, nullptr, &available, nullptr)) {
            CloseIfOpen(m_platform->output);  // broken: the child's end is closed
            m_outputEnded = true;
            return;
        }
        if (available > 0) {
            std::string chunk(std::min<DWORD>(available, 65536), '\0');
            DWORD count = 0;
            if (ReadFile(m_platform->output, chunk.data(), static_cast<DWORD>(chunk.size()), &count,
                         nullptr) &&
                count > 0) {
                m_received.append(chunk.data(), count);
            }
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        Sleep(1);
    }
}

bool ChildProcess::Send(const std::string& line) {
    if (!m_platform || m_platform->input == nullptr) {
        return false;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(m_platform->input, text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
           written == text.size();
}

void ChildProcess::CloseInput() {
    if (m_platform) {
        CloseIfOpen(m_platform->input);
    }
}

void ChildProcess::Terminate() { TerminateProcess(m_platform->process, kKilledExitCode); }

void ChildProcess::Interrupt() {
    if (Started() && !m_exitCode) {
        Terminate();
    }
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!m_platform || m_exitCode) {
        return m_exitCode;
    }
    if (WaitForSingleObject(m_platform->process, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_platform->process, &code);
    m_exitCode = static_cast<int>(code);
    return m_exitCode;
}

}  // namespace vexa::support
