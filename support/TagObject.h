// SPDX-License-Identifier: MIT
// TagObject: a database object that is not an NdbObject, for the tests of what a reader does
// with an object of another database type.
//
// Register makes the archive services know it under kTag with Codec (no content; every content
// loads as a new TagObject) until Unregister; a test suite calls them in its set-up and
// tear-down. Thread safety: as DbObjectTypeRegistry.
#pragma once

#include "DbObjectTypeRegistry.h"
#include "IDbObject.h"

namespace vexa::support {

class TagObject : public IDbObject {
public:
    static constexpr const char* kTag = "test.Tag";

    static DbObjectTypeRegistry::Codec Codec();
    // False when the type is registered already.
    static bool Register();
    static void Unregister();
};

}  // namespace vexa::support
