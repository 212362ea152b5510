// The part install: the command line each real package receives (read back from the engine's log),
// outside installers run as programs of the layer, the product cache and the missing-files report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "machine/Machine.h"
#include "model/CPatch.h"
#include "model/FeaturesFixture.h"
#include "model/PartInstall.h"
#include "model/PartUpgrade.h"
#include "msi/ProductStore.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTProductCacheInfo.h"
#include "testsupport/TempDir.h"

// Installs small packages and outside programs through CPart and CPatch, then compares the
// install's own log and result with what the engine or the started program recorded. An
// environment puts the package into the distribution folder, turns on the engine's log and
// populates the parts; a test then sets feature action states, properties or private part fields,
// runs the install and reads the records back. Installed products outlive an environment: some
// tests install with a first environment so that a second one finds the product, and tests that
// leave Core installed remove it at their end.
class PartTestAccess
{
public:
    static void SetDirectory(CPart& part, const std::u16string& name, const std::u16string& value)
    {
        part.m_directoryMap.emplace(name, value);
    }
    static void SetOutsideCommands(CPart& part, std::vector<OutsideInstallCommand> commands)
    {
        part.m_outsideCommands = std::move(commands);
    }
    // Puts the part into a state where caching applies, whatever its package said: cached by
    // default, not excluded, with a file list. The part becomes its own member only when it has no
    // members yet, so a second call on the same part adds no duplicate.
    static void SetCache(CPart& part, const std::u16string& sub, const std::u16string& source,
                         std::vector<CPart::PartFileRecord> files)
    {
        part.m_cacheSubFolder = sub;
        part.m_sourceSubFolder = source;
        part.m_partFiles = std::move(files);
        part.m_cacheByDefault = true;
        part.m_cacheNever = false;
        part.m_cacheNoFileList = false;
        if (part.m_memberParts.empty())
        {
            part.m_memberParts.push_back(&part);
        }
    }
};

namespace
{

using featurestest::FeaturesEnvironment;
using partstest::kCore;

// Returns the text from each occurrence of start up to the next CR or LF, with the label itself
// kept. A match may begin in the middle of a line. The search moves on by the label's length, so
// start must not be empty.
std::vector<std::string> Lines(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = text.find(start, at)) != std::string::npos)
    {
        const size_t end = text.find_first_of("\r\n", at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at += start.size();
    }
    return lines;
}

// The installer log with wrapped lines joined again.
std::string Unwrapped(std::string text)
{
    // A wrapped entry goes on after a line break and this prefix. Taking both out lets a test
    // search for a sentence without knowing where the log broke it. Each pass removes one
    // occurrence, so the loop ends.
    const std::string wrap = "\r\nTavoInstaller: ";
    for (size_t at; (at = text.find(wrap)) != std::string::npos;)
    {
        text.erase(at, wrap.size());
    }
    return text;
}

// The whole record of message boxes so far. Tests note its size before an install and look at what
// was added after that point, because earlier boxes stay in the text.
std::string MessageBoxLog()
{
    return LogFileText(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
}

// The Core part's real package: two features whose components write the maker's records.
std::string CoreWxs(const char* version, const char* packageCode)
{
    // Both arguments are pasted into XML attributes as they stand, so they must need no escaping.
    // The two components sit in separate features, so one can be installed without the other.
    // Windows Installer fills in [ProductVersion] while installing, which makes the registry
    // records follow the version argument. Naming SECRETPROP in MsiHiddenProperties has the engine
    // mask its value in the log.
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{8A000000-0000-0000-0000-000000000001}" Name="Core" Language="1033" Version=")") +
           version + R"(" Manufacturer="Velmora" UpgradeCode="{8A000000-0000-0000-0000-0000000000F1}">
    <Package Id=")" +
           packageCode + R"(" InstallerVersion="200" Compressed="yes" />
    <Property Id="MsiHiddenProperties" Value="SECRETPROP" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="CoreApp">
        <Component Id="CoreMain" Guid="{8A000000-0000-0000-0000-0000000000C1}">
          <RegistryKey Root="HKLM" Key="Software\Velmora\Common\Installer\Parts\{8A000000-0000-0000-0000-000000000001}">
            <RegistryValue Name="ProductName" Type="string" Value="Core" KeyPath="yes" />
            <RegistryValue Name="ProductVersion" Type="string" Value="[ProductVersion]" />
            <RegistryValue Name="PackageCode" Type="string" Value=")" +
           packageCode + R"(" />
            <RegistryValue Name="ProductLanguage" Type="string" Value="1033" />
            <RegistryValue Name="UpgradeCode" Type="string" Value="{8A000000-0000-0000-0000-0000000000F1}" />
          </RegistryKey>
        </Component>
        <Component Id="CoreExtra" Guid="{8A000000-0000-0000-0000-0000000000C2}">
          <RegistryKey Root="HKLM" Key="Software\Velmora\Common\Installer\Products\CoreId">
            <RegistryValue Name="Name" Type="string" Value="Core" KeyPath="yes" />
            <RegistryValue Name="Version" Type="string" Value="[ProductVersion]" />
          </RegistryKey>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="CoreMain" Level="1"><ComponentRef Id="CoreMain" /></Feature>
    <Feature Id="CoreExtra" Level="1"><ComponentRef Id="CoreExtra" /></Feature>
  </Product>
</Wix>)";
}

// The features' environment with the Core package in the distribution folder and the engine's log
// (INFO: each install's "Command line:" with the properties it received) in `engineLog`.
struct InstallEnvironment
{
    explicit InstallEnvironment(const char* version = "2.0.0",
                                const char* packageCode = "{8B000000-0000-0000-0000-000000000001}",
                                const std::vector<std::string>& extra = {})
        : features(true, extra)
    {
        const testsupport::Package core = features.env.builder.FromWxsText(CoreWxs(version, packageCode));
        // The parts come from the features' environment; this puts a real package behind the Core
        // part, over whatever file of that name is there.
        std::filesystem::copy_file(core.path, features.env.folder.Path() / "core.msi",
                                   std::filesystem::copy_options::overwrite_existing);
        engineLog = features.env.folder.Path() / "engine.log";
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        // The log setting holds for the later installs of this process, so one environment can
        // collect the command lines of several installs in one file.
        MsiEnableLogW(INSTALLLOGMODE_INFO, testsupport::ZPath(engineLog).c_str(), 0);
        features.env.host.cmdLine.m_nUILevel = eUILevelSilent;
        features.Populate();
    }
    // Turns the process-wide log setting off again. The body of a destructor runs before the
    // members go, so the log is closed while features still exists.
    ~InstallEnvironment() { MsiEnableLogW(0, nullptr, 0); }

