#include "DbObjectTypeRegistry.h"

namespace vexa {

bool DbObjectTypeRegistry::Register(const std::type_info&, const std::string&, Codec) {
    return false;
}

bool DbObjectTypeRegistry::Unregister(const std::string&) { return false; }

}  // namespace vexa
