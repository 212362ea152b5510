// The warnings and fatal notes the merged package attaches to features, collected for the start-up
// check (mode 0) and the feature pages (modes 4 and 8), with the unsatisfied dependencies on
// software outside the distribution.
#include <gtest/gtest.h>

#include "engine/LoadFixture.h"
#include "model/CFeature.h"

using namespace loadtest;

namespace
{

// Checks which feature notes and unsatisfied outside dependencies are collected for the start-up
// and for two pages. Options writes the package tables as SQL text with the help of Insert, Row
// and Outside, and the fixture loads a distribution of nine parts with them. The test then fixes
// the action state of each feature, collects in each mode and compares the number of fatal notes
// and the entries, which Entries flattens to text. The log is read once at the end.
std::string Insert(const std::string& table, const std::string& columns, const std::string& values)
{
    // The values go in as written: callers put text in single quotes and leave numbers bare.
    return "INSERT INTO `" + table + "` (" + columns + ") VALUES (" + values + ")";
}

// The Info text is made from the header, which is what the log checks at the end rely on. Feature
// and header form the table's primary key, so two rows for one feature need different headers.
std::string Row(const std::string& feature, const std::string& condition, int attributes,
                const std::string& header, const std::string& display = "")
{
    return Insert("ZTExtraFeatureInfo",
                  "`Feature_`, `Condition`, `Attributes`, `Header`, `Info`, `DisplayComplete`",
                  "'" + feature + "', '" + condition + "', " + std::to_string(attributes) + ", '" + header +
                      "', 'About " + header + "', '" + display + "'");
}

// The name also serves as the key that ZTDependency refers to. A satisfied condition that is
// false, such as 1=2, makes the dependency a missing one.
std::string Outside(const std::string& name, const std::string& satisfied, int attributes,
                    const std::string& versionMin)
{
    return Insert("ZT3rdPartyDependency",
                  "`Dependency`, `SatisfiedCondition`, `Attributes`, `Name`, `VersionMin`, `Info`",
                  "'" + name + "', '" + satisfied + "', " + std::to_string(attributes) + ", '" + name +
                      "', '" + versionMin + "', 'Get " + name + "'");
}

FixtureOptions Options()
{
    // 3 is INSTALLSTATE_LOCAL, the state the test gives F07, so &F07=3 holds. 1=2 is false, ((
    // cannot be parsed and Nowhere is no feature; rows with these give no entry in any mode.
    return {.parts = 9,
            .queries = {
                "CREATE TABLE `ZTExtraFeatureInfo` (`Feature_` CHAR(38) NOT NULL, `Condition` CHAR(255), "
                "`Attributes` LONG, `Header` CHAR(255) NOT NULL, `Info` CHAR(255), `DisplayComplete` CHAR(8) "
                "PRIMARY KEY `Feature_`, `Header`)",
                Row("F01", "", 1, "Fatal everywhere"),
                Row("F02", "", 2, "Meant for page four"),
                Row("F03", "", 3, "Fatal and meant for page four"),
                Row("F04", "", 0, "Only on page eight", "8"),
                Row("F05", "", 2, "Only on page four", "4"),
                Row("F04", "", 0, "Padded page eight", "08"),
                Row("F05", "", 2, "Padded page four", "04"),
                Row("F02", "", 2, "Not a page", "x4"),
                Row("F06", "", 0, "Not newly installed"),
                Row("F07", "MERGEDPROP=\"merged\"", 0, "Property holds"),
                Row("F07", "&F07=3", 0, "Chosen local"),
                Row("F08", "1=2", 1, "Condition false"),
                Row("F08", "((", 0, "Condition broken"),
                Row("Nowhere", "", 1, "Unknown feature"),
                "CREATE TABLE `ZTDependency` (`Dependency_` CHAR(72) NOT NULL, `Feature_` CHAR(38) NOT NULL, "
                "`Condition` CHAR(255) PRIMARY KEY `Dependency_`, `Feature_`)",
                "CREATE TABLE `ZT3rdPartyDependency` (`Dependency` CHAR(72) NOT NULL, `SatisfiedCondition` "
                "CHAR(255), `Attributes` LONG, `Name` CHAR(64), `VersionMin` CHAR(32), `Info` CHAR(255) "
                "PRIMARY KEY `Dependency`)",
                Outside("Runtime", "1=2", 0, "4.0"),
                Outside("Viewer", "1=2", 4, ""),
                Outside("Present", "1=1", 0, "1.0"),
                Insert("ZTDependency", "`Dependency_`, `Feature_`, `Condition`", "'Runtime', 'F09', ''"),
                Insert("ZTDependency", "`Dependency_`, `Feature_`, `Condition`", "'Viewer', 'F09', ''"),
                Insert("ZTDependency", "`Dependency_`, `Feature_`, `Condition`", "'Present', 'F09', ''"),
            }};
}

// "<feature>:<attributes>:<header>" per entry, in the map's order.
std::vector<std::string> Entries(const CDistribution::ExtraFeatureInfoMap& map)
{
    std::vector<std::string> entries;
    // Features come in the map's order and each one's notes in list order, so the expected lists
    // depend on both.
    for (const auto& [feature, list] : map)
    {
        for (const CDistribution::ExtraFeatureInfo& entry : list)
        {
            entries.push_back(Narrow(feature) + ":" + std::to_string(entry.Attributes) + ":" +
                              Narrow(entry.Header));
        }
    }
    return entries;
}

}  // namespace

