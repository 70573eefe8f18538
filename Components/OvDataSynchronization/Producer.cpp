// SPDX-License-Identifier: MIT
#include "Producer.h"

#include "Depository.h"
#include "LibraryWarning.h"
#include "OvDataSynchronizationWarnings.h"

namespace vexa {

Producer::Producer(Depository* pDepository) : m_pDepository(pDepository) {
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Producer::Producer", OvDataSynchronizationWarnings::kNullDepository);
    }
}

Producer::Producer(const Producer&) = default;
Producer& Producer::operator=(const Producer&) = default;
Producer::~Producer() = default;

// The function is taken by value, as the 1.x interface has it.
void Producer::Run(std::function<OwnerPtr<ConsumptionData>()>
                       function) {  // NOLINT(performance-unnecessary-value-param)
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Producer::Run", OvDataSynchronizationWarnings::kNullDepository);
        return;
    }
    m_pDepository->Add(function());
}

}  // namespace vexa
