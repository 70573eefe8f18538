// SPDX-License-Identifier: MIT
// TarnInPlaceEditConsumer: the consumer of an in-place edit's worker thread.
//
// Run hands exactly eleven items of the depository to the host's function, on the caller's
// thread, and calls PostMessages after every pass; by default PostMessages writes one fixed log
// line, and a host may override it. Run polls: a pass that finds the depository empty takes
// nothing and does not wait, so while the depository stays empty Run keeps its thread busy and
// calls PostMessages once per pass. On a closed depository it hands over the items left and
// returns at the first pass that finds none, so Depository::Close stops it too. The object holds a
// plain pointer to the depository (inherited from Consumer) and owns nothing; a copy drains the
// same depository. A null depository is reported when the object is made (by the Consumer
// constructor) and again by every Run.
//
// REQUIRES (not checked): the host keeps the depository alive while a Run bound to it can be
// running or called.
//
// Thread safety: as Consumer. Each Run counts only the items it took itself, so one object may
// run on several threads at once. No lock is held while the function or PostMessages runs.
#pragma once

#include "Consumer.h"
#include "ConsumptionData.h"
#include "OvDataSynchronizationExport.h"
#include "OwnerPtr.h"

#include <functional>

namespace vexa {

class OVDATASYNCHRONIZATION_EXPORT TarnInPlaceEditConsumer : public Consumer {
public:
    // Warns, through the Consumer constructor, when pDepository is null.
    explicit TarnInPlaceEditConsumer(Depository* pDepository);
    // Copy only the depository pointer; copying never warns.
    TarnInPlaceEditConsumer(const TarnInPlaceEditConsumer& other);
    TarnInPlaceEditConsumer& operator=(const TarnInPlaceEditConsumer& other);
    ~TarnInPlaceEditConsumer() override;

    // Pass after pass, until the pass that hands over the eleventh item: if the depository holds
    // an item, takes the oldest and moves it into `function`; then calls PostMessages, also
    // after a pass that took nothing.
    //   Blocks:    never for an empty depository: such a pass takes nothing, so Run polls. Only
    //              when another consumer takes the last item first does Remove wait for one.
    //   Wakes:     that Remove, on any Add to the depository or on its Close.
    //   Closed:    a pass that finds the depository closed and empty ends Run at once, before
    //              its PostMessages, however many items it has handed over (none, on a
    //              depository closed and empty already). Items left are handed over first.
    //   Ownership: whatever the function does not take over is deleted right after the call.
    //              Run owns `function` and destroys it on every way out.
    //   Throws:    nothing of its own; passes on unchanged std::bad_function_call when
    //              `function` is empty (once an item has been taken and destroyed) and whatever
    //              the function throws (its item destroyed unless moved elsewhere), both before
    //              that pass's PostMessages, and what PostMessages throws, after the item.
    //   Null depository: one warning; neither the function nor PostMessages is called.
    void Run(std::function<void(OwnerPtr<ConsumptionData>)> function) override;

    // Writes the log line "这里是子线程，处理完数据向主线程发送消息:" with log type 6.
    virtual void PostMessages();
};

}  // namespace vexa
