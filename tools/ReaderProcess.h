// ReaderProcess: this program started again as `read --key K --wait S`, for the tour.
//
// Its standard output comes back through a pipe, line by line; its standard error goes where
// ours goes. Every wait has a deadline, and the destructor kills and reaps a reader that is
// still running, so the tour never leaves a process behind. Not thread safe: one thread drives
// a reader.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexa::demo {

class ReaderProcess {
public:
    // Starts the reader; on failure Started() is false and Error() says why.
    ReaderProcess(const std::string& key, double waitSeconds);
    ~ReaderProcess();

    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }

    // The lines the reader has written, waiting up to `timeout` for output.
    std::vector<std::string> ReadLines(std::chrono::milliseconds timeout);
    // The reader's exit status once it has ended; none while it runs.
    std::optional<int> ExitStatus();
    // Asks the reader to stop, as Ctrl-C does (SIGINT): it detaches and ends on its own.
    void Interrupt();
    // Kills the reader and reaps it.
    void Kill();

private:
    pid_t m_pid = -1;
    int m_output = -1;  // the read end of the reader's standard output
    std::string m_buffer;
    std::optional<int> m_exitStatus;
    std::string m_error;
};

}  // namespace vexa::demo
