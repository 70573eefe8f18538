// SPDX-License-Identifier: MIT
#include "RepeatedLineFolder.h"

#include <utility>

namespace vexa {

namespace {

std::string CountLine(std::uint64_t repeats) {
    return "log: last message repeated " + std::to_string(repeats) +
           (repeats == 1 ? " time\n" : " times\n");
}

}  // namespace

std::string RepeatedLineFolder::Add(const std::string& line, Clock::time_point now) {
    if (m_hasLast && line == m_last) {
        ++m_repeats;
        if (now - m_lastWritten < kCountInterval) {
            return std::string();
        }
        m_lastWritten = now;
        return CountLine(std::exchange(m_repeats, 0));
    }
    std::string out = Flush();
    out += line;
    out += '\n';
    m_last = line;
    m_hasLast = true;
    m_lastWritten = now;
    return out;
}

std::string RepeatedLineFolder::Flush() {
    m_hasLast = false;
    if (m_repeats == 0) {
        return std::string();
    }
    return CountLine(std::exchange(m_repeats, 0));
}

}  // namespace vexa