TEST(EngineLoadExtraFeatureInfo, EachModeCollectsItsRowsAndTheUnsatisfiedOutsideDependencies)
{
    LoadFixture fixture(Options());
    fixture.CommandLine({u"/acceptlicenses", u"yes"});
    // The load works out action states itself, so the test sets its own only afterwards.
    fixture.Load();
    // Nothing is installed yet: every feature chosen local is newly installed, but F06.
    for (int n = 1; n <= 9; ++n)
    {
        // One digit is appended, so n = 7 gives F07; the scheme ends at nine.
        const std::u16string key = u"F0" + std::u16string(1, static_cast<char16_t>(u'0' + n));
        fixture.distribution.FindFeature(key.c_str())
            ->SetActionState(n == 6 ? INSTALLSTATE_ABSENT : INSTALLSTATE_LOCAL);
    }

    // Attributes here are not those of the table: Runtime has 0 there and comes back as 1, fatal,
    // while Viewer has 4 and comes back as 0, a warning. Present is satisfied and leaves nothing.
    const std::string runtime = "F09:1:Runtime version 4.0 is required for this installation";
    const std::string viewer = "F09:0:Viewer will enhance this installation";
    // The three fatal notes in modes 0 and 8 are F01, F03 with its attributes 3, and Runtime. The
    // fatal row of F08 is not counted, since its condition is false.
    const struct
    {
        int mode;
        int fatal;
        std::vector<std::string> entries;
    } cases[] = {
        // The start-up check reads no DisplayComplete: every applying row counts.
        {0,
         3,
         {"F01:1:Fatal everywhere", "F02:2:Meant for page four", "F02:2:Not a page",
          "F03:3:Fatal and meant for page four", "F04:0:Only on page eight", "F04:0:Padded page eight",
          "F05:2:Only on page four", "F05:2:Padded page four", "F06:0:Not newly installed",
          "F07:0:Property holds", "F07:0:Chosen local", runtime, viewer}},
        // Only warnings meant for it, never a fatal row, never an outside dependency. A page is
        // named as a decimal number.
        {4, 0, {"F02:2:Meant for page four", "F05:2:Only on page four", "F05:2:Padded page four"}},
        // A row without a condition only for a feature being newly installed.
        {8,
         3,
         {"F01:1:Fatal everywhere", "F02:2:Meant for page four", "F03:3:Fatal and meant for page four",
          "F04:0:Only on page eight", "F04:0:Padded page eight", "F07:0:Property holds", "F07:0:Chosen local",
          runtime, viewer}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // A new map for each mode, so that no entry of an earlier mode can hide a missing one.
        CDistribution::ExtraFeatureInfoMap map;
        EXPECT_EQ(fixture.distribution.CollectExtraFeatureInfo(c.mode, &map), c.fatal);
        EXPECT_EQ(Entries(map), c.entries);
        // The start-up asks without a map and gets the same count.
        EXPECT_EQ(fixture.distribution.CollectExtraFeatureInfo(c.mode, nullptr), c.fatal);
    }

    // The log holds what all six collections wrote, so a match shows that a line was written at
    // least once, not in which mode.
    const std::string log = fixture.LogText();
    EXPECT_NE(log.find("Fatal Error!! \"Fatal everywhere\" About Fatal everywhere"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Info/Warning: \"Only on page four\" About Only on page four"), std::string::npos);
    EXPECT_NE(log.find("Fatal Error!! \"Runtime version 4.0 is required for this installation\" Get Runtime"),
              std::string::npos);
    EXPECT_NE(log.find("Info/Warning: \"Viewer will enhance this installation\" Get Viewer"),
              std::string::npos);
    EXPECT_NE(log.find("Invalid condition on ExtraFeatureInfo for feature F08"), std::string::npos);
}
