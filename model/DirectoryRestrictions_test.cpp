// The distribution's folder check: restriction rules, folders kept apart and system folders of the
// other bitness, on a real package's session.
#include <gtest/gtest.h>

#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "model/FeaturesFixture.h"
#include "toolbox/Utilities.h"

namespace
{

using featurestest::Insert;

// The parameter is fixed to [APPROOT], so each rule is measured against that folder. The texts go
// between single quotes in the SQL and must not contain one.
std::string Rule(const char* directory, int attributes, const char* condition, const char* text)
{
    return Insert("ZTDirectoryRestriction", "`Directory_`, `Attributes`, `Parameter`, `Condition`, `Text`",
                  std::string("'") + directory + "', " + std::to_string(attributes) + ", '[APPROOT]', '" +
                      condition + "', '" + text + "'");
}

// The package carries one rule for each attribute value from 0 to 3, plus one whose condition is
// false and one whose condition cannot be parsed. In the expected results, bit 1 extends a rule to
// subfolders and bit 2 turns a forbidden folder into a required one.
class SolverDirectories : public ::testing::Test
{
protected:
    SolverDirectories()
        : package(builder.WithQueries(
              partstest::MergedPackage(builder, true),
              {"CREATE TABLE `ZTDirectoryRestriction` (`Directory_` CHAR(72) NOT NULL, `Attributes` SHORT "
               "NOT NULL, "
               "`Parameter` CHAR(255), `Condition` CHAR(255), `Text` CHAR(255) PRIMARY KEY `Directory_`, "
               "`Attributes`)",
               Rule("AT0", 0, "", "not there"), Rule("AT1", 1, "", "not there nor under"),
               Rule("AT2", 2, "", "only there"), Rule("AT3", 3, "", "there or under"),
               Rule("OFF", 0, "APPROOT = \"nowhere\"", "never applies"), Rule("BAD", 0, "((", "bad"),
               "CREATE TABLE `ZTPathsDefinition` (`Property` CHAR(72) NOT NULL, `Attributes` SHORT PRIMARY "
               "KEY "
               "`Property`)",
               Insert("ZTPathsDefinition", "`Property`, `Attributes`", "'BIN64', 2"),
               Insert("ZTPathsDefinition", "`Property`, `Attributes`", "'BIN32', 1"),
               "CREATE TABLE `ZTPathsDir` (`Property_` CHAR(72) NOT NULL, `A` CHAR(8), `B` CHAR(8), `C` "
               "CHAR(8), "
               "`D` CHAR(8), `E` CHAR(8), `ValueExclusive` CHAR(72) PRIMARY KEY `Property_`)",
               Insert("ZTPathsDir", "`Property_`, `ValueExclusive`", "'INSTALLDIR', 'SHAREDDIR'")}))
    {
        distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
        // The rules resolve [APPROOT] through this property, and the OFF rule's condition compares
        // it with "nowhere".
        distribution.SetProperty(u"APPROOT", u"C:\\Apps\\");
    }

    // The declaration order matters: the package is made with the builder, so the builder must be
    // constructed first.
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    CDistribution distribution;
};

TEST_F(SolverDirectories, RestrictionRules)
{
    // The folders vary in case and in the trailing backslash, which must not affect the result.
    // C:\AppsX shares its beginning with C:\Apps but is not under it, so a plain prefix comparison
    // would fail here. NONE has no rule at all and accepts the folder.
    const struct
    {
        const char16_t* directory;
        const char16_t* folder;
        bool valid;
    } cases[] = {
        {u"AT0", u"C:\\Apps", false},     {u"AT0", u"C:\\Apps\\Sub", true},  {u"AT0", u"D:\\Other", true},
        {u"AT1", u"C:\\apps\\", false},   {u"AT1", u"C:\\Apps\\Sub", false}, {u"AT1", u"C:\\AppsX", true},
        {u"AT2", u"C:\\Apps\\", true},    {u"AT2", u"C:\\Apps\\Sub", false}, {u"AT2", u"D:\\Other", false},
        {u"AT3", u"C:\\Apps\\Sub", true}, {u"AT3", u"D:\\Other", false},     {u"OFF", u"C:\\Apps", true},
        {u"NONE", u"C:\\Apps", true},
    };
    for (const auto& c : cases)
    {
        // The marker text shows whether a refusal really wrote a message.
        std::u16string error = u"untouched";
        EXPECT_EQ(distribution.ValidateDirectoryRestrictions(c.directory, c.folder, error, false), c.valid)
            << std::string(c.directory, c.directory + 3);
        if (!c.valid)
        {
            EXPECT_NE(error, u"untouched");
        }
    }
    std::u16string error;
    distribution.ValidateDirectoryRestrictions(u"AT2", u"D:\\Other", error, false);
    EXPECT_EQ(error, u"only there");
    // A malformed condition must surface as BadCondition and not pass as false, which would
    // silently drop the rule.
    EXPECT_THROW(distribution.ValidateDirectoryRestrictions(u"BAD", u"C:\\Apps", error, false), BadCondition);
}

TEST_F(SolverDirectories, SystemFoldersOfTheOtherBitnessAndFoldersKeptApart)
{
    // The expectations need a 32-bit process on 64-bit Windows, where ProgramFilesFolder names the
    // 32-bit folder.
    ASSERT_TRUE(TavoToolbox::IsWow64());
    std::u16string programFiles;
    ASSERT_TRUE(distribution.GetProperty(u"ProgramFilesFolder", programFiles));
    std::u16string error;
    // The same folder is refused for BIN64, defined with attribute 2, and accepted below for
    // BIN32, defined with attribute 1.
    EXPECT_FALSE(
        distribution.ValidateDirectoryRestrictions(u"BIN64", (programFiles + u"App").c_str(), error, false));
    EXPECT_EQ(error,
              u"\"" + programFiles + u"App\" is a 32-bit directory. You cannot install 64-bit files there.");
    EXPECT_TRUE(
        distribution.ValidateDirectoryRestrictions(u"BIN32", (programFiles + u"App").c_str(), error, false));

    MsiSmartPtr<MsiSession> session = distribution.GetSession();
    // Windows Installer resolves target paths after these costing actions, in this order;
    // GetTargetPath and the changes of folder below depend on them.
    for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
    {
        session->DoAction(action);
    }
    const std::u16string shared = distribution.GetTargetPath(u"SHAREDDIR");
    // ZTPathsDir names SHAREDDIR as exclusive to INSTALLDIR, so giving INSTALLDIR the same path
    // must be refused.
    EXPECT_FALSE(distribution.ValidateDirectoryRestrictions(u"INSTALLDIR", shared.c_str(), error, true));
    EXPECT_EQ(error, u"An incompatible product is installed in directory \"" + shared +
                         u"\".  Choose a different directory.");
    EXPECT_TRUE(distribution.ValidateDirectoryRestrictions(u"INSTALLDIR", u"D:\\Product\\", error, true));
    // With true as the last argument, an accepted folder also becomes the directory's target path.
    EXPECT_EQ(distribution.GetTargetPath(u"INSTALLDIR"), u"D:\\Product\\");
    // A folder Windows Installer refuses leaves no error record: the system's text of its result.
    EXPECT_FALSE(distribution.ValidateDirectoryRestrictions(u"INSTALLDIR", u"Product\\Here", error, true));
    EXPECT_EQ(error, u"Function failed during execution.");
    // The refused relative path must leave the earlier target in place.
    EXPECT_EQ(distribution.GetTargetPath(u"INSTALLDIR"), u"D:\\Product\\");
}

}  // namespace
