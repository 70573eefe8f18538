// WarningRecorder: collects the debug warnings issued while it lives.
//
// Replaces the debug-message sink on construction and restores the previous one on destruction.
// Thread safe: warnings may arrive on any thread.
#pragma once

#include "DebugMessageMgr.h"

#include <mutex>
#include <vector>

namespace vexa {

class WarningRecorder {
public:
    WarningRecorder();
    ~WarningRecorder();

    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    std::vector<DebugWarning> Warnings() const;
    // The messages only, in the order they came.
    std::vector<std::wstring> Messages() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<DebugWarning> m_warnings;  // guarded by m_mutex
    DebugMessageMgr::Sink m_previous;
};

}  // namespace vexa
