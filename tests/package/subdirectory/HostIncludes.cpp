// SPDX-License-Identifier: MIT
// The plain name finds the host's own Consumer.h; the package's folder finds the library's, and
// the library's headers find one another, TarnInPlaceEditConsumer.h its Consumer.h among them.
#include "Consumer.h"

#include <vexa/Consumer.h>
#include <vexa/Depository.h>
#include <vexa/OvDataSynchronizationVersion.h>
#include <vexa/OvDataSynchronizationWarnings.h>
#include <vexa/TarnInPlaceEditConsumer.h>

#include <type_traits>

static_assert(std::is_class_v<host::Consumer>);
static_assert(std::is_base_of_v<vexa::Consumer, vexa::TarnInPlaceEditConsumer>);

int HostConsumers() {
    host::Consumer own;
    vexa::Depository depository(1);
    vexa::Consumer library(&depository);
    return own.handled;
}
