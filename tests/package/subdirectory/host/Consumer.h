// SPDX-License-Identifier: MIT
// The host's own Consumer.h, named as a public header of the library is.
#pragma once

namespace host {

struct Consumer {
    int handled = 0;
};

}  // namespace host
