// SPDX-License-Identifier: MIT
#include "Consumer.h"

#include "Depository.h"
#include "LibraryWarning.h"
#include "OvDataSynchronizationWarnings.h"

#include <chrono>
#include <optional>
#include <utility>

namespace vexa {

Consumer::Consumer(Depository* pDepository) : m_pDepository(pDepository) {
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Consumer::Consumer", OvDataSynchronizationWarnings::kNullDepository);
    }
}

Consumer::Consumer(const Consumer&) = default;
Consumer& Consumer::operator=(const Consumer&) = default;
Consumer::~Consumer() = default;

// The function is taken by value, as the 1.x interface has it.
void Consumer::Run(std::function<void(OwnerPtr<ConsumptionData>)>
                       function) {  // NOLINT(performance-unnecessary-value-param)
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Consumer::Run", OvDataSynchronizationWarnings::kNullDepository);
        return;
    }
    // Without a deadline, RemoveUntil waits as Remove does, and tells a stored empty item from
    // the end of a closed depository.
    while (std::optional<OwnerPtr<ConsumptionData>> item =
               m_pDepository->RemoveUntil(std::chrono::steady_clock::time_point::max())) {
        // Whatever the function leaves in the item is deleted as this pass ends, also when the
        // call throws, before the next item is taken.
        function(std::move(*item));
    }
}

}  // namespace vexa
