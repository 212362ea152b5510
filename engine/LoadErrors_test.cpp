// What the load reports: the developer errors with every problem at once, the folder checks that
// cancel the load, launch conditions, the identity file and the fatal-error report.
#include <gtest/gtest.h>

#include "config/IniFileErrors.h"
#include "engine/CIdFile.h"
#include "engine/DistributionErrors.h"
#include "engine/LoadFixture.h"
#include "engine/ReportFatalError.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/Utilities.h"

using namespace loadtest;

namespace
{

// Line ends are kept as the error class wrote them, which is why the expected texts below mix \r\n
// and \n.
std::string Message(const ZTInstallerError::IInstallerError& error)
{
    return Narrow(error.GetUserMessage());
}

// The load's error, or "" when it loads.
template <class Error>
std::string LoadError(LoadFixture& fixture)
{
    // Catches the expected error type and nothing else. An exception of another type escapes to
    // the calling test, so a load that fails for a different reason is not mistaken for the
    // expected report.
    try
    {
        fixture.Load();
    }
    catch (const Error& error)
    {
        return Message(error);
    }
    return "";
}

// Pastes columns and values in verbatim: callers backquote the column names, put string values in
// single quotes and leave numbers bare. Insert("T", "`A`, `B`", "'x', 1") gives INSERT INTO `T`
// (`A`, `B`) VALUES ('x', 1).
std::string Insert(const std::string& table, const std::string& columns, const std::string& values)
{
    return "INSERT INTO `" + table + "` (" + columns + ") VALUES (" + values + ")";
}

}  // namespace

// Calls the two steps directly instead of the whole load. Three features are added but two are
// reported: a feature that names itself as parent is a root in Windows Installer, so 'Self' is
// valid, while 'Nowhere' matches no feature.
TEST(EngineLoadErrors, FeaturesWithMissingParentsAreListedTogether)
{
    LoadFixture fixture(
        {.parts = 1,
         .queries = {
             Insert("Feature", "`Feature`, `Feature_Parent`, `Title`, `Display`, `Level`, `Attributes`",
                    "'Orphan1', 'Nowhere', 'O1', 1, 1, 0"),
             Insert("Feature", "`Feature`, `Feature_Parent`, `Title`, `Display`, `Level`, `Attributes`",
                    "'Orphan2', 'Nowhere', 'O2', 1, 1, 0"),
             Insert("Feature", "`Feature`, `Feature_Parent`, `Title`, `Display`, `Level`, `Attributes`",
                    "'Self', 'Self', 'S', 1, 1, 0")}});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    // Stays empty when nothing is thrown, so the comparison below also fails if the bad tree is
    // accepted.
    std::string message;
    try
    {
        fixture.Populate();
        fixture.distribution.ValidateFeatureTree();
    }
    catch (const InvalidFeatureTree& error)
    {
        message = Message(error);
    }
    // Compared as a whole, which also proves that 'Self' is absent. The entries are parted by
    // \r\n, while the heading and the closing sentence are set off by a plain \n.
    EXPECT_EQ(message,
              "Developer Error. The following features are invalid:\n"
              "1. Feature 'Orphan1' has invalid parent 'Nowhere'\r\n"
              "2. Feature 'Orphan2' has invalid parent 'Nowhere'\n"
              "Correct the distribution and try again.");
}

