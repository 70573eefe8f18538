// SPDX-License-Identifier: MIT
#include "IDbObject.h"

namespace vexa {

IDbObject::~IDbObject() = default;

const char* IDbObject::ClassType() { return "IDbObject"; }

}  // namespace vexa
