// SPDX-License-Identifier: MIT
#include "TarnInPlaceEditConsumer.h"

#include "Depository.h"
#include "LibraryWarning.h"
#include "LogManager.h"
#include "NullDepositoryWarning.h"

#include <cstdint>

namespace vexa {

namespace {

constexpr std::int32_t kItemsPerRun = 11;

}  // namespace

TarnInPlaceEditConsumer::TarnInPlaceEditConsumer(Depository* pDepository) : Consumer(pDepository) {}

TarnInPlaceEditConsumer::TarnInPlaceEditConsumer(const TarnInPlaceEditConsumer&) = default;
TarnInPlaceEditConsumer& TarnInPlaceEditConsumer::operator=(const TarnInPlaceEditConsumer&) =
    default;
TarnInPlaceEditConsumer::~TarnInPlaceEditConsumer() = default;

void TarnInPlaceEditConsumer::Run(std::function<void(OwnerPtr<ConsumptionData>)> function) {
    if (m_pDepository == nullptr) {
        OVDS_WARN("vexa::TarnInPlaceEditConsumer::Run", kNullDepositoryMessage);
        return;
    }
    // Counts the items of this call only: the object keeps no state between calls.
    std::int32_t count = 0;
    do {
        if (!m_pDepository->Empty()) {
            function(m_pDepository->Remove());
            ++count;
        }
        PostMessages();
    } while (count < kItemsPerRun);
}

void TarnInPlaceEditConsumer::PostMessages() {
    LogManager::CreateOrGetForWrite(L"", L"", false)
        ->WriteLine(LogTypeThreadMessage, L"这里是子线程，处理完数据向主线程发送消息:", false);
}

}  // namespace vexa
