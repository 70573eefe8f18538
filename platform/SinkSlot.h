// SPDX-License-Identifier: MIT
// SinkSlot: the current sink of a diagnostics service, swappable while other threads report.
//
// Internal to VexaDevService. The slot's mutex guards only the pointer: a reporter copies the
// shared pointer under it and calls the sink after releasing it, so a sink may report again or
// swap the sink without deadlock, and a swapped-out sink stays alive until its last call ends.
#pragma once

#include "Mutex.h"
#include "MutexLock.h"
#include "ThreadSafety.h"

#include <memory>
#include <utility>

namespace vexa {

template <class Sink>
class SinkSlot {
public:
    // The process's one slot for sinks of type Sink (each service has a sink type of its own).
    // Never destroyed, so that a report made by another module's static destructor still finds
    // it.
    static SinkSlot& OfProcess() {
        static auto* s_pSlot = new SinkSlot();
        return *s_pSlot;
    }

    // The sink in place, or null while the default is in place.
    std::shared_ptr<const Sink> Current() const OVDS_EXCLUDES(m_mutex) {
        MutexLock lock(m_mutex);
        return m_pSink;
    }

    // Puts `sink` in place (an empty one restores the default); returns the sink it replaces.
    Sink Swap(Sink sink) OVDS_EXCLUDES(m_mutex) {
        std::shared_ptr<const Sink> pNew;
        if (sink) {
            pNew = std::make_shared<const Sink>(std::move(sink));
        }
        std::shared_ptr<const Sink> pOld;
        {
            MutexLock lock(m_mutex);
            pOld = std::exchange(m_pSink, std::move(pNew));
        }
        return pOld ? *pOld : Sink();
    }

private:
    mutable Mutex m_mutex;
    std::shared_ptr<const Sink> m_pSink OVDS_GUARDED_BY(m_mutex);
};

}  // namespace vexa