    CPart& Core() { return features.env.distribution.GetPartByProductCode(kCore); }
    // Reads the log anew at each call, so a test can ask again after a further install.
    std::vector<std::string> EngineCommandLines() { return Lines(LogFileText(engineLog), "Command line: "); }
    // The last line that starts with the label, its wrapped continuation joined with blanks.
    std::string Detail(const std::string& label)
    {
        // Searching from the end finds the newest entry when several installs wrote the same
        // label. The colon and blank belong in the label: with them "REINSTALL: " cannot match
        // inside a REINSTALLMODE entry. A label that does not occur gives "(none)", which differs
        // from a label with nothing after it.
        const std::string text = features.env.LogText();
        const size_t at = text.rfind(label);
        if (at == std::string::npos)
        {
            return "(none)";
        }
        std::istringstream in(text.substr(at));
        std::string result;
        std::getline(in, result);
        if (!result.empty() && result.back() == '\r')
        {
            result.pop_back();
        }
        for (std::string line; std::getline(in, line);)
        {
            if (!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            // The prefix has to go before the test for a new entry below. Its own colon and blank
            // would otherwise look like a label, and the first continuation line would end the
            // value.
            const std::string prefix = "TavoInstaller: ";
            if (line.rfind(prefix, 0) == 0)
            {
                line.erase(0, prefix.size());
            }
            // A line starts a new entry when a colon and blank come before the first equals sign.
            // In "REINSTALLMODE: REINSTALLMODE=vomus" the colon is at 13 and the equals sign at
            // 28, so the loop stops there. A continuation such as QUOTED="a: b" has its equals
            // sign first and is joined on.
            const size_t colon = line.find(": ");
            const size_t equals = line.find('=');
            if (line.empty() || line.rfind("---", 0) == 0 || line.rfind("Attempting", 0) == 0 ||
                (colon != std::string::npos && (equals == std::string::npos || colon < equals)))
            {
                break;
            }
            // Adds nothing between the pieces, so a blank at the break has to be part of one of
            // them.
            result += line;
        }
        if (!result.empty() && result.back() == '\r')
        {
            result.pop_back();
        }
        return result;
    }

    FeaturesEnvironment features;
    std::filesystem::path engineLog;
};

// The result is ignored, so this may also run when Core is not installed, as in a fixture's
// TearDown after a test that left nothing behind.
void RemoveCore()
{
    MsiConfigureProductW(kCore, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
}

// Follows one install through three records: the part's own log with its quoted and masked text,
// the host's detailed log with package and result, and the engine's log with the values after
// parsing. A feature set to local has to come out in ADDLOCAL and one set to run from source in
// ADDSOURCE.
TEST(PartInstall, MsiPartCommandLineReachesTheEngine)
{
    InstallEnvironment env;
    CPart& core = env.Core();
    env.features.Feature(u"CoreMain").SetActionState(INSTALLSTATE_LOCAL);
    env.features.Feature(u"CoreExtra").SetActionState(INSTALLSTATE_SOURCE);
    // A quote in a folder must not end the value: " REMOVE="ALL would otherwise remove everything.
    PartTestAccess::SetDirectory(core, u"INSTALLDIR", u"C:\\Velmora\\Core\" REMOVE=\"ALL");
    core.SetProperty(u"REBOOT", u"ReallySuppress");
    core.SetProperty(u"QUOTED", u"say \"hi\"");
    // The two secret values are masked for different reasons. SECRETPROP is named in the package's
    // MsiHiddenProperties; PASSWORD is not, and counts as secret because the run's command line
    // gave it too, which is why it is set in both places below.
    core.SetProperty(u"SECRETPROP", u"hunter2");
    env.features.env.host.cmdLine.m_properties[u"PASSWORD"] = u"pw";
    core.SetProperty(u"PASSWORD", u"pw");
    env.features.env.distribution.SetInstallerVersionNumber(u"501");

    EXPECT_EQ(core.InstallMsiPart(env.features.env.distribution), 0);
    EXPECT_EQ(core.GetLastInstallResult(), 0);
    EXPECT_EQ(env.features.host.detailedLog, std::vector<std::u16string>{u"core.msi|0"});

    const std::u16string windowsRoot = env.features.env.folder.Root();
    const std::string root(windowsRoot.begin(), windowsRoot.end());
    EXPECT_EQ(env.Detail("ADDLOCAL: "), "ADDLOCAL: ADDLOCAL=\"CoreMain\"");
    EXPECT_EQ(env.Detail("ADDSOURCE: "), "ADDSOURCE: ADDSOURCE=\"CoreExtra\"");
    // The folder value holds two double quotes, and each is written twice inside the quoted value.
    // The REMOVE text therefore stays part of INSTALLDIR.
    EXPECT_EQ(env.Detail("Directories: "),
              "Directories: INSTALLDIR=\"C:\\Velmora\\Core\"\" REMOVE=\"\"ALL\" ");
    // Defaults in key order; a value set before wins; given and hidden values are masked.
    EXPECT_EQ(env.Detail("Properties: "),
              "Properties: PASSWORD=\"*****\" PROMPTROLLBACKCOST=\"D\" QUOTED=\"say \"\"hi\"\"\" "
              "REBOOT=\"ReallySuppress\" REINSTALLMODE=\"vemus\" SECRETPROP=\"*****\" "
              "ZTTAVODISTROOT=\"" +
                  root +
                  "\" ZTTAVODISTTITLE=\"\" ZTTAVOINSTALLERVERSIONNUMERIC=\"501\" ZTTAVOLANGID=\"0\" "
                  "ZTTAVOLAUNCHED=\"1\" ");

    const std::vector<std::string> received = env.EngineCommandLines();
    ASSERT_EQ(received.size(), 1u);
    // The engine has undone the doubling: the quotes are single again and the whole text is the
    // value of INSTALLDIR.
    EXPECT_NE(received[0].find("INSTALLDIR=C:\\Velmora\\Core\" REMOVE=\"ALL"), std::string::npos)
        << received[0];
    // Searched without a quote, so the text inside INSTALLDIR, which reads REMOVE="ALL, does not
    // match. A hit would mean that the engine had received a REMOVE property of its own.
    EXPECT_EQ(received[0].find(" REMOVE=ALL"), std::string::npos) << received[0];
    EXPECT_NE(received[0].find("QUOTED=say \"hi\""), std::string::npos) << received[0];
    EXPECT_NE(received[0].find("REBOOT=ReallySuppress"), std::string::npos);
    // The engine's own mask has ten asterisks; the five in the Properties entry above are the
    // installer's.
    EXPECT_NE(received[0].find("SECRETPROP=**********"), std::string::npos);
    EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_DEFAULT);
    RemoveCore();
}

// A forced part whose features stay as they are still reaches the engine, but with no feature
// list: the ADDLOCAL entry is empty while the TRANSFORMS property arrives. The last check passes a
// list of two transforms and wants it back in the same order.
TEST(PartInstall, UnchangedForcedPartStartsWithFiveBlanksAndTransformsKeepTheirOrder)
{
    InstallEnvironment env;
    CPart& core = env.Core();
    core.SetForcedInstall();
    for (const WCHAR* key : {u"CoreMain", u"CoreExtra"})
    {
        // An action state equal to the current state means no change, so neither feature may end
        // up on the command line.
        env.features.Feature(key).SetActionState(env.features.Feature(key).GetCurrentState());
    }
    const testsupport::Package base = testsupport::Package{env.features.env.folder.Path() / "core.msi",
                                                           env.features.env.folder.Root() + u"core.msi"};
    // The transform is the difference between the package and a copy with one more property. It is
    // built from the very core.msi that gets installed, so it fits that package.
    const testsupport::Package changed = env.features.env.builder.WithQueries(
        base, {"INSERT INTO `Property` (`Property`, `Value`) VALUES ('FROMTRANSFORM', '1')"});
    const testsupport::Package transform = env.features.env.builder.Transform(base, changed);
    std::filesystem::copy_file(transform.path, env.features.env.folder.Path() / "own.mst");
    core.SetProperty(u"TRANSFORMS", u"own.mst");
    EXPECT_EQ(core.GetPartAction(), 4);

    EXPECT_EQ(core.InstallMsiPart(env.features.env.distribution), 0);
    EXPECT_EQ(env.Detail("ADDLOCAL: "), "ADDLOCAL: ");
    const std::vector<std::string> received = env.EngineCommandLines();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].find("TRANSFORMS=own.mst"), std::string::npos) << received[0];
    EXPECT_EQ(core.GetTransformsProperty(u"a.mst;b.mst"), u"a.mst;b.mst");
    RemoveCore();
}

