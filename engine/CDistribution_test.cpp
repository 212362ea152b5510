/*
 * Checks CDistribution as a store of values kept for one run: the root path, named properties, the
 * paths definition attributes read from an open package, and the extracted graphics folder. The
 * first test needs no package. The second builds two, one with the attributes table added by
 * queries and one without, and hands each to its own object through SetSession before asking
 * again.
 */
#include <gtest/gtest.h>

#include "engine/CDistribution.h"
#include "toolbox/PriorOperationRequired.h"

TEST(ConfigDistribution, RootAndProperties)
{
    CDistribution distribution;
    // Reading the root before it has been set is an error, not an empty path, so a caller must set
    // it first.
    EXPECT_THROW(distribution.GetCurrentRootPath(), PriorOperationRequired);
    distribution.SetCurrentRootPath(u"D:\\");
    EXPECT_TRUE(distribution.GetCurrentRootPath() == u"D:\\");
    std::u16string value;
    EXPECT_FALSE(distribution.GetProperty(u"A", value));
    distribution.SetProperty(u"A", u"1");
    EXPECT_TRUE(distribution.GetProperty(u"A", value));
    EXPECT_TRUE(value == u"1");
    // Storing an empty value makes the property count as absent: GetProperty returns false again,
    // just as before the first SetProperty.
    distribution.SetProperty(u"A", u"");
    EXPECT_FALSE(distribution.GetProperty(u"A", value));
    EXPECT_EQ(distribution.GetCurrentInstallLevel(), 3);
}

#include "testsupport/packages/PackageBuilder.h"

// The maker's paths table of the session's package; a property with quotes is only a name.
TEST(ConfigDistribution, PathsDefinitionAttributes)
{
    testsupport::PackageBuilder builder;
    const testsupport::Package base = builder.FromWxs(SAMPLE_WXS, {{"Lang", "1033"}, {"Title", "Sample"}});
    const testsupport::Package package = builder.WithQueries(
        base, {"CREATE TABLE `ZTPathsDefinition` (`Property` CHAR(72) NOT NULL, `Attributes` SHORT "
               "PRIMARY KEY `Property`)",
               "INSERT INTO `ZTPathsDefinition` (`Property`, `Attributes`) VALUES ('ZTDIR', 1)",
               "INSERT INTO `ZTPathsDefinition` (`Property`, `Attributes`) VALUES ('ZTDIR64', 3)"});

    CDistribution distribution;
    EXPECT_EQ(distribution.GetZTPathsDefinitionAttributes(u"ZTDIR"), 0);  // no session yet
    distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
    EXPECT_EQ(distribution.GetZTPathsDefinitionAttributes(u"ZTDIR"), 1);
    // The row holds 3 but the answer is 2, so the result is not the raw column value.
    EXPECT_EQ(distribution.GetZTPathsDefinitionAttributes(u"ZTDIR64"), 2);
    EXPECT_EQ(distribution.GetZTPathsDefinitionAttributes(u"OTHER"), 0);
    EXPECT_EQ(distribution.GetZTPathsDefinitionAttributes(u"x' OR '1'='1"), 0);

    CDistribution plain;
    plain.SetSession(MsiSession::OpenPackage(base.windowsPath.c_str()));
    // The base package never had the queries applied, and the lookup still answers 0 instead of
    // throwing.
    EXPECT_EQ(plain.GetZTPathsDefinitionAttributes(u"ZTDIR"), 0);

    EXPECT_FALSE(plain.IsGraphicsExtracted());
    plain.SetGraphicsExtracted(u"C:\\Temp\\g\\");
    EXPECT_TRUE(plain.IsGraphicsExtracted());
    EXPECT_EQ(plain.GetGraphicsFolder(), u"C:\\Temp\\g\\");
}
