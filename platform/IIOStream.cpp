// SPDX-License-Identifier: MIT
#include "IIOStream.h"

namespace vexa {

IIOStream::~IIOStream() = default;

}  // namespace vexa
