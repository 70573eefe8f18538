#include "Depository.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(Depository, HandsOutItemsOldestFirst) {
    Depository depository;
    auto* pFirst = new InplaceMessageData();
    depository.Add(OwnerPtr<ConsumptionData>(pFirst));
    depository.Add(OwnerPtr<ConsumptionData>(new InplaceMessageData()));
    EXPECT_EQ(depository.Remove().Get(), pFirst);
    EXPECT_FALSE(depository.Empty());
}

}  // namespace
}  // namespace vexa
