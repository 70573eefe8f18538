// SPDX-License-Identifier: MIT
#include "ReaderProcess.h"

#include <chrono>
#include <iostream>

namespace vexa::bench {

namespace {

// How long a reader may take for one answer; far beyond the slowest read measured.
constexpr std::chrono::milliseconds kAnswerDeadline{60000};

void Answer(bool found) { std::cout << (found ? "1" : "0") << '\n' << std::flush; }

}  // namespace

// The destructor of m_child closes the reader's input, which ends its loop, and reaps it.
ReaderProcess::ReaderProcess(const std::string& kind, const std::string& key, std::size_t size)
    : m_child(support::ChildProcess::SelfPath(), {"--reader", kind, key, std::to_string(size)}) {
    m_ready = m_child.Started() && AwaitAnswer();
}

bool ReaderProcess::Round() { return m_ready && m_child.Send("r") && AwaitAnswer(); }

bool ReaderProcess::AwaitAnswer() {
    std::string answer;
    return m_child.ReadLine(answer, kAnswerDeadline) && answer == "1";
}

int ServeReads(const std::function<bool()>& read) {
    Answer(true);
    std::string command;
    while (std::getline(std::cin, command)) {
        Answer(read());
    }
    return 0;
}

}  // namespace vexa::bench
