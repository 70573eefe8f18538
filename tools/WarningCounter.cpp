#include "WarningCounter.h"

#include "WarningText.h"

#include <cstdio>

namespace vexa::demo {

WarningCounter::WarningCounter() {
    m_previous = DebugMessageMgr::SetSink([this](const DebugWarning& warning) {
        ++m_count;
        if (m_previous) {
            m_previous(warning);
        } else {
            std::fprintf(stderr, "%s\n", WarningLine(warning).c_str());
        }
    });
}

WarningCounter::~WarningCounter() { DebugMessageMgr::SetSink(std::move(m_previous)); }

}  // namespace vexa::demo