TEST(EngineLoadErrors, UnmetDependenciesAreNumberedInOneReport)
{
    // A requirement takes a row in each of two tables: ZTPartDependency says what is needed, and
    // ZTDependency ties it to a feature through the same name. That is why each row() below is
    // followed by a link().
    const std::string dependency =
        "CREATE TABLE `ZTDependency` (`Dependency_` CHAR(72) NOT NULL, `Feature_` CHAR(38) NOT NULL, "
        "`Condition` "
        "CHAR(255) PRIMARY KEY `Dependency_`, `Feature_`)";
    const std::string partDependency =
        "CREATE TABLE `ZTPartDependency` (`Dependency` CHAR(72) NOT NULL, `UpgradeCode` CHAR(38), "
        "`ZTFeatureSubset` "
        "CHAR(72), `VersionMin` CHAR(32), `VersionMax` CHAR(32), `Languages` CHAR(64), `Attributes` LONG "
        "PRIMARY "
        "KEY `Dependency`)";
    // The attribute bits shape the range in the report: 0x100 includes the minimum, 0x200 includes
    // the maximum and 0x400 turns the language list into an exclusion. With 0 the minimum 2.0.0
    // prints as "(2.0.0,)"; with all three bits, 1.0 to 2.0 and 1031 print as "[1.0,2.0], language
    // not in {1031}".
    auto row = [](const std::string& name, const std::string& upgrade, const std::string& minimum,
                  const std::string& maximum, const std::string& languages, int attributes)
    {
        return Insert(
            "ZTPartDependency",
            "`Dependency`, `UpgradeCode`, `ZTFeatureSubset`, `VersionMin`, `VersionMax`, `Languages`, "
            "`Attributes`",
            "'" + name + "', '" + upgrade + "', '', '" + minimum + "', '" + maximum + "', '" + languages +
                "', " + std::to_string(attributes));
    };
    auto link = [](const std::string& name, const std::string& feature)
    {
        return Insert("ZTDependency", "`Dependency_`, `Feature_`, `Condition`",
                      "'" + name + "', '" + feature + "', ''");
    };
    // Two of the four requirements hold, and the report's numbers count failures, not rows:
    // "Missing" is the fourth requirement but entry 2. It fails on its upgrade code, which no part
    // here has, so its versions and languages matter only for the text.
    LoadFixture fixture(
        {.parts = 2,
         .queries = {dependency, partDependency,
                     // Part 02 is 2.0.0: above a 1.0 minimum, no maximum: met.
                     row("Met", UpgradeCode(2), "1.0", "", "", 0), link("Met", "F01"),
                     // 2.0 exclusive minimum: not met; (1.0,2.0] inclusive max: met.
                     row("Exclusive", UpgradeCode(2), "2.0.0", "", "", 0), link("Exclusive", "F01"),
                     row("Window", UpgradeCode(2), "1.0", "2.0.0", "", 0x200), link("Window", "F01"),
                     row("Missing", "{E1F00000-0000-0000-0000-000000000099}", "1.0", "2.0", "1031",
                         0x100 | 0x200 | 0x400),
                     link("Missing", "F01")}});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    const std::string message = LoadError<InvalidDependencies>(fixture);
    // The full text is compared so that a wrongly reported "Met" or "Window" would show up as an
    // extra entry.
    EXPECT_EQ(message,
              "Developer Error. Distribution contains invalid dependencies:\n"
              "1. Product Part 01 (" +
                  PartCode(1) +
                  ") depends on\n"
                  "    product with upgrade code " +
                  UpgradeCode(2) +
                  ",\n"
                  "    version (2.0.0,), any language\n"
                  "    which is not in the distribution.\n\n"
                  "2. Product Part 01 (" +
                  PartCode(1) +
                  ") depends on\n"
                  "    product with upgrade code {E1F00000-0000-0000-0000-000000000099},\n"
                  "    version [1.0,2.0], language not in {1031}\n"
                  "    which is not in the distribution.\n\n"
                  "\nCorrect the distribution and try again.");
}

