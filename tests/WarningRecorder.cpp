#include "WarningRecorder.h"

namespace vexa {

WarningRecorder::WarningRecorder() {
    m_previous = DebugMessageMgr::SetSink([this](const DebugWarning& warning) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_warnings.push_back(warning);
    });
}

WarningRecorder::~WarningRecorder() { DebugMessageMgr::SetSink(m_previous); }

std::vector<DebugWarning> WarningRecorder::Warnings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_warnings;
}

std::vector<std::wstring> WarningRecorder::Messages() const {
    std::vector<std::wstring> messages;
    for (const DebugWarning& warning : Warnings()) {
        messages.push_back(warning.message);
    }
    return messages;
}

void WarningRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_warnings.clear();
}

}  // namespace vexa
