// Custom executes: the list the packages' tables give, the programs run (a stand-in that records
// its command line), the cache-file record instead of a run, and the entries of a failed part.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/InstallFixture.h"
#include "machine/Machine.h"

namespace
{

using installtest::Insert;
using installtest::InstallEnvironment;

// Cuts each UTF-16 unit to one char, which is exact only for ASCII; the names and paths used here
// are meant to be that.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// The path is given in its Z: drive form, as the command line is read by Windows calls.
std::string Program()
{
    return Narrow(testsupport::ZPath(LINKED_SLAVE_2610)) + ".exe";
}

// A ZTCustomExecute row; the command line runs the recording program with `argument`.
std::string Row(const std::string& name, const std::string& argument, int attributes,
                const std::string& executable, int type = 2, const std::string& special = "",
                const std::string& condition = "")
{
    // The values are pasted into the SQL text as they are, so none of them may hold a single
    // quote. The program is put in double quotes, which Ran relies on to find the arguments.
    return Insert(
        "ZTCustomExecute",
        "`Name`, `CmdLineFormatted`, `Condition`, `SpecialIdentifier`, `Attributes`, `ZTExecutable`, "
        "`CustomExecuteType`",
        "'" + name + "', '\"" + Program() + "\" " + argument + "', '" + condition + "', '" + special + "', " +
            std::to_string(attributes) + ", '" + executable + "', " + std::to_string(type));
}

// The CREATE statements come before the rows that need them. `Name` is the primary key of
// ZTCustomExecute, so the rows of one test need different names, while executables may repeat.
std::vector<std::string> Tables(const std::vector<std::string>& rows)
{
    std::vector<std::string> q = {
        "CREATE TABLE `ZTCustomExecute` (`Name` CHAR(72) NOT NULL, `CmdLineFormatted` CHAR(255), `Condition` "
        "CHAR(255), `SpecialIdentifier` CHAR(72), `Attributes` LONG, `ZTExecutable` CHAR(72), "
        "`CustomExecuteType` "
        "SHORT PRIMARY KEY `Name`)",
        "CREATE TABLE `ZTCustomExecuteProduct` (`ProductCode` CHAR(38) NOT NULL, `ZTExecutable` CHAR(72) NOT "
        "NULL "
        "PRIMARY KEY `ProductCode`, `ZTExecutable`)",
    };
    q.insert(q.end(), rows.begin(), rows.end());
    return q;
}

// Each test calls Load first, as `env` is null until then. Load takes the rows, and the programs
// started later write to a log that Ran reads back.
class EngineInstallCustomExecutes : public ::testing::Test
{
protected:
    void Load(const std::vector<std::string>& rows)
    {
        env = std::make_unique<InstallEnvironment>("", Tables(rows), false);
        recorded = env->folder.Path() / "ran.log";
        // Started programs inherit this process's environment, which is how the recording program
        // learns its log file and its mode.
        SetEnvironmentVariableW(u"LINKED_SLAVE_LOG", testsupport::ZPath(recorded).c_str());
        SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 0");
    }
    // An entry shows as its name and the number of its kind, for example "Pre:0" for a pre-install
    // one.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const CustomExecuteInfo& entry : env->distribution.GetCustomExecutes())
        {
            names.push_back(Narrow(entry.Name) + ":" + std::to_string(entry.Kind));
        }
        return names;
    }
    // The arguments each run received, in order.
    std::vector<std::string> Ran()
    {
        // If nothing ran there is no file, no line is read, and the result is empty.
        std::ifstream in(recorded);
        std::vector<std::string> runs;
        for (std::string line; std::getline(in, line);)
        {
            // Drops the quoted program: the search finds the closing quote and the space after it,
            // and 2 steps over both. A line ending in `.exe" one 1` gives "one 1".
            runs.push_back(line.substr(line.find("\" ") + 2));
        }
        return runs;
    }

    // Held by pointer because it can be built only once the test's rows are known.
    std::unique_ptr<InstallEnvironment> env;
    std::filesystem::path recorded;
};

TEST_F(EngineInstallCustomExecutes, ListOrderKindsConditionsAndDuplicates)
{
    Load({
        Row("Zed", "zed", 0x2, "exeZ"),
        Row("Refresh", "refresh", 0x2, "exeA", 2, "RefreshAgentEndExe"),
        Row("Second", "second", 0x2, "exeA"),  // the same executable: only the first fetched stays
        Row("Pre", "pre", 0x2 | 0x4 | 0x8, "exeB"),
        Row("Signing", "signing", 0x2, "exeY", 2, "ZTDriverSigning"),
        Row("Never", "never", 0x2, "exeC", 2, "", "1=0"),
        Row("EndDialog", "end", 0x8, "exeD"),
    });
    // With Refresh kept for exeA, the list grows as Refresh; Pre, Refresh; Pre, EndDialog,
    // Refresh; then Signing goes to the front and Zed in before Refresh.
    env->distribution.PopulateCustomExecuteList();
    const std::vector<std::string> names = Names();
    // Seven rows less two: Never fails its condition, and one of the two exeA rows is dropped.
    ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
    // By executable key: exeA (one of its two rows), exeB, exeD, exeY to the front, exeZ; the
    // "RefreshAgentEndExe" entry stays last when later entries arrive.
    EXPECT_EQ(names[0], "Signing:2");
    // The row has both 0x4 and 0x8 set, and 0x4 decides.
    EXPECT_EQ(names[1], "Pre:0");
    EXPECT_EQ(names[2], "EndDialog:1");
    EXPECT_EQ(names[3], "Zed:2");
    EXPECT_TRUE((names[4] == "Refresh:2" || names[4] == "Second:2")) << names[4];
    const std::string log = env->LogText();
    // The condition is logged for dropped entries too, which tells a false condition from a
    // missing row.
    EXPECT_NE(log.find("CustomExecute Never condition \"1=0\" evaluates to FALSE"), std::string::npos) << log;
    EXPECT_NE(log.find("CustomExecute Zed condition \"\" evaluates to TRUE"), std::string::npos);
}