// Each case has to abort in all the visible ways at once: the load throws OperationAborted, the
// host is told to cancel exactly once, the reason is logged, and a single error box is shown.
TEST(EngineLoadErrors, MissingFoldersCancelTheLoadEvenWithoutALoadThread)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> queries;
        bool withPaths;
        std::string text;
    };
    // Each case breaks the package by SQL before the load. The last one requests the extra paths
    // through withPaths and then deletes the custom actions and one sequence entry, so the load
    // finds the property it requires undefined.
    const Case cases[] = {
        {"no TARGETDIR",
         {"DELETE FROM `Directory` WHERE `Directory`='TARGETDIR'"},
         false,
         "TARGETDIR is undefined, the Directory table seems malformed. Aborting..."},
        {"personal folder on a missing drive",
         {"INSERT INTO `Property` (`Property`, `Value`) VALUES ('PersonalFolder', 'Q:\\Docs\\')"},
         false,
         "Error: This installer needs access to \"My Documents\". However, this location \"Q:\\Docs\\\" is "
         "not "
         "available."},
        {"a requested path without a value",
         {"DELETE FROM `CustomAction`",
          "DELETE FROM `InstallExecuteSequence` WHERE `Action`='ZTPaths."
          "91D5760B_F9E8_4332_BFB1_38A4CB799A3E'"},
         true,
         "Fatal Error!! Required ZTPathsDir property ZTPUBAPPDATADIR is undefined."},
    };
    for (const Case& c : cases)
    {
        // The record of shown boxes outlives a fixture, so without this the count below would
        // include boxes of the previous case.
        ClearMessageBoxes();
        LoadFixture fixture({.parts = 1, .queries = c.queries, .withPaths = c.withPaths});
        // A basic level that still permits modal boxes, as the one box expected below requires.
        fixture.CommandLine({u"/qb", u"/acceptlicenses", u"yes"});
        std::string aborted;
        try
        {
            fixture.Load();
        }
        catch (const OperationAborted& error)
        {
            aborted = Narrow(error.GetFullMessage());
        }
        EXPECT_NE(aborted.find("Initialization aborted."), std::string::npos) << c.name;
        EXPECT_EQ(fixture.host.cancelled, 1) << c.name;
        // The reason is looked up in the log rather than in the box's record, because that record
        // escapes backslashes and the text with "Q:\Docs\" would not match there.
        EXPECT_NE(fixture.LogText().find(c.text), std::string::npos) << c.name;
        const std::vector<std::string> boxes = MessageBoxes();
        // An ASSERT, because the next line reads boxes[0] and must not run on an empty list.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        // Tabs part the fields of a box's record. Asking for a tab on both sides matches a field
        // that is exactly "Error", not the "Error:" with which the second case's message begins.
        EXPECT_NE(boxes[0].find("\tError\t"), std::string::npos) << boxes[0];
    }
}

// Builds the errors directly, without a load, to pin down which arguments reach the user. The
// launch condition shows its description but not the condition, and the service error shows the
// service and the reason but neither the function name nor 1061.
TEST(EngineLoadErrors, TheErrorClassesWriteTheirArguments)
{
    EXPECT_EQ(Message(LaunchConditionFailed("Distribution", 1, u"VersionNT >= 600", u"Needs Vista")),
              "Needs Vista");
    EXPECT_EQ(Message(ValueOutOfRange("Distribution", 6104, u"Volume Number", 2)),
              "Fatal Error. Value out of range.");
    // The entries go in unchanged. This one ends with its own \n and the closing sentence is
    // preceded by two more, which makes the three line ends in the expected text.
    EXPECT_EQ(Message(MultipleCoreParts("Distribution", 1929,
                                        {u"A {1}\nis claimed by the following core parts:\n"})),
              "Developer Error: The following parts are listed as belonging to more than one product:\n\n"
              "A {1}\nis claimed by the following core parts:\n\n\nPlease correct the problem.");
    const MissingPatchReq patch("Distribution", 6301, u"Fix 1", u"Absent");
    // The error code is 12012, not the 6301 handed to the constructor.
    EXPECT_EQ(patch.GetErrorCode(), 12012);
    EXPECT_EQ(Message(patch), "The required patch Fix 1 cannot be installed (its product: Absent).");
    EXPECT_EQ(
        Message(ServiceControlError("Distribution", 3567, u"MSIServer", u"ControlService", 1061, u"Busy.")),
        "The MSIServer service failed to shutdown.\nReason: Busy.\nRunning this installation from the "
        "Administrator's account may solve this problem.");
}

