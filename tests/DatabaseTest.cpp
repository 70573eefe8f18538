#include "IDbObjectArchiveUtils.h"
#include "NdbObject.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(NdbObjectTest, QueryInterfaceAnswersTheIDbObjectView) {
    NdbObject object;
    EXPECT_EQ(object.QueryInterface(IDbObject::ClassType()), &object);
}

}  // namespace
}  // namespace vexa
