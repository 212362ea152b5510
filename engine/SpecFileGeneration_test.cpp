// A run that records answers into a new spec file: the file starts as the commented template, the
// load runs no action and checks no launch condition yet still builds the whole feature tree, and
// the end of the run tells the user in a box.
#include <gtest/gtest.h>

#include <fstream>

#include "config/CSpecFileProcessor.h"
#include "engine/LoadFixture.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "toolbox/SpecFileHeader.h"

using namespace loadtest;

namespace
{

std::string Insert(const std::string& table, const std::string& columns, const std::string& values)
{
    return "INSERT INTO `" + table + "` (" + columns + ") VALUES (" + values + ")";
}

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A launch condition that fails, where the package sequences the check; a feature of level 0 that
// only its condition row can show, placed by the maker's display table.
FixtureOptions GenerationOptions()
{
    return {.parts = 2,
            .queries = {
                "CREATE TABLE `ZTDistributionLaunchCondition` (`Condition` CHAR(255) NOT NULL, `Description` "
                "CHAR(255) NOT NULL PRIMARY KEY `Condition`)",
                Insert("ZTDistributionLaunchCondition", "`Condition`, `Description`", "'1=2', 'Never met'"),
                Insert("InstallExecuteSequence", "`Action`, `Sequence`", "'LaunchConditions', 100"),
                Insert("Feature", "`Feature`, `Feature_Parent`, `Title`, `Display`, `Level`, `Attributes`",
                       "'Hidden', 'F01', 'Hidden', 0, 0, 0"),
                "CREATE TABLE `ZTFeatureDisplay` (`Feature_` CHAR(38) NOT NULL, `Display` SHORT PRIMARY KEY "
                "`Feature_`)",
                Insert("ZTFeatureDisplay", "`Feature_`, `Display`", "'Hidden', 7"),
                "CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` "
                "CHAR(255) PRIMARY KEY `Feature_`, `Level`)",
                Insert("Condition", "`Feature_`, `Level`, `Condition`", "'Hidden', 1, 'MERGEDPROP'"),
                Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`", "'Hidden', '" + PartCode(1) + "'"),
            }};
}

}  // namespace

TEST(EngineLoadSpecFileGeneration, StartsTheFileFromTheTemplateAndRunsNoActionOrLaunchCondition)
{
    ClearMessageBoxes();
    LoadFixture fixture(GenerationOptions());
    // Relative to the distribution's root (the configuration's current folder), in a folder that
    // does not exist yet.
    fixture.CommandLine({u"/generatespecfile", u"answers\\new\\spec.ini"});
    fixture.Load();
    ASSERT_TRUE(fixture.distribution.IsSpecFileGenerationMode());

    EXPECT_EQ(Narrow(fixture.host.spec.GetOutputPath()),
              Narrow(fixture.folder.Root()) + "answers\\new\\spec.ini");
    const std::string bytes = FileBytes(fixture.folder.Path() / "answers" / "new" / "spec.ini");
    std::u16string header;
    TavoToolbox::BuildSpecFileHeader(header);
    ASSERT_FALSE(header.empty());
    std::string expected = "\xFF\xFE";
    for (const char16_t unit : header)
    {
        expected.push_back(static_cast<char>(unit & 0xFF));
        expected.push_back(static_cast<char>(unit >> 8));
    }
    EXPECT_EQ(bytes, expected);

    // No action ran: not the costing, not the package's own path action (whose missing folder
    // would otherwise stop the load), not the launch conditions.
    const std::string log = fixture.LogText();
    EXPECT_EQ(log.find("Calling action "), std::string::npos) << log;
    EXPECT_EQ(fixture.Property(u"ZTPUBAPPDATADIR"), u"");
    EXPECT_EQ(fixture.host.cancelled, 0);
    EXPECT_TRUE(MessageBoxes().empty());

    // The whole tree, every feature left to the user's answer, and the one that only a condition
    // can show offered at a level the answer file can reach.
    CFeatureTree* tree = fixture.distribution.GetFeatureTree();
    ASSERT_NE(tree, nullptr);
    for (const WCHAR* key : {u"F01", u"F01.Sub_A", u"F02", u"Hidden"})
    {
        CFeature* feature = fixture.distribution.FindFeature(key);
        ASSERT_NE(feature, nullptr) << Narrow(key);
        EXPECT_EQ(feature->GetSpecFileState(), INSTALLSTATE_DEFAULT) << Narrow(key);
    }
    EXPECT_EQ(fixture.distribution.FindFeature(u"Hidden")->GetLevel(), 10);
    EXPECT_EQ(fixture.distribution.FindFeature(u"Hidden")->GetDisplay(), 7);

    fixture.distribution.FinishSpecFileGeneration();
    const std::vector<std::string> boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\tLoad Test Distribution\tInstallation customization is complete.\tOK\tnone\t"),
              std::string::npos)
        << boxes[0];
}

// The file cannot be made where the command line asks: the load goes on, and the end of the run
// reports the spec file's problem instead of saying all is done.
TEST(EngineLoadSpecFileGeneration, AFileThatCannotBeMadeIsReportedAtTheEndNotDuringTheLoad)
{
    ClearMessageBoxes();
    LoadFixture fixture(GenerationOptions());
    fixture.folder.Write("blocked", "a file where the folder should be");
    fixture.CommandLine({u"/generatespecfile", fixture.folder.Root() + u"blocked\\spec.ini"});
    fixture.Load();
    EXPECT_FALSE(fixture.host.spec.GetErrors().empty());
    std::string message;
    try
    {
        fixture.distribution.FinishSpecFileGeneration();
    }
    catch (const SpecFileErrors& error)
    {
        message = Narrow(error.GetUserMessage());
    }
    EXPECT_NE(message.find("blocked\\spec.ini"), std::string::npos) << message;
    EXPECT_TRUE(MessageBoxes().empty());
}
