// SPDX-License-Identifier: MIT
#include "TarnInPlaceEditConsumer.h"

#include "Depository.h"
#include "LibraryWarning.h"
#include "LogManager.h"
#include "OvDataSynchronizationWarnings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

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
        OVDS_WARN("vexa::TarnInPlaceEditConsumer::Run",
                  OvDataSynchronizationWarnings::kNullDepository);
        return;
    }
    // Counts the items of this call only: the object keeps no state between calls.
    std::int32_t count = 0;
    do {
        if (!m_pDepository->Empty()) {
            // Waits as Remove does when another consumer took the item first, and tells a stored
            // empty item from the end of a closed depository that another consumer drained.
            std::optional<OwnerPtr<ConsumptionData>> item =
                m_pDepository->RemoveUntil(std::chrono::steady_clock::time_point::max());
            if (!item) {
                return;
            }
            function(std::move(*item));
            ++count;
        } else if (m_pDepository->IsClosed() && m_pDepository->Empty()) {
            // Closed, then still empty: no item can come any more. Asked in this order, an item
            // stored just before the Close is not left behind.
            return;
        }
        PostMessages();
    } while (count < kItemsPerRun);
}

void TarnInPlaceEditConsumer::PostMessages() {
    LogManager::CreateOrGetForWrite(L"", L"", false)
        ->WriteLine(LogTypeThreadMessage, L"这里是子线程，处理完数据向主线程发送消息:", false);
}

}  // namespace vexa
