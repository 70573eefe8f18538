// SPDX-License-Identifier: MIT
// DbObjectTypeRegistry: the database types that the archive services can store and load.
//
// Each type is registered under a type tag (1 to 255 visible ASCII characters, no spaces) with
// a codec: three functions that give the exact size of an object's content, append that content,
// and build a new object from content bytes. StoreDbObject finds the codec by the object's dynamic
// type (its typeid, so a class derived from a registered one is a type of its own that needs its
// own registration), LoadDbObject by the tag in the bytes. NdbObject is registered under
// "NdbObject" from the start, for good.
//
// A codec's store runs before any byte of the serialisation is written. The registry hands a
// codec's load exactly the content bytes of one object, copied out and already checked against
// the checksum; a codec's load must still refuse content it cannot parse (with a reason), must
// read only the bytes it is given and must not allocate more than they can hold.
//
// Thread safety: all operations may be called from any thread at once. Codecs are called under
// no lock of the registry, so a codec may use the archive services itself.
#pragma once

#include "IDbObject.h"
#include "OwnerPtr.h"
#include "VexaDatabaseExport.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vexa {

struct ContentCodec;

class VEXADATABASE_EXPORT DbObjectTypeRegistry {
public:
    struct Codec {
        // The exact number of bytes `store` appends for the object.
        std::function<std::size_t(const IDbObject& object)> contentSize;
        // Appends the object's content to `bytes` and leaves the bytes before it alone; false
        // with a reason in `error` when the object cannot be stored.
        std::function<bool(const IDbObject& object, std::vector<char>& bytes, std::wstring& error)>
            store;
        // A new object from the `size` content bytes at pContent, or an empty owner with a
        // reason in `error`.
        std::function<OwnerPtr<IDbObject>(const char* pContent, std::size_t size,
                                          std::wstring& error)>
            load;
    };

    // Registers objects whose dynamic type is `type` under `tag`. False, changing nothing, when
    // the tag is empty, longer than 255 bytes or holds other than visible ASCII, a function of
    // the codec is empty, or the tag or the type is registered already.
    static bool Register(const std::type_info& type, const std::string& tag, Codec codec);

    template <class T>
    static bool Register(const std::string& tag, Codec codec) {
        return Register(typeid(T), tag, std::move(codec));
    }

    // Removes the type registered under `tag`; false when there is none or it is "NdbObject".
    // Bytes of that tag are refused as of an unknown type afterwards.
    static bool Unregister(const std::string& tag);

    DbObjectTypeRegistry() = delete;

private:
    friend class DbObjectSerialiser;
    friend class IDbObjectArchiveUtils;

    // The tag and codec of objects of dynamic type `type`, or false when it is not registered.
    // The codec stays alive while the caller holds it, also if its type is unregistered meanwhile.
    static bool FindByType(const std::type_info& type, std::string& tag,
                           std::shared_ptr<const ContentCodec>& codec);
    // The codec registered under `tag`, or false when there is none.
    static bool FindByTag(const std::string& tag, std::shared_ptr<const ContentCodec>& codec);
};

}  // namespace vexa
