// SPDX-License-Identifier: MIT
#include "Producer.h"

#include "Depository.h"
#include "LibraryWarning.h"
#include "NullDepositoryWarning.h"

namespace vexa {

Producer::Producer(Depository* pDepository) : m_pDepository(pDepository) {
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Producer::Producer", kNullDepositoryMessage);
    }
}

Producer::Producer(const Producer&) = default;
Producer& Producer::operator=(const Producer&) = default;
Producer::~Producer() = default;

// The function is taken by value, as the 1.x interface has it.
void Producer::Run(std::function<OwnerPtr<ConsumptionData>()>
                       function) {  // NOLINT(performance-unnecessary-value-param)
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Producer::Run", kNullDepositoryMessage);
        return;
    }
    m_pDepository->Add(function());
}

}  // namespace vexa
