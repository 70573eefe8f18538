// SPDX-License-Identifier: MIT
// ReaderProcess: the reading side of a process-exchange benchmark, run as a child process.
//
// The constructor starts this benchmark program again as a reader of one kind (see RunReader)
// for one segment key and object size, and waits until the reader is ready. Each Round
// asks the reader for one read and waits for its answer, so writer and reader take turns; the
// lines on the reader's standard input and output that carry the turns are the only
// coordination. The destructor ends the reader and waits for it. A reader that dies, fails or
// stops answering makes Round return false, never hang: every wait has a deadline.
//
// Thread safety: one thread uses an object at a time.
#pragma once

#include "ChildProcess.h"

#include <cstddef>
#include <functional>
#include <string>

namespace vexa::bench {

class ReaderProcess {
public:
    ReaderProcess(const std::string& kind, const std::string& key, std::size_t size);

    // Whether the reader started and reported itself ready.
    bool Ready() const { return m_ready; }

    // One read by the reader; true when it found the object it expected.
    bool Round();

private:
    bool AwaitAnswer();

    support::ChildProcess m_child;
    bool m_ready = false;
};

// The reader's side: runs in the child when the program is started with the arguments that
// ReaderProcess passes ("--reader KIND KEY SIZE"). `read` performs one read and tells whether it
// found the object expected; the loop ends when the writer closes the reader's input.
int ServeReads(const std::function<bool()>& read);

}  // namespace vexa::bench
