// SPDX-License-Identifier: MIT
// ChildProcess: a program started as a child process, for the tests, the demo host and the
// benchmarks (never installed).
//
// The child's standard input and output are pipes to this object; its standard error is ours.
// Lines go to the child with Send and come back with ReadLine; closing the input tells a child
// that reads it to finish. No other child inherits this one's pipes, also when several threads
// start children at once (a child holding them would keep them open). Every wait has a deadline,
// and the destructor ends and reaps a child that is still running, so no caller leaves one
// behind. Failures come back as answers (Started, Error, false, an empty optional), never as
// exceptions of its own.
//
// Thread safety: one thread at a time drives a given object; objects are independent.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa::support {

class ChildProcess {
public:
    // The exit code of a child ended by Kill: 128 + 9, as a POSIX shell reports SIGKILL. On
    // Windows, Kill ends the child with this code.
    static constexpr int kKilledExitCode = 137;

    // This program's own file (UTF-8), to start it again as a child; empty when unknown.
    static std::string SelfPath();

    // Starts `program` (a path, UTF-8) with `arguments` (argv[1] on, UTF-8, passed unchanged).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    // Closes the child's input and gives it a moment to end; then kills it. Always reaps it.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the child was started; when not, Error says why and every other call fails.
    bool Started() const;
    const std::string& Error() const;
    // The child's process id; 0 when not started.
    std::int64_t Id() const;

    // Waits up to `timeout` for the next line of the child's output, without its line end ("\n"
    // or "\r\n"). Once the output has ended, its unfinished last line comes as a line too; after
    // that, and on time-out, false. A zero timeout takes only what has arrived already.
    [[nodiscard]] bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // True once the child's output has ended and every line of it was taken.
    bool OutputEnded();

    // Writes `line` and a line end to the child's input; false when the input is closed or the
    // child no longer reads it.
    bool Send(const std::string& line);
    void CloseInput();

    // Ends the child at once (SIGKILL; TerminateProcess on Windows), then waits for it to end.
    void Kill();
    // Asks the child to stop as Ctrl-C does, without waiting: SIGINT on POSIX. A Windows child
    // shares no signal with its parent, so there it is ended at once, as Kill ends it; a segment
    // goes with its last handle there, so an ended holder leaves none behind.
    void Interrupt();
    // Waits up to `timeout` for the child to end: its exit code, or 128 + the signal's number
    // when a signal ended it; empty while it still runs. A zero timeout only asks.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    struct Platform;

    // Reads what has arrived without waiting; waits up to `timeout` for more when nothing has.
    void Receive(std::chrono::milliseconds timeout);
    [[nodiscard]] bool TakeLine(std::string& line);
    // Ends the child at once, without waiting.
    void Terminate();
    // The destructor's work but for releasing the platform's handles.
    void Finish();

    std::unique_ptr<Platform> m_platform;  // the process and the pipes; null when not started
    std::string m_error;
    std::string m_received;  // output not yet taken as lines
    bool m_outputEnded = false;
    std::optional<int> m_exitCode;
};

}  // namespace vexa::support