// With 1.0.0 installed and 2.0.0 in the folder, a feature that is already there has to be
// reinstalled and a new one added. Both are asked for as local, and the installed state alone
// decides which list each one joins.
TEST(PartInstall, MinorUpgradeReinstallsInstalledFeatures)
{
    {
        // What an earlier run installed: Core 1.0 with its main feature.
        InstallEnvironment first("1.0.0", "{8B000000-0000-0000-0000-0000000000A1}");
        // Installs through the engine directly, past the part code. The block then ends the first
        // environment, so the next one learns of the old version from the installed product.
        ASSERT_EQ(MsiInstallProductW((first.features.env.folder.Root() + u"core.msi").c_str(),
                                     u"ADDLOCAL=CoreMain"),
                  0u);
    }
    InstallEnvironment env;
    CPart& core = env.Core();
    ASSERT_NE(core.GetUpgradeInfo(), nullptr);
    // Installed 1.0.0 against a package of 2.0.0 gives mode 3. When the same version is installed
    // already, the quiet-run test below expects mode 2.
    ASSERT_EQ(core.GetUpgradeInfo()->GetUpgradeMode(), 3);
    env.features.Feature(u"CoreMain").SetActionState(INSTALLSTATE_LOCAL);
    env.features.Feature(u"CoreExtra").SetActionState(INSTALLSTATE_LOCAL);
    // Another package of the installed product: "v" has the engine recache it.
    EXPECT_EQ(core.InstallMsiPart(env.features.env.distribution), 0);
    const char16_t* productCode = u"{8A000000-0000-0000-0000-000000000001}";
    EXPECT_EQ(MsiQueryFeatureStateW(productCode, u"CoreExtra"), INSTALLSTATE_LOCAL);
    char16_t version[32] = {};
    // The size goes in as the buffer's length in characters and comes back as the length of the
    // value without its terminating null, so it has to be set before the call.
    DWORD size = 32;
    ASSERT_EQ(MsiGetProductInfoW(productCode, u"VersionString", version, &size), 0u);
    EXPECT_EQ(std::u16string(version), u"2.0.0");
    EXPECT_EQ(env.Detail("REINSTALL: "), "REINSTALL: REINSTALL=\"CoreMain\"");
    EXPECT_EQ(env.Detail("ADDLOCAL: "), "ADDLOCAL: ADDLOCAL=\"CoreExtra\"");
    // Takes the place of the default vemus that a first install gets: "o" reinstalls files that
    // are absent or older, where "e" also replaces those of equal version.
    EXPECT_EQ(env.Detail("REINSTALLMODE: "), "REINSTALLMODE: REINSTALLMODE=vomus");
    const std::vector<std::string> received = env.EngineCommandLines();
    ASSERT_FALSE(received.empty());
    // Looks at the newest command line, whatever the engine logged before it.
    EXPECT_NE(received.back().find("REINSTALLMODE=vomus"), std::string::npos) << received.back();
    RemoveCore();
}

// The reinstall option works on a product of the same version, so no upgrade is involved. CoreMain
// is installed and moves to REINSTALL, while CoreExtra is not and stays in ADDLOCAL.
TEST(PartInstall, ReinstallOptionSendsInstalledLocalFeaturesToReinstall)
{
    // The same package installed before (wixl gives each build a package code of its own).
    testsupport::TempDir kept("partinstall-kept");
    {
        InstallEnvironment first;
        ASSERT_EQ(MsiInstallProductW((first.features.env.folder.Root() + u"core.msi").c_str(),
                                     u"ADDLOCAL=CoreMain"),
                  0u);
        // The installed file is saved in a folder that outlives the first environment.
        std::filesystem::copy_file(first.features.env.folder.Path() / "core.msi", kept.Path() / "core.msi");
    }
    InstallEnvironment env;
    // Puts the installed package over the freshly built one. With a package code of its own, the
    // new file would be a different package of an installed product to the engine, and a reinstall
    // without recaching would not fit it.
    std::filesystem::copy_file(kept.Path() / "core.msi", env.features.env.folder.Path() / "core.msi",
                               std::filesystem::copy_options::overwrite_existing);
    env.features.env.host.cmdLine.m_bReinstall = true;
    CPart& core = env.Core();
    // The split below rests on this: a feature that was not found installed would be sent to
    // ADDLOCAL instead.
    ASSERT_EQ(env.features.Feature(u"CoreMain").GetCurrentState(), INSTALLSTATE_LOCAL);
    env.features.Feature(u"CoreMain").SetActionState(INSTALLSTATE_LOCAL);
    env.features.Feature(u"CoreExtra").SetActionState(INSTALLSTATE_LOCAL);
    EXPECT_EQ(core.InstallMsiPart(env.features.env.distribution), 0);
    EXPECT_EQ(env.Detail("REINSTALL: "), "REINSTALL: REINSTALL=\"CoreMain\"");
    EXPECT_EQ(env.Detail("ADDLOCAL: "), "ADDLOCAL: ADDLOCAL=\"CoreExtra\"");
    // Unlike the minor upgrade, this run picks no mode of its own, so the entry stays empty.
    EXPECT_EQ(env.Detail("REINSTALLMODE: "), "REINSTALLMODE: ");
    const std::vector<std::string> received = env.EngineCommandLines();
    ASSERT_FALSE(received.empty());
    // A search from the end that may start no later than position 0 succeeds just when the line
    // begins with the text. The order of the properties is therefore checked as well.
    EXPECT_EQ(
        received.back().rfind("Command line: ADDLOCAL=CoreExtra REINSTALL=CoreMain PROMPTROLLBACKCOST=D", 0),
        0u)
        << received.back();
    RemoveCore();
}

// Checks the defaults on their own, without an install. The first pass has none of the optional
// settings and the second has them all, and both give a REBOOT value beforehand.
TEST(PartInstall, InstallTimePropertiesFollowTheRun)
{
    // What a plain run adds. The distribution root differs from run to run, so it is put in
    // further down.
    const CPart::NameValueMap always = {{u"PROMPTROLLBACKCOST", u"D"},
                                        {u"REBOOT", u"Suppress"},
                                        {u"REINSTALLMODE", u"vemus"},
                                        {u"ZTTAVODISTTITLE", u""},
                                        {u"ZTTAVOINSTALLERVERSIONNUMERIC", u""},
                                        {u"ZTTAVOLANGID", u"0"},
                                        {u"ZTTAVOLAUNCHED", u"1"}};
    for (bool flags : {false, true})
    {
        // A new environment for each pass, so nothing set on the distribution can reach the other
        // pass.
        FeaturesEnvironment env;
        CDistribution& distribution = env.env.distribution;
        if (flags)
        {
            distribution.SetProperty(u"ZTOEMBUILTDIST", u"7.0");
            distribution.SetRefreshAgentRequested();
            // This property does not itself appear among the expected ones; what gets passed on is
            // the answer set on the next line, as OEMINSTALLCERTIFICATE.
            distribution.SetProperty(u"OEMCERTIFICATEINCLUDED", u"OEM");
            distribution.SetCertificateAnswer(u"accepted");
            distribution.SetInstallerVersionNumber(u"5010042");
            env.env.host.cmdLine.m_bValidateDirTable = true;
        }
        // Given before the defaults are added, Force has to survive. The default Suppress would
        // show here if the defaults overwrote existing names.
        CPart::NameValueMap properties = {{u"REBOOT", u"Force"}};
        distribution.GetPartByProductCode(kCore).AddDefaultProperties(properties);
        CPart::NameValueMap expected = always;
        expected[u"REBOOT"] = u"Force";
        expected[u"ZTTAVODISTROOT"] = env.env.folder.Root();
        if (flags)
        {
            expected[u"ZTOEMBUILTDIST"] = u"7.0";
            expected[u"REFRESHAGENTREQUESTED"] = u"1";
            expected[u"OEMINSTALLCERTIFICATE"] = u"accepted";
            expected[u"ZTTAVOINSTALLERVERSIONNUMERIC"] = u"5010042";
            expected[u"ZTPATHSVALIDATEDIRTABLE"] = u"1";
        }
        // Compares the whole maps, so a property too many fails just as one too few does.
        EXPECT_EQ(properties, expected) << flags;
    }
}

