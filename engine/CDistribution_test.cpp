#include <gtest/gtest.h>

#include "engine/CDistribution.h"
#include "toolbox/PriorOperationRequired.h"

TEST(ConfigDistribution, RootAndProperties)
{
    CDistribution distribution;
    EXPECT_THROW(distribution.GetCurrentRootPath(), PriorOperationRequired);
    distribution.SetCurrentRootPath(u"D:\\");
    EXPECT_TRUE(distribution.GetCurrentRootPath() == u"D:\\");
    std::u16string value;
    EXPECT_FALSE(distribution.GetProperty(u"A", value));
    distribution.SetProperty(u"A", u"1");
    EXPECT_TRUE(distribution.GetProperty(u"A", value));
    EXPECT_TRUE(value == u"1");
    distribution.SetProperty(u"A", u"");
    EXPECT_FALSE(distribution.GetProperty(u"A", value));
    EXPECT_EQ(distribution.GetCurrentInstallLevel(), 3);
}