TEST_F(EngineInstallCustomExecutes, RunsOfOneKindOnceEachWithPlaceholders)
{
    Load({
        Row("One", "one [ZTTAVOREBOOT]", 0x2, "exe1"),
        Row("Two", "one [ZTTAVOREBOOT]", 0x2, "exe2"),  // the same command line runs once per call
        Row("Quiet", "quiet", 0, "exe3"),               // no 0x2: not in a run without dialog
        Row("Pre", "pre", 0x2 | 0x4, "exe4"),
    });
    env->distribution.PopulateCustomExecuteList();
    // Set after the list was built, yet the program gets "one 1": the value is taken at launch,
    // not when formatting.
    env->host.rebootRequired = true;
    env->distribution.CustomExecute(CustomExecuteInfo::PostEndDialog, nullptr);
    EXPECT_EQ(Ran(), std::vector<std::string>{"one 1"});
    // The duplicate is not reported to the host either.
    EXPECT_EQ(env->host.customExecuteItems.size(), 1u);

    env->host.rebootRequired = false;
    env->distribution.CustomExecute(CustomExecuteInfo::PreInstall, nullptr);
    // The log file grows over both calls, so the first run is still in it.
    EXPECT_EQ(Ran(), (std::vector<std::string>{"one 1", "pre"}));
    const std::string log = env->LogText();
    EXPECT_NE(log.find("--- Starting launching pre-install executes: "), std::string::npos);
    EXPECT_NE(log.find("CustomExecute: Successfully returned. Action: Pre."), std::string::npos);
}

TEST_F(EngineInstallCustomExecutes, RecordingModeWritesEveryPostEndDialogEntryToTheCacheFile)
{
    // Without 0x2 this entry would be skipped in a run with no dialog; recording takes it all the
    // same.
    Load({Row("Quiet", "quiet", 0x1 | 0x20, "exe3")});
    env->config.cmdLine.m_bCacheSkipCustomExecutes = true;
    env->distribution.PopulateCustomExecuteList();
    env->distribution.CustomExecute(CustomExecuteInfo::PostEndDialog, nullptr);
    EXPECT_TRUE(Ran().empty());
    ASSERT_EQ(env->host.cacheElements.size(), 1u);
    // No silentMode appears because 0x2 is not set, and no checkState because the entry has no
    // checkbox.
    EXPECT_EQ(Narrow(env->host.cacheElements[0]),
              "customExecute:\"" + Program() + "\" quiet name=Quiet synchronous=false hasNoUI=true");
}

TEST_F(EngineInstallCustomExecutes, AProgramThatCannotStartIsLoggedAndBoxedOnlyWithADialogAtFullUi)
{
    // Attribute 2 lets the entry run without a dialog, so the attempt to start it is really made.
    Load(
        {Insert("ZTCustomExecute",
                "`Name`, `CmdLineFormatted`, `Condition`, `SpecialIdentifier`, `Attributes`, `ZTExecutable`, "
                "`CustomExecuteType`",
                "'Gone', 'Z:\\tmp\\zt-missing-program.exe', '', '', 2, 'exe', 2")});
    env->distribution.PopulateCustomExecuteList();
    env->distribution.CustomExecute(CustomExecuteInfo::PostEndDialog, nullptr);
    EXPECT_NE(env->LogText().find("CustomExecute: Error 2: Failed to perform action Gone. CmdLineFormatted: "
                                  "Z:\\tmp\\zt-missing-program.exe."),
              std::string::npos)
        << env->LogText();
    ASSERT_EQ(env->host.customExecuteItems.size(), 1u);
    // The last part is the Windows error in decimal; 2 is "file not found".
    EXPECT_EQ(Narrow(env->host.customExecuteItems[0]), "Gone|Z:\\tmp\\zt-missing-program.exe|2");
    // The file would exist if a message box had been shown; with a null dialog there must be none.
    const auto boxes = winplatform::Machine::Current().RecordsDir() / "messagebox.log";
    EXPECT_FALSE(std::filesystem::exists(boxes));
}

TEST_F(EngineInstallCustomExecutes, TheEntriesOfAFailedPartDoNotRun)
{
    // Only exeB is tied to a product code. Other belongs to no part, so a failed part must leave
    // it alone.
    Load({Row("OfB", "ofb", 0x2 | 0x4, "exeB"), Row("Other", "other", 0x2 | 0x4, "exeO"),
          Insert("ZTCustomExecuteProduct", "`ProductCode`, `ZTExecutable`",
                 "'{9A000000-0000-0000-0000-00000000000B}', 'exeB'")});
    // B's package is gone: its install fails with 2 and installs nothing.
    std::filesystem::remove(env->folder.Path() / "b.msi");
    // The list is not populated by the test here: Install does that itself.
    EXPECT_EQ(env->Install(), 2);
    const std::string log = env->LogText();
    EXPECT_NE(log.find("Removing Custom Execute OfB because the part it originates from failed to install."),
              std::string::npos)
        << log;
    // The pre-install entries ran before the parts, so both ran; a later kind would skip OfB.
    for (const CustomExecuteInfo& entry : env->distribution.GetCustomExecutes())
    {
        // The 0 is NoCheckBox, the state that Other had from the start.
        EXPECT_EQ(entry.CheckBoxState, entry.Name == u"OfB" ? CustomExecuteInfo::Unchecked : 0)
            << Narrow(entry.Name);
    }
}

}  // namespace