TEST(PartInstall, MissingFilesAreReportedWithoutInstalling)
{
    InstallEnvironment env;
    // Removed after the environment has populated the parts, so the part is known and just its
    // package file is gone when Install looks for it.
    std::filesystem::remove(env.features.env.folder.Path() / "core.msi");
    struct Case
    {
        int uiLevel;
        bool box;
    };
    // Full user interface is the one level of the three that may show the box. The silent level
    // and the basic level without modal boxes have to get by with the log.
    for (const Case& c :
         {Case{eUILevelFull, true}, Case{eUILevelSilent, false}, Case{eUILevelBasicNoModal, false}})
    {
        env.features.env.host.cmdLine.m_nUILevel = c.uiLevel;
        const size_t before = MessageBoxLog().size();
        // Starts as true, so the check below shows that Install sets it to false itself on this
        // early way out. The result 2 is the system's file-not-found error.
        bool ranProgram = true;
        EXPECT_EQ(env.Core().Install(env.features.env.distribution, ranProgram), 2);
        EXPECT_FALSE(ranProgram);
        const std::string boxes = MessageBoxLog().substr(before);
        EXPECT_EQ(boxes.find("Missing installation files") != std::string::npos, c.box) << c.uiLevel;
    }
    EXPECT_NE(env.features.env.LogText().find("Missing installation files"), std::string::npos);
    // The engine has logged no command line, so the install stopped before it was called.
    EXPECT_TRUE(env.EngineCommandLines().empty());
}

// The outside installers "Setup.EXE" and "tool.exe" in a folder: scripts that start the recording
// program where it was built (its libraries are found from there); it records into commands.txt.
void WriteOutsidePrograms(const std::filesystem::path& folder)
{
    for (const char* name : {"Setup", "tool"})
    {
        // The temporary stream closes at the end of the statement, so the script is complete
        // before its permissions change or it is started. "$@" hands the arguments on one by one,
        // so an argument with blanks stays whole.
        std::ofstream(folder / name) << "#!/bin/sh\nexec '" << RECORDING_INSTALLER << "' \"$@\"\n";
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    }
    // Programs started by the test process inherit this variable and so learn where to record. A
    // later call redirects the recording to its own folder.
    SetEnvironmentVariableW(u"RECORDING_INSTALLER_LOG", testsupport::ZPath(folder / "commands.txt").c_str());
}

// A command that starts a program: IsMsi keeps its default, and the state is local as for an
// install.
OutsideInstallCommand ProgramCommand(const char16_t* text, bool ignoreExitCode = false)
{
    OutsideInstallCommand command;
    command.Title = u"Outside";
    command.Command = text;
    command.IgnoreExitCode = ignoreExitCode;
    command.State = INSTALLSTATE_LOCAL;
    return command;
}

// A file that does not exist gives an empty list, so a test in which no program started fails on
// the count of lines.
std::vector<std::string> FileLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// The Member part's real package: one feature writing the maker's records.
const char kMemberWxs[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{8A000000-0000-0000-0000-000000000002}" Name="Member" Language="1033" Version="2.0.0"
           Manufacturer="Velmora" UpgradeCode="{8A000000-0000-0000-0000-0000000000F2}">
    <Package Id="{8B000000-0000-0000-0000-000000000002}" InstallerVersion="200" Compressed="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Component Id="Member" Guid="{8A000000-0000-0000-0000-0000000000C3}">
        <RegistryKey Root="HKLM" Key="Software\Velmora\Common\Installer\Parts\{8A000000-0000-0000-0000-000000000002}">
          <RegistryValue Name="ProductName" Type="string" Value="Member" KeyPath="yes" />
          <RegistryValue Name="ProductVersion" Type="string" Value="2.0.0" />
          <RegistryValue Name="PackageCode" Type="string" Value="{8B000000-0000-0000-0000-000000000002}" />
          <RegistryValue Name="UpgradeCode" Type="string" Value="{8A000000-0000-0000-0000-0000000000F2}" />
        </RegistryKey>
      </Component>
    </Directory>
    <Feature Id="MemberMain" Level="1"><ComponentRef Id="Member" /></Feature>
  </Product>
</Wix>)";

