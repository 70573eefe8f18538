#include "IDbObjectArchiveUtils.h"

namespace vexa {

bool IDbObjectArchiveUtils::StoreDbObject(const IDbObject*, std::vector<char>& bytes,
                                          std::wstring* pError) {
    bytes.clear();
    if (pError != nullptr) {
        *pError = L"not implemented yet";
    }
    return false;
}

OwnerPtr<IDbObject> IDbObjectArchiveUtils::LoadDbObject(const std::vector<char>&,
                                                        bool& succeeded, std::wstring* pError) {
    succeeded = false;
    if (pError != nullptr) {
        *pError = L"not implemented yet";
    }
    return OwnerPtr<IDbObject>();
}

}  // namespace vexa
