// SPDX-License-Identifier: MIT
#include "DbObjectTypeRegistry.h"

#include "ArchiveSink.h"
#include "ContentCodec.h"
#include "NdbObject.h"
#include "NdbObjectCodec.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <typeindex>

namespace vexa {

namespace {

constexpr const char* kNdbObjectTag = "NdbObject";
constexpr std::size_t kLongestTag = 255;

// A host's codec as the archive services run it: its content is written into `staged` when the
// object is prepared, and it loads from a verified copy of the content.
ContentCodec Adapted(DbObjectTypeRegistry::Codec codec) {
    ContentCodec adapted;
    adapted.contentSize = codec.contentSize;
    adapted.prepare = [store = codec.store, contentSize = codec.contentSize](
                          const IDbObject& object, std::vector<char>& staged, std::wstring& error) {
        const std::size_t announced = contentSize(object);
        staged.clear();
        staged.reserve(announced);
        if (!store(object, staged, error)) {
            return false;
        }
        if (staged.size() != announced) {
            error = L"it wrote " + std::to_wstring(staged.size()) +
                    L" content bytes, having announced " + std::to_wstring(announced);
            return false;
        }
        return true;
    };
    adapted.store = [](const IDbObject&, const std::vector<char>& staged, ArchiveSink& sink) {
        sink.PutBytes(staged.data(), staged.size());
    };
    adapted.loadVerified = std::move(codec.load);
    return adapted;
}

// The registered types, found by tag and by dynamic type; both maps always hold the same set.
class TypeTable {
public:
    TypeTable() { Add(typeid(NdbObject), kNdbObjectTag, NdbObjectCodec::Codec()); }

    bool Add(const std::type_info& type, const std::string& tag, ContentCodec codec) {
        auto shared = std::make_shared<const ContentCodec>(std::move(codec));
        std::unique_lock lock(m_mutex);
        if (m_byTag.count(tag) != 0 || m_tagByType.count(type) != 0) {
            return false;
        }
        m_byTag.emplace(tag, std::move(shared));
        m_tagByType.emplace(type, tag);
        return true;
    }

    bool Remove(const std::string& tag) {
        std::unique_lock lock(m_mutex);
        const auto found = m_byTag.find(tag);
        if (found == m_byTag.end() || tag == kNdbObjectTag) {
            return false;
        }
        for (auto it = m_tagByType.begin(); it != m_tagByType.end(); ++it) {
            if (it->second == tag) {
                m_tagByType.erase(it);
                break;
            }
        }
        m_byTag.erase(found);
        return true;
    }

    bool FindByType(const std::type_info& type, std::string& tag,
                    std::shared_ptr<const ContentCodec>& codec) const {
        std::shared_lock lock(m_mutex);
        const auto found = m_tagByType.find(type);
        if (found == m_tagByType.end()) {
            return false;
        }
        tag = found->second;
        codec = m_byTag.at(tag);
        return true;
    }

    bool FindByTag(const std::string& tag, std::shared_ptr<const ContentCodec>& codec) const {
        std::shared_lock lock(m_mutex);
        const auto found = m_byTag.find(tag);
        if (found == m_byTag.end()) {
            return false;
        }
        codec = found->second;
        return true;
    }

private:
    // Guards both maps. Codecs are handed out shared and called after it is released.
    mutable std::shared_mutex m_mutex;
    std::map<std::string, std::shared_ptr<const ContentCodec>> m_byTag;
    std::map<std::type_index, std::string> m_tagByType;
};

// Never destroyed, so that an object stored or loaded by another module's static destructor
// still finds its type.
TypeTable& Table() {
    static auto* s_pTable = new TypeTable();
    return *s_pTable;
}

bool IsValidTag(const std::string& tag) {
    if (tag.empty() || tag.size() > kLongestTag) {
        return false;
    }
    for (const char c : tag) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool DbObjectTypeRegistry::Register(const std::type_info& type, const std::string& tag,
                                    Codec codec) {
    if (!IsValidTag(tag) || !codec.contentSize || !codec.store || !codec.load) {
        return false;
    }
    return Table().Add(type, tag, Adapted(std::move(codec)));
}

bool DbObjectTypeRegistry::Unregister(const std::string& tag) { return Table().Remove(tag); }

bool DbObjectTypeRegistry::FindByType(const std::type_info& type, std::string& tag,
                                      std::shared_ptr<const ContentCodec>& codec) {
    return Table().FindByType(type, tag, codec);
}

bool DbObjectTypeRegistry::FindByTag(const std::string& tag,
                                     std::shared_ptr<const ContentCodec>& codec) {
    return Table().FindByTag(tag, codec);
}

}  // namespace vexa
