// SPDX-License-Identifier: MIT
#include "Consumer.h"

#include "Depository.h"
#include "LibraryWarning.h"
#include "NullDepositoryWarning.h"

namespace vexa {

Consumer::Consumer(Depository* pDepository) : m_pDepository(pDepository) {
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Consumer::Consumer", kNullDepositoryMessage);
    }
}

Consumer::Consumer(const Consumer&) = default;
Consumer& Consumer::operator=(const Consumer&) = default;
Consumer::~Consumer() = default;

void Consumer::Run(std::function<void(OwnerPtr<ConsumptionData>)> function) {
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::Consumer::Run", kNullDepositoryMessage);
        return;
    }
    for (;;) {
        // The item is the call's argument: whatever the function leaves in it is deleted as the
        // call ends, also when the call throws, before the next Remove.
        function(m_pDepository->Remove());
    }
}

}  // namespace vexa
