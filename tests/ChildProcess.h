// ChildProcess: this test binary run again as a child process with a role.
//
// The child runs `<this binary> --child <role> <args...>` (see ChildRoles.h). Its standard input
// and output are pipes to the parent: the child reports one line per event, and the parent can
// send lines or close the input, which tells the child to finish. Every wait has a deadline; the
// destructor kills a child that is still running and reaps it, so no test leaves one behind.
//
// Not thread safe: one thread drives a child.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexa {

class ChildProcess {
public:
    // Starts the child; fails the test (and leaves the object without a process) on error.
    ChildProcess(const std::string& role, const std::vector<std::string>& args);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits up to `timeout` for the next line the child writes; false on time-out or end.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // A line that is complete already, without waiting; false when there is none.
    bool TakeBufferedLine(std::string& line);
    // Reads what the child has written so far without waiting; false at the end of its output.
    bool Pump();
    void Send(const std::string& line);
    void CloseInput();
    void Kill();
    // Waits up to `timeout` for the child to end; true with its wait status when it did.
    bool WaitForExit(int& status, std::chrono::milliseconds timeout);

    pid_t Pid() const { return m_pid; }
    int OutputFd() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_input = -1;   // the child's standard input
    int m_output = -1;  // the child's standard output
    std::string m_buffer;
};

}  // namespace vexa