// Installs two Windows Installer parts and two outside programs in one quiet run, then drops the
// cached lists and loads a new environment. That load has to find both packages as installed at
// the same version, from the registry records they wrote.
TEST(PartInstall, QuietRunInstallsPartByPartAndANewLoadFindsThem)
{
    {
        // The fifth section becomes a second outside-installer part.
        InstallEnvironment env(
            "2.0.0", "{8B000000-0000-0000-0000-000000000001}",
            {"INSERT INTO `ZTSummaryProduct` (`ProductCode`, `PackageCode`, `ProductLanguage`, "
             "`ProductVersion`, "
             "`ProductName`, `UpgradeCode`, `Uniquifier`, `MSISize`, `RollBackCostIn4KB`, `NumberFiles`) "
             "VALUES "
             "('{8A000000-0000-0000-0000-000000000005}', '{8B000000-0000-0000-0000-000000000005}', "
             "'Intel;1033', "
             "'1.0.0', 'Tools', '{8A000000-0000-0000-0000-0000000000F9}', 'U5', 4096, 1, 1)",
             "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZT3rdPartyInstaller.U5', '1')"});
        const std::filesystem::path root = env.features.env.folder.Path();
        const testsupport::Package memberPackage = env.features.env.builder.FromWxsText(kMemberWxs);
        std::filesystem::copy_file(memberPackage.path, root / "member.msi");
        WriteOutsidePrograms(root);
        // Neither file is a real package. The two outside parts get program commands below, and
        // the engine's log shows just the installs of Core and Member.
        std::ofstream(root / "neutral.msi") << "x";
        std::ofstream(root / "absent.msi") << "x";
        env.features.Feature(u"CoreMain").SetActionState(INSTALLSTATE_LOCAL);
        CDistribution& distribution = env.features.env.distribution;
        CPart& member = distribution.GetPartByProductCode(partstest::kMember);
        member.SetForcedInstall();
        CPart& neutral = distribution.GetPartByProductCode(partstest::kNeutral);
        // Keeps the part alive while the steps below hold a plain pointer to it.
        std::shared_ptr<CPart> tools = env.features.env.Populate(u"Absent");
        ASSERT_TRUE(neutral.IsOutsideInstaller());
        ASSERT_TRUE(tools->IsOutsideInstaller());
        // Exit code 3010 means success with a restart needed. It has to come back as the part's
        // result instead of being turned into 0.
        PartTestAccess::SetOutsideCommands(neutral, {ProgramCommand(u"Setup.EXE /s /exit 3010")});
        PartTestAccess::SetOutsideCommands(*tools, {ProgramCommand(u"tool.exe")});
        struct Step
        {
            CPart* part;
            int result;
            bool ranProgram;
        };
        const Step steps[] = {
            {&env.Core(), 0, false}, {&member, 0, false}, {&neutral, 3010, true}, {tools.get(), 0, true}};
        int number = 0;
        distribution.SetInstallPartCount(4);
        for (const Step& step : steps)
        {
            distribution.SetCurrentPartNumber(++number);
            // Starts as the opposite of what is expected, so Install has to write the flag for
            // both kinds of part.
            bool ranProgram = !step.ranProgram;
            EXPECT_EQ(step.part->Install(distribution, ranProgram), step.result) << number;
            EXPECT_EQ(ranProgram, step.ranProgram) << number;
        }
        // Drive Z: stands for the root of the host's file system, so a path /a/b is Z:\a\b to the
        // installer. The loop turns the slashes round to match the recorded command lines.
        const std::string folder = "Z:" + std::string(root.string());
        std::string windowsFolder;
        for (char c : folder)
        {
            windowsFolder.push_back(c == '/' ? '\\' : c);
        }
        EXPECT_EQ(FileLines(root / "commands.txt"),
                  (std::vector<std::string>{"\"" + windowsFolder + "\\Setup.EXE\" /s /exit 3010",
                                            "\"" + windowsFolder + "\\tool.exe\""}));
        const std::vector<std::string> received = env.EngineCommandLines();
        ASSERT_EQ(received.size(), 2u);
        // The test gave CoreExtra no action state, and the part names it in REMOVE beside the
        // feature to be added.
        EXPECT_EQ(
            received[0].rfind("Command line: ADDLOCAL=CoreMain REMOVE=CoreExtra PROMPTROLLBACKCOST=D", 0), 0u)
            << received[0];
        // The unchanged forced part: only its properties (its linked distribution's fake feature is
        // not the package's to remove).
        EXPECT_EQ(
            received[1].rfind("Command line: PROMPTROLLBACKCOST=D REBOOT=Suppress REINSTALLMODE=vemus", 0),
            0u)
            << received[1];
        // Before each Windows Installer part's install the media keys are looked for, in both places;
        // a first install finds neither.
        const std::vector<std::string> notFound =
            Lines(env.features.env.LogText(), "VolumeCache: Did not find keys in");
        // Two Windows Installer parts looking in two places each make four entries; the outside
        // parts add none.
        EXPECT_EQ(notFound.size(), 4u);
    }
    EXPECT_EQ(MsiQueryProductStateW(kCore), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(partstest::kMember), INSTALLSTATE_DEFAULT);
    // The packages wrote the maker's records: the next run's lists see both parts.
    ZTSystemInfo::ReleaseAllLists();
    for (const WCHAR* code : {kCore, partstest::kMember})
    {
        // FindPart returns a pointer into the list just loaded, so the record must not be used
        // after the lists are released below.
        ZTPartInfo* record = ZTSystemInfo::GetParts().FindPart(code);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::u16string(record->GetProductVersion()), u"2.0.0");
    }
    ZTSystemInfo::ReleaseAllLists();
    {
        FeaturesEnvironment next;
        for (const WCHAR* code : {kCore, partstest::kMember})
        {
            CPart& part = next.env.distribution.GetPartByProductCode(code);
            EXPECT_EQ(part.GetProductState(), INSTALLSTATE_DEFAULT);
            ASSERT_NE(part.GetUpgradeInfo(), nullptr);
            EXPECT_EQ(part.GetUpgradeInfo()->GetUpgradeMode(), 2);
        }
    }
    RemoveCore();
    MsiConfigureProductW(partstest::kMember, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
}

// The outside-installer tests run the recording program from a folder with a blank in its name.
struct OutsideEnvironment
{
    // Written before a test points the distribution at this folder: the recording programs, and an
    // outside.msi that one test later replaces with a real package.
    OutsideEnvironment()
    {
        std::filesystem::create_directories(folder);
        WriteOutsidePrograms(folder);
        std::ofstream(folder / "outside.msi") << "x";
    }
    std::vector<std::string> Commands() { return FileLines(folder / "commands.txt"); }

    // Has to be declared before folder, whose initializer reads the path from it.
    FeaturesEnvironment features;
    std::filesystem::path folder = features.env.folder.Path() / "Third Party";
};

// Checks the command line texts first, then runs programs through the part. The exit code of the
// last command becomes the result, unless that command ignores it.
TEST(PartInstall, OutsideProgramsRunQuotedAndDecideTheResult)
{
    EXPECT_EQ(OutsideProgramCommandLine(u"C:\\A B", u"Setup.EXE /s"), u"\"C:\\A B\\Setup.EXE\" /s");
    EXPECT_EQ(OutsideProgramCommandLine(u"C:\\A B", u"tool.exe"), u"\"C:\\A B\\tool.exe\"");
    // The command's own leading backslash is not doubled when the folder goes in front.
    EXPECT_EQ(OutsideProgramCommandLine(u"C:\\A B", u"\\run.Bat"), u"\"C:\\A B\\run.Bat\"");
    EXPECT_EQ(OutsideProgramCommandLine(u"C:\\A", u"script.cmd x y"), u"\"C:\\A\\script.cmd\" x y");
    // The name has none of the known endings, so nothing is quoted; the folder and a backslash are
    // still put in front.
    EXPECT_EQ(OutsideProgramCommandLine(u"C:\\A", u"installer /q"), u"C:\\A\\installer /q");

    OutsideEnvironment env;
    // The distribution root is what the part puts in front of the program names, so this makes the
    // blank in "Third Party" part of each command line.
    env.features.env.distribution.SetCurrentRootPath(env.features.env.folder.Root() + u"Third Party\\");
    CPart& neutral = env.features.env.distribution.GetPartByProductCode(partstest::kNeutral);
    ASSERT_TRUE(neutral.IsOutsideInstaller());
    // A reference to a function does not carry its default arguments, so each call through it has
    // to pass both.
    const auto& command = ProgramCommand;
    struct Case
    {
        std::vector<OutsideInstallCommand> commands;
        int result;
    };
    // The fourth case fails with 1603 and then succeeds, and 0 is the result: a failed command
    // does not stop the next one, and the last one counts. A program that cannot be started, as in
    // the last case, gives 1603.
    const Case cases[] = {
        {{command(u"Setup.EXE /s /exit 1603", false)}, 1603},
        {{command(u"tool.exe /exit 3010", false)}, 3010},
        {{command(u"tool.exe /exit 1603", true)}, 0},
        {{command(u"Setup.EXE /exit 1603", false), command(u"tool.exe", false)}, 0},
        {{command(u"missing.exe", false)}, 1603},
    };
    for (const Case& c : cases)
    {
        PartTestAccess::SetOutsideCommands(neutral, c.commands);
        bool ranProgram = false;
        EXPECT_EQ(neutral.InstallOutsidePart(ranProgram), c.result);
        // True for the last case too, where the program was not found: the flag tells that a
        // command was tried.
        EXPECT_TRUE(ranProgram);
    }
    // With a user interface, the progress display names the part being run.
    CDistribution::ProgressDisplay display;
    env.features.env.distribution.SetProgressDisplay(&display);
    env.features.env.distribution.SetCurrentPartNumber(2);
    env.features.env.distribution.SetInstallPartCount(3);
    env.features.env.host.cmdLine.m_nUILevel = eUILevelFull;
    // The case table left its own commands on the part, so they are replaced before this run.
    PartTestAccess::SetOutsideCommands(neutral, {command(u"tool.exe", false)});
    bool ranProgram = false;
    EXPECT_EQ(neutral.InstallOutsidePart(ranProgram), 0);
    EXPECT_EQ(display.PartLine, u"Currently installing Neutral.  Part 2 of 3.");
    EXPECT_EQ(display.ActionText, u"Installing Neutral");
    // The distribution holds a pointer to a local object that is destroyed before env, so the
    // pointer is cleared here.
    env.features.env.distribution.SetProgressDisplay(nullptr);

    const std::vector<std::string> started = env.Commands();
    // The cases start 1 + 1 + 1 + 2 + 0 programs, and the run with the progress display starts one
    // more. The program that does not exist records nothing.
    ASSERT_EQ(started.size(), 6u);
    // Entry 1 comes from the second case. Cutting at the program name leaves out the folder and
    // shows the closing quote between the name and its arguments.
    EXPECT_EQ(started[1].substr(started[1].find("tool.exe")), "tool.exe\" /exit 3010");
    // Entry 4 is the second command of the fourth case. It has no arguments, so the line ends with
    // the quote that closes the program name.
    EXPECT_EQ(started[4].back(), '"');
    // The log keeps the system's own error, 2 for a file that was not found, while the caller gets
    // 1603.
    EXPECT_NE(env.features.env.LogText().find("ERROR: Failed to launch 3rd Party product Neutral. Error: 2"),
              std::string::npos);
}