// Strict reading also demands ExePath: the first text lacks it and passes when not strict, while
// the second lacks it and fails. The first text also shows that section and key names match
// whatever their case, and the third that missing keys are gathered into one numbered list instead
// of stopping at the first.
TEST(EngineLoadErrors, IdentityFileListsEveryMissingKey)
{
    DistributionFolder folder;
    struct Case
    {
        const char* text;
        bool strict;
        std::string error;
    };
    const Case cases[] = {
        {"[volume id]\r\ndistributionguid={1}\r\nDistributionVersion=1.0\r\nVOLUME=1\r\n", false, ""},
        {"[Volume Id]\r\nDistributionGUID={1}\r\nDistributionVersion=1.0\r\nVolume=1\r\n", true,
         "1. Missing Key: [Volume Id] ExePath"},
        {"[Volume Id]\r\nExePath=setup.exe\r\nDistributionVersion=1.0\r\n", true,
         "1. Missing Key: [Volume Id] DistributionGUID\r\n2. Missing Key: [Volume Id] Volume"},
        {"[Other]\r\n", false, "1. Missing Section: [Volume Id]"},
    };
    for (const Case& c : cases)
    {
        folder.Write("ztdist.id", c.text);
        // A new reader for each case, so no value or error carries over, although the same file is
        // rewritten every time.
        CIdFile file(c.strict);
        std::string error;
        try
        {
            // The joined path is a temporary that lives until the end of this statement, so the
            // pointer stays valid for the whole of Read.
            file.Read((folder.Root() + u"ztdist.id").c_str());
        }
        catch (const IniFileErrors& errors)
        {
            error = Message(errors);
        }
        // An empty expected text means the file must be accepted. The package GUID is optional:
        // its key is absent here, and the getter gives an empty string instead of Read reporting
        // an error.
        if (c.error.empty())
        {
            EXPECT_EQ(error, "") << c.text;
            EXPECT_EQ(Narrow(file.GetDistributionGUID()), "{1}");
            EXPECT_EQ(Narrow(file.GetDistPackageGUID()), "");
        }
        else
        {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(EngineLoadErrors, FatalReportShowsTheDialogOnlyWhereBoxesMayStop)
{
    // std::pair deduces a plain pointer from each literal. The three pairs therefore have one type
    // despite the different lengths of the strings, which the braced list needs in order to be
    // looped over.
    for (const auto& [level, shown] :
         {std::pair{u"/q", false}, std::pair{u"/qb-", false}, std::pair{u"/qf", true}})
    {
        ClearMessageBoxes();
        LoadFixture fixture({.parts = 1});
        fixture.CommandLine({level, u"/acceptlicenses", u"yes"});
        ReportFatalError(fixture.host, u"Title", u"It broke.", u"details here", true, true, u"crash report");
        EXPECT_EQ(fixture.host.fatalDialogs.size(), shown ? 1u : 0u) << Narrow(level);
        const std::string log = fixture.LogText();
        // Checked at all three levels: the log gets the message, the details and the crash report
        // even when nothing is shown.
        EXPECT_NE(log.find("ERROR! It broke."), std::string::npos);
        EXPECT_NE(log.find("details here\r\nTavoInstaller: crash report"), std::string::npos) << log;
        // Holds for "/qf" too: while the host can show its own dialog, the report goes there and
        // no plain message box is added.
        EXPECT_TRUE(MessageBoxes().empty());
    }
    // Second part: the host has no dialog, so the report falls back to a message box. No command
    // line is given, and the default UI level permits the box. The empty message is replaced by
    // "Unknown fatal error."
    LoadFixture fixture({.parts = 1});
    fixture.host.dialogAvailable = false;
    ClearMessageBoxes();
    ReportFatalError(fixture.host, u"Title", u"", u"", false, false);
    const std::vector<std::string> boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("setup.exe\tUnknown fatal error."), std::string::npos) << boxes[0];
}

// A failing costing action of a beta build: a box at levels that allow modal boxes, the text
// logged at every level, and the load goes on as if it had succeeded.
TEST(EngineLoadErrors, AFailedActionOfABetaBuildIsBoxedOnlyWhereBoxesMayStop)
{
    const struct
    {
        const char16_t* level;
        bool boxed;
    } cases[] = {{nullptr, true}, {u"/qb", true}, {u"/qb-", false}, {u"/q", false}};
    for (const auto& c : cases)
    {
        // A null level means that no UI switch is passed. It must not reach Narrow, since building
        // a string from a null pointer is undefined.
        SCOPED_TRACE(c.level != nullptr ? Narrow(c.level) : "full");
        ClearMessageBoxes();
        // A custom action of type 19 does nothing but fail with its Target as the message, which
        // makes it a dependable broken action. The sequence row is what gets it run, and IsBeta=1
        // marks the build as a beta.
        LoadFixture fixture({.parts = 1,
                             .extraIni = "[Settings]\r\nIsBeta=1\r\n",
                             .queries = {"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
                                         "VALUES ('Broken', 19, '', 'Broken on purpose')",
                                         "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
                                         "VALUES ('Broken', 850)"}});
        std::vector<std::u16string> args = {u"/acceptlicenses", u"yes"};
        if (c.level != nullptr)
        {
            // Put at the front so that "/acceptlicenses" and its value "yes" stay next to each
            // other.
            args.insert(args.begin(), c.level);
        }
        fixture.CommandLine(args);
        // Left without a try on purpose: any exception here fails the test, which is how it shows
        // that the load goes on after the failed action.
        fixture.Load();
        EXPECT_NE(fixture.LogText().find("Action Broken failed with error code "), std::string::npos);
        const std::vector<std::string> boxes = MessageBoxes();
        ASSERT_EQ(boxes.size(), c.boxed ? 1u : 0u);
        if (c.boxed)
        {
            EXPECT_NE(boxes[0].find("Action Error"), std::string::npos) << boxes[0];
        }
    }
}

// Rows of type 1 warn: logged always, a box where the run allows modal boxes, whose Cancel stops
// the load. A table without the type column has no warnings: every false row fails the load.
TEST(EngineLoadErrors, LaunchConditionWarningsAndFailures)
{
    // The two table definitions differ only in the Type column, and that column decides whether a
    // false row can be a mere warning. The condition '1=2' is false on every machine, so the
    // outcome depends on the table, the UI level and the answer alone.
    const std::string typed =
        "CREATE TABLE `ZTDistributionLaunchCondition` (`Condition` CHAR(255) NOT NULL, `Description` "
        "CHAR(255) NOT NULL, `Type` SHORT PRIMARY KEY `Condition`)";
    const std::string untyped =
        "CREATE TABLE `ZTDistributionLaunchCondition` (`Condition` CHAR(255) NOT NULL, `Description` "
        "CHAR(255) NOT NULL PRIMARY KEY `Condition`)";
    const std::string warning = Insert("ZTDistributionLaunchCondition", "`Condition`, `Description`, `Type`",
                                       "'1=2', 'Needs more', 1");
    const std::string failure =
        Insert("ZTDistributionLaunchCondition", "`Condition`, `Description`", "'1=2', 'Needs more'");
    // The check runs where the package sequences LaunchConditions.
    const std::string sequenced =
        Insert("InstallExecuteSequence", "`Action`, `Sequence`", "'LaunchConditions', 100");
    const std::filesystem::path answers = std::filesystem::temp_directory_path() / "launch-answers.txt";
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before a case can read it.
    std::ofstream(answers) << "IDCANCEL\n";
    // The third case has Cancel ready as well, yet must load: at "/qb-" no box is shown, so
    // nothing takes the answer. The last case expects no box even at the full level, because the
    // failure leaves the load as an exception.
    const struct
    {
        const char* name;
        std::vector<std::string> queries;
        const char16_t* level;
        bool cancel;
        std::string outcome;  // "loads", "cancelled" or "failed"
        size_t boxes;
    } cases[] = {
        {"a warning answered OK", {typed, warning, sequenced}, nullptr, false, "loads", 1},
        {"a warning answered Cancel", {typed, warning, sequenced}, nullptr, true, "cancelled", 1},
        {"a warning without modal boxes", {typed, warning, sequenced}, u"/qb-", true, "loads", 0},
        {"a row of a table without types", {untyped, failure, sequenced}, nullptr, false, "failed", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearMessageBoxes();
        if (c.cancel)
        {
            setenv("WINMACHINE_ANSWERS", answers.c_str(), 1);
        }
        LoadFixture fixture({.parts = 1, .queries = c.queries});
        std::vector<std::u16string> args = {u"/acceptlicenses", u"yes"};
        if (c.level != nullptr)
        {
            args.insert(args.begin(), c.level);
        }
        fixture.CommandLine(args);
        std::string outcome = "loads";
        std::string text;
        try
        {
            fixture.Load();
        }
        catch (const OperationAborted&)
        {
            outcome = "cancelled";
        }
        catch (const LaunchConditionFailed& error)
        {
            outcome = "failed";
            text = Message(error);
        }
        // Cleared before the next case, which would otherwise find Cancel waiting for its boxes
        // too.
        unsetenv("WINMACHINE_ANSWERS");
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(MessageBoxes().size(), c.boxes);
        if (c.outcome == "cancelled")
        {
            EXPECT_EQ(fixture.host.cancelled, 1);
            EXPECT_TRUE(fixture.distribution.IsAbortRequested());
        }
        if (c.outcome == "failed")
        {
            EXPECT_EQ(text, "Needs more");
        }
        // Relies on the order of the queries: index 1 is the launch condition's row in every case.
        // The log is checked for all the warnings, including the one that had no box.
        if (c.queries[1] == warning)
        {
            EXPECT_NE(fixture.LogText().find("WARNING! Needs more"), std::string::npos);
        }
    }
    std::filesystem::remove(answers);
}

// A launch condition asking for Windows Installer 4.5 names the system's own update under the
// configured folder: in a box where the run allows modal boxes (the load then stops), else as the
// failure's text. (Whether the process runs under WOW64 is read once per process.)
TEST(EngineLoadErrors, TheInstaller45ConditionNamesEachSystemsUpdate)
{
    // For 6.0 the expected file follows the real process, because the WOW64 state is read once and
    // cannot be switched per case. Both 5.x systems expect the x86 file either way.
    const struct
    {
        const char* major;
        const char* minor;
        std::string file;
    } systems[] = {
        {"5", "1", "WindowsXP-KB942288-v3-x86.exe"},
        {"5", "2", "WindowsServer2003-KB942288-v4-x86.exe"},
        {"6", "0",
         TavoToolbox::IsWow64() ? "Windows6.0-KB942288-v2-x64.msu" : "Windows6.0-KB942288-v2-x86.msu"},
    };
    // The table has no Type column, so the false row is a failure and not a warning. Its
    // description is a property reference, which the load has to expand before the update's path
    // can appear in the text.
    const std::vector<std::string> queries = {
        "CREATE TABLE `ZTDistributionLaunchCondition` (`Condition` CHAR(255) NOT NULL, `Description` "
        "CHAR(255) "
        "NOT NULL PRIMARY KEY `Condition`)",
        Insert("ZTDistributionLaunchCondition", "`Condition`, `Description`",
               "'1=2', '[StringMSIEngine45Required]'"),
        Insert("InstallExecuteSequence", "`Action`, `Sequence`", "'LaunchConditions', 100"),
    };
    winplatform::Machine& machine = winplatform::Machine::Current();
    for (const auto& system : systems)
    {
        SCOPED_TRACE(system.file);
        machine.SetSetting("Windows", "MajorVersion", system.major);
        machine.SetSetting("Windows", "MinorVersion", system.minor);
        for (const bool boxes : {true, false})
        {
            ClearMessageBoxes();
            // The folder is given without a trailing backslash, and the path expected below has
            // one before the file name, so the load has to add the separator.
            LoadFixture fixture({.parts = 1,
                                 .extraIni = "[MSIEngineDetection]\r\nMSIEngine45RootPath=C:\\Msi45\r\n",
                                 .queries = queries});
            fixture.CommandLine({boxes ? u"/qb" : u"/q", u"/acceptlicenses", u"yes"});
            std::string failure;
            bool aborted = false;
            try
            {
                fixture.Load();
            }
            catch (const LaunchConditionFailed& error)
            {
                failure = Message(error);
            }
            catch (const OperationAborted&)
            {
                aborted = true;
            }
            const std::vector<std::string> shown = MessageBoxes();
            // The two ways out exclude each other: with a box the user has already been told and
            // the load is aborted, without one the text travels in LaunchConditionFailed.
            EXPECT_EQ(aborted, boxes);
            ASSERT_EQ(shown.size(), boxes ? 1u : 0u);
            // The box's record escapes backslashes.
            const std::string& text = boxes ? shown[0] : failure;
            // For version 5.1 the box is searched for C:\\Msi45\\WindowsXP-KB942288-v3-x86.exe
            // with doubled backslashes, the exception's text for the same path with single ones.
            const std::string path = boxes ? "C:\\\\Msi45\\\\" + system.file : "C:\\Msi45\\" + system.file;
            EXPECT_NE(text.find("Windows Installer 4.5"), std::string::npos) << text;
            EXPECT_NE(text.find(path), std::string::npos) << text;
        }
    }
    // The machine's settings are shared by the whole process, so the version is set to 10.0 again
    // for the tests that run afterwards.
    machine.SetSetting("Windows", "MajorVersion", "10");
    machine.SetSetting("Windows", "MinorVersion", "0");
}
