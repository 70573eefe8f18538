// WarningCounter: counts the debug warnings issued while it lives and still shows each one.
//
// It replaces the warning sink and hands every warning on to the sink it replaced, or, in place
// of the default sink, writes it as one line to standard error; the destructor puts the replaced
// sink back.
// Warnings may come from any thread.
#pragma once

#include "DebugMessageMgr.h"

#include <atomic>

namespace vexa::demo {

class WarningCounter {
public:
    WarningCounter();
    ~WarningCounter();

    WarningCounter(const WarningCounter&) = delete;
    WarningCounter& operator=(const WarningCounter&) = delete;

    int Count() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
    DebugMessageMgr::Sink m_previous;
};

}  // namespace vexa::demo
