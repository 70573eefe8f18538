// SPDX-License-Identifier: MIT
#include "DbObjectSerialiser.h"

#include "ArchiveFormat.h"
#include "ArchiveSink.h"
#include "ContentCodec.h"
#include "DbObjectTypeRegistry.h"
#include "TagText.h"

#include <limits>
#include <typeinfo>

namespace vexa {

using namespace archive_format;

DbObjectSerialiser::DbObjectSerialiser() = default;
DbObjectSerialiser::~DbObjectSerialiser() = default;

bool DbObjectSerialiser::Measure(const IDbObject* pObject, std::wstring& error) {
    m_pObject = nullptr;
    m_size = 0;
    m_prepared = false;
    if (pObject == nullptr) {
        error = L"the object to store is null";
        return false;
    }
    if (!DbObjectTypeRegistry::FindByType(typeid(*pObject), m_tag, m_codec)) {
        error =
            L"no database type is registered for objects of type " + ShowTypeName(typeid(*pObject));
        return false;
    }
    m_contentSize = m_codec->contentSize(*pObject);
    const std::size_t frameSize = kFrameBytes + m_tag.size();
    if (m_contentSize > std::numeric_limits<std::size_t>::max() - frameSize) {
        error = L"the object is too large to serialise";
        return false;
    }
    m_pObject = pObject;
    m_size = frameSize + m_contentSize;
    return true;
}

std::size_t DbObjectSerialiser::Size() const { return m_size; }

bool DbObjectSerialiser::Prepare(std::wstring& error) {
    if (m_pObject == nullptr) {
        error = L"no object was measured";
        return false;
    }
    std::wstring reason;
    m_prepared = m_codec->prepare(*m_pObject, m_staged, reason);
    if (!m_prepared) {
        error = L"the codec of type " + ShowTag(m_tag) + L" refused the object: " + reason;
    }
    return m_prepared;
}

bool DbObjectSerialiser::StoreInto(char* pBlock, std::size_t size, std::wstring& error) const {
    if (!m_prepared) {
        error = L"no object was prepared";
        return false;
    }
    if (pBlock == nullptr || size != m_size) {
        error = L"the block is not the size of the serialisation measured (" +
                std::to_wstring(size) + L" bytes for " + std::to_wstring(m_size) + L")";
        return false;
    }
    ArchiveSink sink(pBlock, size);
    sink.PutBytes(kMagic, sizeof kMagic);
    sink.PutLittleEndian16(kVersion);
    sink.PutByte(static_cast<std::uint8_t>(m_tag.size()));
    sink.PutBytes(m_tag.data(), m_tag.size());
    sink.PutLittleEndian64(m_contentSize);
    m_codec->store(*m_pObject, m_staged, sink);
    if (!sink.Seal()) {
        error = L"the codec of type " + ShowTag(m_tag) + L" wrote other than the " +
                std::to_wstring(m_contentSize) + L" content bytes it announced";
        return false;
    }
    return true;
}

}  // namespace vexa
