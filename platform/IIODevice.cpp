// SPDX-License-Identifier: MIT
#include "IIODevice.h"

namespace vexa {

IIODevice::~IIODevice() = default;

}  // namespace vexa