// Runs packages instead of programs: one command installs, one is empty and one removes.
// ranProgram stays false, because the engine does this work and no program is started.
TEST(PartInstall, OutsidePackagesGetReallySuppressAndEmptyCommandsAreSkipped)
{
    OutsideEnvironment env;
    env.features.env.distribution.SetCurrentRootPath(env.features.env.folder.Root() + u"Third Party\\");
    const testsupport::Package outside =
        env.features.env.builder.FromWxsText(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{8D000000-0000-0000-0000-000000000001}" Name="Outside" Language="1033" Version="1.0.0"
           Manufacturer="Velmora" UpgradeCode="{8D000000-0000-0000-0000-0000000000F1}">
    <Package InstallerVersion="200" Compressed="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Component Id="Main" Guid="{8D000000-0000-0000-0000-0000000000C1}">
        <RegistryValue Root="HKLM" Key="Software\Velmora\Products\Outside" Name="Installed" Type="integer"
                       Value="1" KeyPath="yes" />
      </Component>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Main" /></Feature>
  </Product>
</Wix>)");
    std::filesystem::copy_file(outside.path, env.folder / "outside.msi",
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path engineLog = env.features.env.folder.Path() / "outside-engine.log";
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    MsiEnableLogW(INSTALLLOGMODE_INFO, testsupport::ZPath(engineLog).c_str(), 0);
    CPart& neutral = env.features.env.distribution.GetPartByProductCode(partstest::kNeutral);
    // The package path is given relative to the distribution root, which this test has set to the
    // folder holding outside.msi.
    auto msi = [](const char16_t* command, int state)
    {
        OutsideInstallCommand c;
        c.Title = u"Outside";
        c.MsiPath = u"outside.msi";
        c.Command = command;
        c.IsMsi = true;
        c.State = state;
        return c;
    };
    PartTestAccess::SetOutsideCommands(
        neutral, {msi(u"ADDLOCAL=ALL", INSTALLSTATE_LOCAL), msi(u"", INSTALLSTATE_SOURCE),
                  msi(u"REMOVE=ALL REBOOT=ReallySuppress", INSTALLSTATE_ABSENT)});
    bool ranProgram = true;
    ranProgram = false;
    EXPECT_EQ(neutral.InstallOutsidePart(ranProgram), 0);
    EXPECT_FALSE(ranProgram);
    MsiEnableLogW(0, nullptr, 0);
    const std::vector<std::string> received = Lines(LogFileText(engineLog), "Command line: ");
    // Two command lines for three commands: the empty one for the source state never reaches the
    // engine.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], "Command line: ADDLOCAL=ALL REBOOT=ReallySupress");
    // The command names REBOOT itself, so it arrives exactly as written.
    EXPECT_EQ(received[1], "Command line: REMOVE=ALL REBOOT=ReallySuppress");
    // The sentence is long enough to be wrapped, so the lines are joined before the search.
    const std::string log = Unwrapped(env.features.env.LogText());
    EXPECT_NE(log.find("No command line provided for state Source.  Skipping Outside."), std::string::npos);
    // The first command installed the product and the third removed it, so the store no longer
    // knows it.
    EXPECT_EQ(MsiQueryProductStateW(u"{8D000000-0000-0000-0000-000000000001}"), INSTALLSTATE_UNKNOWN);
}

// Reads a command from the package's table for the state a feature is about to take: LocalCmd when
// it is to be installed, RemoveCmd when it is to be removed. Property names in brackets are
// replaced by their values on the way.
TEST(PartInstall, OutsideCommandsAreReadFromTheFakeFeatureRows)
{
    // The table is dropped and created again so that it has exactly these columns. Its one row
    // leaves the conditions and the source and advertise commands empty.
    FeaturesEnvironment env(
        true,
        {"DROP TABLE `ZT3rdPartyInstallFakeFeature`",
         "CREATE TABLE `ZT3rdPartyInstallFakeFeature` (`Reference` CHAR(72) NOT NULL, `Title` CHAR(64), "
         "`MsiPath` CHAR(255), `LocalCondition` CHAR(255), `SourceCondition` CHAR(255), "
         "`AdvertiseCondition` CHAR(255), `LocalCmd` CHAR(255), `SourceCmd` CHAR(255), "
         "`AdvertiseCmd` CHAR(255), `RemoveCmd` CHAR(255), `Attributes` LONG PRIMARY KEY `Reference`)",
         featurestest::Insert("ZT3rdPartyInstallFakeFeature",
                              "`Reference`, `Title`, `MsiPath`, `LocalCondition`, `SourceCondition`, "
                              "`AdvertiseCondition`, `LocalCmd`, `SourceCmd`, `AdvertiseCmd`, `RemoveCmd`, "
                              "`Attributes`",
                              "'OUT', 'Outside tool', '[COMMONPROP].msi', '', '', '', "
                              "'setup.exe /q \"[PUBLICPROP]\"', '', '', 'setup.exe /x', 258")});
    env.Populate();
    CPart& neutral = env.env.distribution.GetPartByProductCode(partstest::kNeutral);
    CFeature& outside = env.Feature(u"Outside");
    struct Case
    {
        int state;
        const char16_t* command;
        bool isMsi;
        bool ignore;
    };
    // The same row with the same Attributes value lets the install command ignore its exit code,
    // but not the removal. Neither counts as a package, although the row has an MsiPath.
    const Case cases[] = {{INSTALLSTATE_LOCAL, u"setup.exe /q \"public value\"", false, true},
                          {INSTALLSTATE_ABSENT, u"setup.exe /x", false, false}};
    for (const Case& c : cases)
    {
        // Emptied before each read, so the count of one below belongs to this read alone.
        neutral.GetOutsideCommands().clear();
        outside.SetActionState(c.state);
        // A feature already in the wanted state gives no command, so that case has nothing to
        // check here; the end of the test covers it.
        if (outside.GetCurrentState() == c.state)
        {
            continue;
        }
        neutral.ReadOutsideCommands(env.env.distribution.GetSession());
        ASSERT_EQ(neutral.GetOutsideCommands().size(), 1u) << c.state;
        const OutsideInstallCommand& read = neutral.GetOutsideCommands()[0];
        EXPECT_EQ(read.Title, u"Outside tool");
        // The row holds [COMMONPROP].msi, and the property's value "package value" has taken the
        // place of the bracketed name.
        EXPECT_EQ(read.MsiPath, u"package value.msi");
        EXPECT_EQ(read.Command, c.command);
        EXPECT_EQ(read.IsMsi, c.isMsi);
        EXPECT_EQ(read.IgnoreExitCode, c.ignore);
        EXPECT_EQ(read.OrderPreference, -1);
        EXPECT_EQ(read.State, c.state);
    }
    // An unchanged feature gives no command.
    neutral.GetOutsideCommands().clear();
    outside.SetActionState(outside.GetCurrentState());
    neutral.ReadOutsideCommands(env.env.distribution.GetSession());
    EXPECT_TRUE(neutral.GetOutsideCommands().empty());
}

// Gives the part good and bad file records, plus a cache record that points elsewhere. The good
// files have to land below the cache root and the stored record has to end up pointing there;
// nothing may be written outside.
TEST(PartInstall, CacheInstallersCopiesIntoTheCacheOnly)
{
    InstallEnvironment env;
    CPart& core = env.Core();
    env.features.env.distribution.SetProductCacheMode(1);
    auto file = [](const char16_t* path, int attributes)
    {
        CPart::PartFileRecord record;
        record.Path = path;
        record.Attributes = attributes;
        return record;
    };
    const std::filesystem::path source = env.features.env.folder.Path() / "parts";
    std::filesystem::create_directories(source / "sub");
    std::ofstream(source / "core.msi") << "package";
    std::ofstream(source / "sub" / "data.cab") << "cabinet";
    std::ofstream(source / "readme.txt") << "readme";
    // This file exists, so it is refused for its path and not because the source is absent.
    std::ofstream(env.features.env.folder.Path() / "escape.txt") << "escape";
    // Two files to copy, one whose Attributes value 1 keeps it out of the cache, one that climbs
    // out of its folder, and one that is not on disk. The bad records stand beside good ones, and
    // the good ones still have to be copied.
    PartTestAccess::SetCache(core, u"Core 2.0", u"parts",
                             {file(u"core.msi", 0), file(u"sub\\data.cab", 0), file(u"readme.txt", 1),
                              file(u"..\\escape.txt", 0), file(u"missing.txt", 0)});

    // Drops lists loaded earlier, so the reference taken next belongs to a newly loaded list. It
    // must not be used once the lists are released again.
    ZTSystemInfo::ReleaseAllLists();
    ZTProductCacheList& list = ZTSystemInfo::GetProductCache();
    TavoToolbox::StrictPath rootPath(TavoToolbox::StrictPath::Directory);
    ASSERT_GE(ZTProductCacheInfo::GetCacheRoot(rootPath), 0);
    const std::u16string root = rootPath.GetString();
    // A record the user-writable cache file names, pointing outside the cache.
    const std::u16string elsewhere = u"C:\\Elsewhere";
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    ASSERT_TRUE(list.Add(ZTProductCacheInfo(u"CoreId", kCore, elsewhere.c_str(), u"C:\\", 0), true));

    core.CacheInstallers(root);

    // The root may come with or without a trailing backslash; a second one would make the record's
    // path differ in the comparison below.
    const std::u16string folder = root + (root.back() == u'\\' ? u"" : u"\\") + u"Core 2.0\\";
    EXPECT_TRUE(FileExists((folder + u"core.msi").c_str()));
    EXPECT_TRUE(FileExists((folder + u"sub\\data.cab").c_str()));
    EXPECT_FALSE(FileExists((folder + u"readme.txt").c_str()));
    // Where ..\escape.txt would arrive: from the part's folder "Core 2.0" one step up is the cache
    // root itself.
    EXPECT_FALSE(FileExists((root + u"escape.txt").c_str()));
    // The planted record named this folder, so a copy here would mean that its path had been
    // followed.
    EXPECT_FALSE(FileExists((elsewhere + u"\\core.msi").c_str()));
    const std::string log = env.features.env.LogText();
    EXPECT_NE(log.find("names a folder outside the cache"), std::string::npos);
    EXPECT_NE(log.find("Product cache file path refused: ..\\escape.txt"), std::string::npos);

    // With the lists in memory gone, Find has to load the record again, which shows that
    // CacheInstallers stored it.
    ZTSystemInfo::ReleaseAllLists();
    ZTProductCacheInfo* record = ZTSystemInfo::GetProductCache().Find(u"CoreId");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetFullProductPath() + u"\\", folder);
    EXPECT_EQ(record->GetDeleteOnUninstall(), 1u);
    TavoToolbox::StrictPath cacheFolder(TavoToolbox::StrictPath::Directory);
    TavoToolbox::StrictPath cacheFile(TavoToolbox::StrictPath::FileName);
    ASSERT_GE(ZTProductCacheInfo::GetIniFilePath(cacheFolder, cacheFile), 0);
    HANDLE handle =
        CreateFileW(cacheFile.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    unsigned char mark[2] = {};
    DWORD read = 0;
    ReadFile(handle, mark, 2, &read, nullptr);
    CloseHandle(handle);
    // The bytes FF FE are the byte order mark of UTF-16 little endian, so the cache file is
    // written as Unicode text.
    EXPECT_EQ(mark[0], 0xFF);
    EXPECT_EQ(mark[1], 0xFE);

    // A cache folder name that climbs out of the cache is refused whole.
    ZTSystemInfo::ReleaseAllLists();
    // The record of the first run has to go, or the check below would find it and could not tell
    // whether the refused run had made one.
    ZTProductCacheInfo* own = ZTSystemInfo::GetProductCache().Find(u"CoreId");
    ZTSystemInfo::GetProductCache().Remove(own, false);
    PartTestAccess::SetCache(core, u"..\\Outside", u"parts", {file(u"core.msi", 0)});
    core.CacheInstallers(root);
    // A refused folder name leaves no record at all, so nothing later can take the product for
    // cached.
    EXPECT_EQ(ZTSystemInfo::GetProductCache().Find(u"CoreId"), nullptr);
    EXPECT_NE(env.features.env.LogText().find("Product cache folder name refused: ..\\Outside"),
              std::string::npos);
    ZTSystemInfo::ReleaseAllLists();
}

// Patches of the Core product: a real MSP, packages used as patches, and one whose file is missing.
class PartInstallPatches : public ::testing::Test
{
protected:
    // The code appears both in the patch file and in its section of setup.ini, so the two are
    // written from this one constant.
    static constexpr char16_t kPatchCode[] = u"{8F000000-0000-0000-0000-000000000001}";

    // Makes four patches for Core, one table row and one setup.ini section each: a real patch
    // file, two packages used as patches, and one whose file is never written. setup.ini is
    // written before CConfigInfo reads it, and the engine's log is on before a test installs.
    void SetUp() override
    {
        env = std::make_unique<partstest::PartsEnvironment>(
            true, true,
            std::vector<std::string>{
                "CREATE TABLE `ZTSummaryPatch` (`ProductId` CHAR(38) NOT NULL, `ProductCode` CHAR(38) NOT "
                "NULL, "
                "`ProductName` CHAR(64), `CoreProductCode` CHAR(38), `PatchVersion` CHAR(32), "
                "`BaseProductVersion` CHAR(32), `Condition` CHAR(255), `VisibleInSummary` CHAR(8) "
                "PRIMARY KEY `ProductId`, `ProductCode`)",
                Row("{P1}"), Row("{P2}"), Row("{P3}"), Row("{P4}")});
        const testsupport::Package core =
            env->builder.FromWxsText(CoreWxs("2.0.0", "{8B000000-0000-0000-0000-000000000001}"));
        // The target differs from the base in its version alone, 2.0.1 instead of 2.0.0, and the
        // patch holds that difference.
        const testsupport::Package changed = env->builder.WithQueries(
            core, {"UPDATE `Property` SET `Value` = '2.0.1' WHERE `Property` = 'ProductVersion'"});
        const testsupport::Package patch = env->builder.Patch(core, changed, kPatchCode);
        std::filesystem::copy_file(core.path, env->folder.Path() / "core.msi");
        std::filesystem::copy_file(patch.path, env->folder.Path() / "fix.msp");
        // Both packages are copies of Core itself. What sets them apart is the Type in their
        // sections, Minor or Major, and with it the command line they get.
        std::filesystem::copy_file(core.path, env->folder.Path() / "fix.msi");
        std::filesystem::copy_file(core.path, env->folder.Path() / "major.msi");
        // The array ends with a null character; one less at the end keeps it out of the text.
        const std::string code(std::begin(kPatchCode), std::end(kPatchCode) - 1);
        env->folder.Write(
            "setup.ini",
            "[Localization]\r\nLanguages=1033\r\n"
            "[Core]\r\nPath=core.msi\r\nProductCode={8A000000-0000-0000-0000-000000000001}\r\nProductId="
            "CoreId\r\n"
            "[MspFix]\r\nProductId=Fix\r\nProductCode={P1}\r\nPatchCode=" +
                code +
                "\r\nPath=fix.msp\r\nType=Minor\r\n"
                "[PackageFix]\r\nProductId=Fix\r\nProductCode={P2}\r\nPath=fix.msi\r\nType=Minor\r\n"
                "[MajorFix]\r\nProductId=Fix\r\nProductCode={P3}\r\nPath=major.msi\r\nType=Major\r\n"
                "[MissingFix]\r\nProductId=Fix\r\nProductCode={P4}\r\nPath=missing.msi\r\nType=Minor\r\n");
        env->config = std::make_unique<CConfigInfo>(env->host);
        env->config->SetIniFile(env->folder.Root().c_str(), u"setup.ini");
        engineLog = env->folder.Path() / "engine.log";
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        MsiEnableLogW(INSTALLLOGMODE_INFO, testsupport::ZPath(engineLog).c_str(), 0);
        env->host.cmdLine.m_nUILevel = eUILevelSilent;
    }
    void TearDown() override
    {
        // Logging goes off first, so the removal of Core is not written to the test's log.
        MsiEnableLogW(0, nullptr, 0);
        RemoveCore();
    }
    // The four rows differ just in the patch's own product code. Each belongs to Core and raises
    // it to 2.0.1 from a base version of 1.0.
    static std::string Row(const char* code)
    {
        return std::string(
                   "INSERT INTO `ZTSummaryPatch` (`ProductId`, `ProductCode`, `ProductName`, "
                   "`CoreProductCode`, "
                   "`PatchVersion`, `BaseProductVersion`, `Condition`, `VisibleInSummary`) VALUES ('Fix', "
                   "'") +
               code + "', 'Core fix', '{8A000000-0000-0000-0000-000000000001}', '2.0.1', '1.0', '', '1')";
    }
    // Builds a new patch object at each call, so a test sees the need judged from the present
    // state. The section objects are kept by the fixture behind pointers, so their addresses stay
    // the same when the vector grows.
    std::shared_ptr<CPatch> Patch(const WCHAR* section)
    {
        infos.push_back(std::make_unique<CConfigInfo::PatchInfo>(env->config.get(), section));
        IniFileErrors::ErrorList errors;
        infos.back()->Read(errors);
        auto patch = std::make_shared<CPatch>();
        patch->Populate(env->distribution.GetDatabase(), env->distribution, *infos.back());
        return patch;
    }
    std::vector<std::string> Received() { return Lines(LogFileText(engineLog), "Command line: "); }

    std::unique_ptr<partstest::PartsEnvironment> env;
    std::vector<std::unique_ptr<CConfigInfo::PatchInfo>> infos;
    std::filesystem::path engineLog;
};

// Asks for the same patch in different situations. Whether it is needed depends on what Core is
// about to do, on whether Core is installed, and on whether the store already knows the patch.
TEST_F(PartInstallPatches, NeedFollowsTheStoreAndTheCorePart)
{
    std::shared_ptr<CPart> core = env->Populate(u"Core");
    struct Case
    {
        int partAction;
        bool needed;
    };
    // Core 2.0 is at or above the patch's base 1.0; nothing of it is installed yet.
    for (const Case& c : {Case{1, false}, Case{3, true}, Case{4, true}, Case{2, false}})
    {
        core->SetPartAction(c.partAction);
        EXPECT_EQ(Patch(u"MspFix")->IsNeeded(), c.needed) << c.partAction;
    }
    // Installed directly, so the part object's action stays under the test's control. Part action
    // 2 gave no need while Core was absent and gives one now that it is there.
    ASSERT_EQ(MsiInstallProductW((env->folder.Root() + u"core.msi").c_str(), u""), 0u);
    core->SetPartAction(2);
    EXPECT_TRUE(Patch(u"MspFix")->IsNeeded());

    std::shared_ptr<CPatch> msp = Patch(u"MspFix");
    ASSERT_TRUE(msp->IsMsp());
    EXPECT_EQ(msp->Install(), 0);
    // A patch the store knows is never needed, whatever the parts do.
    core->SetPartAction(3);
    EXPECT_FALSE(Patch(u"MspFix")->IsNeeded());
    const std::vector<std::string> received = Received();
    ASSERT_FALSE(received.empty());
    // The patch file is passed in PATCH, and the mode lacks the "v" that a package used as a patch
    // gets: the installed package's cached copy is not replaced by a new one.
    EXPECT_EQ(
        received.back().rfind("Command line: REINSTALL=ALL REINSTALLMODE=omus REBOOT=Suppress PATCH=", 0), 0u)
        << received.back();
}

TEST_F(PartInstallPatches, PackagesAsPatchesAndMissingFiles)
{
    // Has the engine answer 3010 for Core's product code, so the test can see that both kinds of
    // package hand that result on unchanged.
    winplatform::Machine::Current().SetSetting("InstallResults", "{8A000000-0000-0000-0000-000000000001}",
                                               "3010");
    EXPECT_EQ(Patch(u"PackageFix")->Install(), 3010);
    EXPECT_EQ(Patch(u"MajorFix")->Install(), 3010);
    // Emptied again, so the set result does not reach later installs of the product.
    winplatform::Machine::Current().SetSetting("InstallResults", "{8A000000-0000-0000-0000-000000000001}",
                                               "");
    const std::vector<std::string> received = Received();
    ASSERT_EQ(received.size(), 2u);
    // The minor package reinstalls what is there and has it recached.
    EXPECT_EQ(received[0], "Command line: REINSTALL=ALL REINSTALLMODE=vomus REBOOT=Suppress");
    // The major package gets no reinstall properties and is installed like a new product.
    EXPECT_EQ(received[1], "Command line: REBOOT=Suppress");

    const size_t before = MessageBoxLog().size();
    EXPECT_EQ(Patch(u"MissingFix")->Install(), 2);
    // The run is silent, so the report may go to the log alone and the record of boxes must not
    // grow.
    EXPECT_EQ(MessageBoxLog().size(), before);
    EXPECT_NE(env->LogText().find("missing.msi"), std::string::npos);
    // Still the two installs from above: the patch without a file never reached the engine.
    EXPECT_EQ(Received().size(), 2u);
}

}  // namespace
