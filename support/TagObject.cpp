// SPDX-License-Identifier: MIT
#include "TagObject.h"

#include <string>
#include <vector>

namespace vexa::support {

DbObjectTypeRegistry::Codec TagObject::Codec() {
    DbObjectTypeRegistry::Codec codec;
    codec.contentSize = [](const IDbObject&) { return std::size_t{0}; };
    codec.store = [](const IDbObject&, std::vector<char>&, std::wstring&) { return true; };
    codec.load = [](const char*, std::size_t, std::wstring&) {
        return OwnerPtr<IDbObject>(new TagObject());
    };
    return codec;
}

bool TagObject::Register() { return DbObjectTypeRegistry::Register<TagObject>(kTag, Codec()); }

void TagObject::Unregister() { DbObjectTypeRegistry::Unregister(kTag); }

}  // namespace vexa::support
