// Installing and removing real packages: files from an embedded and an external cabinet and from
// the source folder, registry values, the product store, rollback of a failed or cancelled install.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "msi/MsiTestSupport.h"
#include "msi/ProductStore.h"
#include "msi/install/InstallSeams.h"
#include "msi/install/InstallTestSupport.h"
#include "msiquery.h"
#include "registry/UniqueHkey.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"
#include "windows.h"
#include "winreg.h"
#include "winresrc.h"

namespace
{

namespace fs = std::filesystem;
using winplatform::FromUtf8;
using winplatform::ToUtf8;
using namespace installtest;

// The product code written in install.wxs. The tests query and remove the sample by it, so the two
// have to change together.
const std::u16string kProduct = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4001}";
// Stands for a second product made from the same package by SQL. It shares the sample's component
// codes, which is what the shared component test needs.
const std::u16string kOtherProduct = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4099}";
// The component whose key path is core.txt. Its client list shows which products hold it, and
// deleting core.txt is how several tests damage the installation.
const std::u16string kCoreComponent = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4011}";
// Ends in a backslash, as a directory property does, so that file names can be appended directly
// and the text can be compared with the Path value the package writes.
const std::u16string kInstallDir = u"C:\\Program Files (x86)\\Install Sample\\";
// Written without its hive. The rows added below use Root 2, which is HKEY_LOCAL_MACHINE.
const std::u16string kSettingsKey = u"Software\\Velmora\\Install Sample";

// The sample package: Main's core.txt in the embedded cabinet "#inner.cab"; Extras' data.bin and
// docs.txt in "outer.cab" beside the package (the embedded copy of data.bin is a placeholder, so
// bytes from the wrong cabinet show); readme.txt uncompressed in the source folder.
class MsiInstall : public ::testing::Test
{
protected:
    // Runs once for the suite, so the tests share one package and the files beside it. A test that
    // needs other tables takes a variant, and one that deletes its package takes a copy first;
    // changing the shared files would break the tests that follow.
    static void SetUpTestSuite()
    {
        s_builder = std::make_unique<testsupport::PackageBuilder>();
        const fs::path testdata = ZT_INSTALL_TESTDATA;
        const testsupport::Package base = s_builder->FromWxs(testdata / "install.wxs");
        // Longer than two of a cabinet's 32,768-byte blocks, so extraction has to carry on across
        // block borders. The same 70000 is set as DataBin's FileSize below and appears in the
        // expected progress totals.
        s_dataBytes = std::string(70000, '\0');
        // The fixed seed gives the same bytes in each run. Noise hardly compresses, and it can't
        // be mistaken for the placeholder in the embedded cabinet.
        std::mt19937 random(19);
        for (char& c : s_dataBytes)
            c = static_cast<char>(random());
        const fs::path sources = s_builder->Folder() / "outer-sources";
        // The sources are named by File key, not by target name, because an installer looks a file
        // up in its cabinet by that key.
        WriteFile(sources / "DataBin", s_dataBytes);
        WriteFile(sources / "DocsTxt", "docs from the external cabinet\n");
        s_builder->Cabinet({sources / "DataBin", sources / "DocsTxt"}, "outer.cab");
        // An uncompressed file is taken from a source tree that mirrors the target folders, so it
        // lies in a folder named like the install folder.
        WriteFile(s_builder->Folder() / "Install Sample" / "readme.txt", "read me: uncompressed\n");
        // Sequence numbers choose the medium: disk 1 ends at 1, so core.txt is in the embedded
        // cabinet, while DataBin at 2 and DocsTxt at 3 fall to disk 2 and outer.cab. ReadMe at 4
        // lies in that range too, but its attributes 8195 are 8192 (not compressed) + 2 (hidden) +
        // 1 (read-only), so it is copied from the folder. The sizes 31 and 22 are the byte counts
        // of the two texts written above. In the registry rows, [~] asks for a multi-string and #x
        // for binary data.
        s_sample = std::make_unique<testsupport::Package>(s_builder->WithQueries(
            base,
            {"UPDATE `Media` SET `LastSequence` = 1 WHERE `DiskId` = 1",
             "INSERT INTO `Media` (`DiskId`, `LastSequence`, `Cabinet`) VALUES (2, 4, 'outer.cab')",
             "UPDATE `File` SET `Sequence` = 2, `FileSize` = 70000 WHERE `File` = 'DataBin'",
             "INSERT INTO `File` (`File`, `Component_`, `FileName`, `FileSize`, `Attributes`, `Sequence`) "
             "VALUES ('DocsTxt', 'Data', 'docs.txt', 31, 0, 3)",
             "INSERT INTO `File` (`File`, `Component_`, `FileName`, `FileSize`, `Attributes`, `Sequence`) "
             "VALUES ('ReadMe', 'Core', 'readme.txt', 22, 8195, 4)",
             "INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Value`, `Component_`) VALUES "
             "('RegList', 2, 'Software\\Velmora\\Install Sample\\Extras', 'List', 'one[~]two', 'Data')",
             "INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Value`, `Component_`) VALUES "
             "('RegBlob', 2, 'Software\\Velmora\\Install Sample\\Extras', 'Blob', '#x0a0bff', 'Data')"}));
    }
    // The package goes first, before the builder that made it.
    static void TearDownTestSuite()
    {
        s_sample.reset();
        s_builder.reset();
    }

public:
    // The sample with more SQL run on it (beside the original, so the external cabinet is found).
    static testsupport::Package VariantOf(const std::vector<std::string>& queries)
    {
        // Public so that code outside the fixture, such as NewVersion, can derive packages; the
        // builder and the sample themselves stay protected.
        return s_builder->WithQueries(*s_sample, queries);
    }

protected:
    // The form used inside the fixture's tests. An empty list gives an unchanged copy, for a test
    // that will move or delete its package.
    static testsupport::Package Variant(const std::vector<std::string>& queries)
    {
        return s_builder->WithQueries(*s_sample, queries);
    }

    static std::unique_ptr<testsupport::PackageBuilder> s_builder;
    static std::unique_ptr<testsupport::Package> s_sample;
    // What data.bin has to hold after an install. Tests compare the whole content, so a truncated
    // file or one from the wrong cabinet fails.
    static std::string s_dataBytes;
};

std::unique_ptr<testsupport::PackageBuilder> MsiInstall::s_builder;
std::unique_ptr<testsupport::Package> MsiInstall::s_sample;
std::string MsiInstall::s_dataBytes;

// The full round trip: snapshot, install, check files, registry, product store, cached package and
// source list, then remove and compare with the snapshot. Later tests rely on these basics and
// check only what is special to them.
TEST_F(MsiInstall, InstallsEveryFileValueAndRecordThenRemovesThemAll)
{
    // Taken before the install, so the final comparison also catches folders, keys and records
    // that none of the checks between names.
    const MachineState before = MachineState::Now();
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);

    const fs::path folder = Host(kInstallDir);
    EXPECT_EQ(ReadFile(folder / "core.txt"), ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "core.txt"));
    EXPECT_EQ(ReadFile(folder / "data" / "data.bin"), s_dataBytes);
    EXPECT_EQ(ReadFile(folder / "data" / "docs.txt"), "docs from the external cabinet\n");
    EXPECT_EQ(ReadFile(folder / "readme.txt"), "read me: uncompressed\n");
    // The File table's attribute bits reach the file (readme.txt is read-only and hidden).
    EXPECT_EQ(GetFileAttributesW((kInstallDir + u"readme.txt").c_str()) &
                  (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The counterpart of the check above: the read-only bit comes from ReadMe's own row and isn't
    // set on other files.
    EXPECT_EQ(GetFileAttributesW((kInstallDir + u"core.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(RegistryText(kSettingsKey, u"Path", type, bytes), kInstallDir);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegistryText(kSettingsKey, u"Count", type, bytes);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The length is given because the value holds zero bytes, at which a plain literal would end.
    // 7 as a little-endian DWORD is 07 00 00 00.
    EXPECT_EQ(bytes, std::string("\x07\0\0\0", 4));
    EXPECT_EQ(RegistryText(kSettingsKey + u"\\Extras", u"Items", type, bytes), u"items of Install Sample");
    RegistryText(kSettingsKey + u"\\Extras", u"List", type, bytes);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // UTF-16 text of two strings: three units and a zero, three units and a zero, and one more
    // zero that ends the list. That is 9 units, or 18 bytes.
    EXPECT_EQ(bytes, std::string("o\0n\0e\0\0\0t\0w\0o\0\0\0\0\0", 18));
    RegistryText(kSettingsKey + u"\\Extras", u"Blob", type, bytes);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes, "\x0a\x0b\xff");

    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(ProductInfo(kProduct, u"ProductName"), u"Install Sample");
    EXPECT_EQ(ProductInfo(kProduct, u"VersionString"), u"1.2.3");
    EXPECT_EQ(ProductInfo(kProduct, u"Publisher"), u"Velmora");
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Main"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_LOCAL);
    // A GUID in braces has 38 characters, and the terminator makes 39.
    WCHAR client[39] = {};
    EXPECT_EQ(MsiEnumClientsW(kCoreComponent.c_str(), 0, client), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(client), kProduct);
    // Asking for index 1 proves that the sample is the component's sole client. A leftover client
    // would keep the component alive when the product is removed.
    EXPECT_EQ(MsiEnumClientsW(kCoreComponent.c_str(), 1, client), static_cast<UINT>(ERROR_NO_MORE_ITEMS));
    WCHAR keyPath[MAX_PATH] = {};
    // In and out: the call reads the buffer's size in characters here and replaces it with the
    // length of the path.
    DWORD length = MAX_PATH;
    EXPECT_EQ(MsiGetComponentPathW(kProduct.c_str(), kCoreComponent.c_str(), keyPath, &length),
              INSTALLSTATE_LOCAL);
    EXPECT_EQ(std::u16string(keyPath), kInstallDir + u"core.txt");

    // The package is cached under Windows\Installer without its embedded cabinet.
    const std::u16string cached = ProductInfo(kProduct, u"LocalPackage");
    // The name is read while the product is installed, because its record disappears with the
    // removal; the check near the end needs it to see that the cached file went too.
    EXPECT_TRUE(cached.starts_with(u"C:\\Windows\\Installer\\")) << ToUtf8(cached);
    ASSERT_TRUE(fs::is_regular_file(Host(cached)));
    msitest::Handle database;
    ASSERT_EQ(MsiOpenDatabaseW(cached.c_str(), MSIDBOPEN_READONLY, database.out()), ERROR_SUCCESS);
    // The tables remain in the cached copy, as the next query shows, but the cabinet's stream must
    // be gone from it.
    EXPECT_TRUE(msitest::Rows(database, u"SELECT `Name` FROM `_Streams` WHERE `Name` = 'inner.cab'").empty());
    EXPECT_EQ(msitest::Rows(database, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'"),
              std::vector<std::string>{ToUtf8(kProduct)});
    // Closed here rather than at the end of the test, so that no handle to the cached package is
    // open when the removal deletes it. The zero leaves no stale handle in the wrapper.
    MsiCloseHandle(database);
    *database.out() = 0;

    // The source list names where the package came from.
    const std::u16string sourceList =
        u"SOFTWARE\\Classes\\Installer\\Products\\" + *winplatform::msi::PackGuid(kProduct) + u"\\SourceList";
    const std::u16string& path = s_sample->windowsPath;
    const std::u16string sourceDir = path.substr(0, path.rfind(u'\\') + 1);
    // Everything after the last backslash is the package's name, and everything up to and
    // including it is the source directory.
    EXPECT_EQ(RegistryText(sourceList, u"PackageName", type, bytes), path.substr(path.rfind(u'\\') + 1));
    // The letter n marks a network or folder source and 1 is its entry number, which is the value
    // name looked up under Net in the next check.
    EXPECT_EQ(RegistryText(sourceList, u"LastUsedSource", type, bytes), u"n;1;" + sourceDir);
    EXPECT_EQ(RegistryText(sourceList + u"\\Net", u"1", type, bytes), sourceDir);
    EXPECT_EQ(RegistryText(sourceList + u"\\Media", u"1", type, bytes), u";");

    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(Host(cached)));
    // Compares the whole machine, so a file, key or record left behind anywhere fails the test
    // even though no line here names it.
    ExpectSameMachine(before, MachineState::Now());
}

// Removal by property instead of by MsiConfigureProductW: the same package is installed again with
// REMOVE=ALL. It must leave as little behind as the direct call does.
TEST_F(MsiInstall, RemoveAllOnTheCommandLineRemovesTheProduct)
{
    const MachineState before = MachineState::Now();
    // The name contains a space and so needs quotes on the command line; the company name does
    // without.
    ASSERT_EQ(
        MsiInstallProductW(s_sample->windowsPath.c_str(), u"USERNAME=\"Ann Example\" COMPANYNAME=Velmora"),
        ERROR_SUCCESS);
    ASSERT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    // The user facts the install recorded.
    const std::u16string& path = s_sample->windowsPath;
    EXPECT_EQ(ProductInfo(kProduct, u"RegOwner"), u"Ann Example");
    EXPECT_EQ(ProductInfo(kProduct, u"RegCompany"), u"Velmora");
    EXPECT_EQ(ProductInfo(kProduct, u"InstallSource"), path.substr(0, path.rfind(u'\\') + 1));
    // The date has the form yyyymmdd. Its length is tested rather than its value, which changes
    // from day to day.
    EXPECT_EQ(ProductInfo(kProduct, u"InstallDate").size(), 8u);
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u"REMOVE=ALL"), ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));
    ExpectSameMachine(before, MachineState::Now());
}

// ADDLOCAL names the features to install, so Extras is left out. It must be recorded as absent,
// not unknown, because the product does have that feature.
TEST_F(MsiInstall, AFeatureLeftOutOnTheCommandLineStaysOff)
{
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u"ADDLOCAL=Main"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(Host(kInstallDir + u"core.txt")));
    // Even the folder must be missing, not just its files: nothing but the Data component asks for
    // it.
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_ABSENT);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));
}

// An external UI handler that keeps the texts of error messages. Its context must point to a
// vector of strings that lives until the handler is replaced.
int WINAPI RecordErrors(LPVOID context, UINT type, LPCWSTR message)
{
    // The top byte of the type is the message kind; the lower bits hold button and icon flags, so
    // a direct comparison would miss messages that carry them.
    if ((type & 0xFF000000) == INSTALLMESSAGE_ERROR)
        static_cast<std::vector<std::u16string>*>(context)->push_back(message ? message : u"");
    // Zero means that the handler did not deal with the message, so the installer goes on by its
    // own rules.
    return 0;
}

// A failure after files were placed, after the product was registered, or in a damaged cabinet:
// 1603, and the machine exactly as before, a file the install replaced included.
TEST_F(MsiInstall, FailureRollsEveryChangeBack)
{
    // Makes a variant that stops at a chosen place. Custom action type 19 shows its Target as an
    // error and ends the install. In the usual numbering InstallFiles is 4000 and PublishProduct
    // 6400, so 4500 and 6500 lie just after the files and just after the registration.
    const auto failingAt = [](int sequence)
    {
        return Variant(
            {"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
             "VALUES ('StopHere', 19, '', 'The install stops here.')",
             "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('StopHere', "
             "'', " +
                 std::to_string(sequence) + ")"});
    };
    // The damaged case needs a folder of its own, because an external cabinet is looked up beside
    // its package and the intact outer.cab has to stay where the other tests find it.
    const fs::path brokenFolder = s_builder->Folder() / "broken";
    fs::create_directories(brokenFolder);
    const testsupport::Package broken = Variant({});
    {
        // The same package beside a damaged copy of the external cabinet.
        std::string cabinet = ReadFile(s_builder->Folder() / "outer.cab");
        // The damage covers the second half alone. A cabinet's header and file list stand at its
        // front, so it still opens and lists its files, and the failure comes while data is being
        // unpacked. XOR with a nonzero byte changes each byte it touches.
        for (std::size_t i = cabinet.size() / 2; i < cabinet.size(); ++i)
            cabinet[i] = static_cast<char>(cabinet[i] ^ 0x5A);
        WriteFile(brokenFolder / "outer.cab", cabinet);
        WriteFile(brokenFolder / "Install Sample" / "readme.txt", "read me\n");
        fs::copy_file(broken.path, brokenFolder / "broken.msi");
    }
    // The tuples keep copies of the paths, not the Package objects that failingAt returns, so the
    // package files have to outlast those objects.
    const std::tuple<const char*, std::u16string, std::u16string> cases[] = {
        {"after the files", failingAt(4500).windowsPath, u"The install stops here."},
        {"after the registration", failingAt(6500).windowsPath, u"The install stops here."},
        {"in a damaged cabinet", testsupport::ZPath(brokenFolder / "broken.msi"), u"1: 1335 2: outer.cab "},
    };
    for (const auto& [when, package, error] : cases)
    {
        SCOPED_TRACE(when);
        // Planted in each round, since the end of the round removes the folder. The snapshot
        // follows it, so the comparison demands this older text back and not merely the absence of
        // the new core.txt.
        WriteFile(Host(kInstallDir + u"core.txt"), "a file that was there before");
        const MachineState before = MachineState::Now();
        std::vector<std::u16string> errors;
        const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordErrors, INSTALLLOGMODE_ERROR, &errors);
        EXPECT_EQ(MsiInstallProductW(package.c_str(), u""), ERROR_INSTALL_FAILURE);
        // Put back before the checks: the handler's context is a local of this round, and a later
        // install would write through a dangling pointer.
        MsiSetExternalUIW(previous, 0, nullptr);
        // One error and no more: the rollback that follows must not report errors of its own.
        EXPECT_EQ(errors, std::vector<std::u16string>{error});
        EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
        ExpectSameMachine(before, MachineState::Now());
        // The data folder was not there before the install, so rollback must remove it, although
        // the install folder stays for the planted file.
        EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
        // Clears away the planted core.txt, which belongs to no product and would otherwise stay
        // for later tests.
        fs::remove_all(Host(kInstallDir));
    }
}

// Records the messages of an install and answers IDCANCEL to the first one of `cancelKind` whose
// text holds `cancelText`.
struct MessageRecorder
{
    // Kinds are masked to their top byte before they are compared, so this default can match none
    // of them: a recorder left as it is never cancels.
    UINT cancelKind = 0xFFFFFFFF;
    // An empty text is found in any message, so setting the kind alone cancels at the first
    // message of that kind.
    std::u16string cancelText;
    // Kind and text in order of arrival. The kill tests also use its size as the number of moments
    // at which a process can be killed.
    std::vector<std::pair<UINT, std::u16string>> seen;
    // Makes the cancel happen once. Rollback sends messages too, and these must not be answered
    // with a second cancel.
    bool cancelled = false;
};

// The message is stored before it is judged, so the one that is cancelled appears in the record as
// well.
int WINAPI RecordMessages(LPVOID context, UINT type, LPCWSTR message)
{
    auto& recorder = *static_cast<MessageRecorder*>(context);
    const UINT kind = type & 0xFF000000;
    const std::u16string text = message ? message : u"";
    recorder.seen.emplace_back(kind, text);
    if (!recorder.cancelled && kind == recorder.cancelKind &&
        text.find(recorder.cancelText) != std::u16string::npos)
    {
        recorder.cancelled = true;
        return IDCANCEL;
    }
    return 0;
}

// The filter is shared between the recording runs and the killed child. The child counts messages
// by number, so with a different filter number 12 here would be another moment there.
constexpr DWORD kProgressMessages =
    INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_PROGRESS;

// Two phases, as the progress page weighs them: script generation (one tick per action it
// plans) and execution, whose action-info steps add up to its reset.
TEST_F(MsiInstall, ProgressAddsUpToItsResetAndShowsEachStep)
{
    // Progress records are told apart by their first field: 0 resets the bar, 1 gives the ticks
    // for the ActionData messages that follow, 2 reports ticks done. The test replays them as a
    // progress page would and compares the sums with the totals announced.
    MessageRecorder recorder;
    const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordMessages, kProgressMessages, &recorder);
    // Kept in a variable so that the handler is put back before the assertion. A failing ASSERT
    // returns at once and would leave the handler with a pointer to a dead recorder.
    const UINT result = MsiInstallProductW(s_sample->windowsPath.c_str(), u"");
    MsiSetExternalUIW(previous, 0, nullptr);
    ASSERT_EQ(result, ERROR_SUCCESS);
    std::vector<std::u16string> resets;
    int generated = 0;
    int stepped = 0;
    // -1 means that no action info has come yet, which differs from an action info that announces
    // zero ticks.
    int pendingTicks = -1;
    std::vector<std::u16string> data;
    for (const auto& [kind, text] : recorder.seen)
    {
        if (kind == INSTALLMESSAGE_PROGRESS && text.starts_with(u"1: 0 2: "))
            resets.push_back(text);
        else if (kind == INSTALLMESSAGE_PROGRESS && text.starts_with(u"1: 2 2: "))
        {
            EXPECT_EQ(resets.size(), 1u) << "reports belong to script generation";
            // The prefix has 8 characters, so the number starts at position 8, and stoi stops at
            // the space behind it: "1: 2 2: 1 " gives 1.
            generated += std::stoi(ToUtf8(text.substr(8)));
        }
        else if (kind == INSTALLMESSAGE_PROGRESS && text.starts_with(u"1: 1 2: "))
        {
            // Field 3 set to 1 says that each ActionData message moves the bar by the ticks in
            // field 2.
            EXPECT_TRUE(text.ends_with(u" 3: 1 ")) << ToUtf8(text);
            // Stays in force until the next action info, so several ActionData messages may step
            // by the same amount.
            pendingTicks = std::stoi(ToUtf8(text.substr(8)));
        }
        else if (kind == INSTALLMESSAGE_ACTIONDATA)
        {
            EXPECT_GE(pendingTicks, 0) << "ActionData without its action info: " << ToUtf8(text);
            // The lower bound of zero keeps the -1 out of the sum when the expectation above has
            // failed.
            stepped += std::max(pendingTicks, 0);
            data.push_back(text);
        }
    }
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_TRUE(resets[0].ends_with(u" 3: 0 4: 0 ")) << ToUtf8(resets[0]);
    // The first reset must announce exactly the ticks that were reported before the second reset.
    EXPECT_EQ(std::stoi(ToUtf8(resets[0].substr(8))), generated);
    EXPECT_GT(generated, 5);
    // Execution: four files (28 + 70000 + 31 + 22 bytes) and five registry values.
    EXPECT_EQ(resets[1], u"1: 0 2: " + FromUtf8(std::to_string(28 + 70000 + 31 + 22 + 5)) + u" 3: 0 4: 1 ");
    // Files count by their bytes and registry values by one tick each: 28 + 70000 + 31 + 22 + 5 =
    // 70086. The announced total and the steps really taken are checked separately.
    EXPECT_EQ(stepped, 28 + 70000 + 31 + 22 + 5);
    // Four files and five registry values, with one ActionData message for each.
    EXPECT_EQ(data.size(), 9u);
    // Looks for data.bin's own record, with the name in field 1 and the size in field 6, so that
    // right totals with wrong details don't pass.
    EXPECT_TRUE(std::any_of(data.begin(), data.end(),
                            [](const std::u16string& text) {
                                return text.starts_with(u"1: data.bin ") &&
                                       text.find(u"6: 70000 ") != std::u16string::npos;
                            }));
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
}

// IDCANCEL at any message: 1602, the progress bar runs backward, and the machine is as before.
TEST_F(MsiInstall, CancelFromTheUserInterfaceRollsBackWith1602)
{
    // Each case is a kind and a piece of text. The pieces leave out what varies, such as the clock
    // in an action's start text. 70000 ticks are data.bin's, so that cancel lands in the middle of
    // the file copying.
    const std::tuple<const char*, UINT, std::u16string> cases[] = {
        {"at the start of an action", INSTALLMESSAGE_ACTIONSTART, u": WriteRegistryValues."},
        {"at a file's data", INSTALLMESSAGE_ACTIONDATA, u"1: data.bin "},
        {"at a progress step", INSTALLMESSAGE_PROGRESS, u"1: 1 2: 70000 "},
        {"at script generation", INSTALLMESSAGE_PROGRESS, u"1: 2 2: 1 "},
    };
    for (const auto& [when, kind, text] : cases)
    {
        SCOPED_TRACE(when);
        const MachineState before = MachineState::Now();
        MessageRecorder recorder;
        recorder.cancelKind = kind;
        recorder.cancelText = text;
        const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordMessages, kProgressMessages, &recorder);
        const UINT result = MsiInstallProductW(s_sample->windowsPath.c_str(), u"");
        MsiSetExternalUIW(previous, 0, nullptr);
        // Shows that the wanted message did appear. Without this, a changed text would look like a
        // failure of the cancel itself.
        EXPECT_TRUE(recorder.cancelled);
        EXPECT_EQ(result, static_cast<UINT>(ERROR_INSTALL_USEREXIT));
        EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
        EXPECT_FALSE(fs::exists(Host(kInstallDir)));
        ExpectSameMachine(before, MachineState::Now());
        // Rollback resets the bar with field 3 set to 1, which is the backward direction. At least
        // one such reset must be among the recorded messages.
        EXPECT_TRUE(std::any_of(recorder.seen.begin(), recorder.seen.end(),
                                [](const auto& message)
                                {
                                    return message.first == INSTALLMESSAGE_PROGRESS &&
                                           message.second.starts_with(u"1: 0 ") &&
                                           message.second.ends_with(u" 3: 1 4: 1 ");
                                }));
    }
}

// Two products built from the same tables hold the same components. Removing the first must take
// away its registration but leave files and registry values, since the second is still a client;
// removing the second clears the rest.
TEST_F(MsiInstall, ASharedComponentStaysUntilItsLastClientGoes)
{
    // Changing the product code is enough to make another product. The component codes stay as
    // they were, and the new name keeps the two apart in the records.
    const testsupport::Package other = Variant(
        {"UPDATE `Property` SET `Value` = '" + ToUtf8(kOtherProduct) + "' WHERE `Property` = 'ProductCode'",
         "UPDATE `Property` SET `Value` = 'Other Sample' WHERE `Property` = 'ProductName'"});
    const MachineState before = MachineState::Now();
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    ASSERT_EQ(MsiInstallProductW(other.windowsPath.c_str(), u""), ERROR_SUCCESS);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductStateW(kOtherProduct.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(ReadFile(Host(kInstallDir + u"data\\data.bin")), s_dataBytes);
    EXPECT_TRUE(fs::exists(Host(kInstallDir + u"core.txt")));
    DWORD type = 0;
    std::string bytes;
    // Registry values follow the same rule as files: they belong to the component and go with its
    // last client.
    EXPECT_EQ(RegistryText(kSettingsKey, u"Path", type, bytes), kInstallDir);
    WCHAR client[39] = {};
    EXPECT_EQ(MsiEnumClientsW(kCoreComponent.c_str(), 0, client), ERROR_SUCCESS);
    // The list has closed up: the remaining product is now at index 0 and nothing is left at index
    // 1.
    EXPECT_EQ(std::u16string(client), kOtherProduct);
    EXPECT_EQ(MsiEnumClientsW(kCoreComponent.c_str(), 1, client), static_cast<UINT>(ERROR_NO_MORE_ITEMS));

    ASSERT_EQ(MsiConfigureProductW(kOtherProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));
    ExpectSameMachine(before, MachineState::Now());
}

// Each call fails for a different reason and must give its own error code. A single snapshot
// around them all proves that none leaves a trace, whether it fails at the arguments or during the
// install.
TEST_F(MsiInstall, BadRequestsChangeNothing)
{
    const MachineState before = MachineState::Now();
    const fs::path text = s_builder->Folder() / "not-a-package.msi";
    WriteFile(text, "plain text, not a package");
    // A missing file can't be opened (1619), while the existing file that is no database is an
    // invalid package (1620).
    EXPECT_EQ(MsiInstallProductW(u"Z:\\no\\such\\package.msi", u""),
              static_cast<UINT>(ERROR_INSTALL_PACKAGE_OPEN_FAILED));
    EXPECT_EQ(MsiInstallProductW(testsupport::ZPath(text).c_str(), u""),
              static_cast<UINT>(ERROR_INSTALL_PACKAGE_INVALID));
    // The quote is never closed, so the command line can't be split into properties and the call
    // is refused, although the package itself is good.
    EXPECT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u"INSTALLDIR=\"C:\\unclosed"),
              static_cast<UINT>(ERROR_INVALID_COMMAND_LINE));
    EXPECT_EQ(MsiInstallProductW(nullptr, u""), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    // A file name that climbs out of its component's folder is refused before anything is written.
    const testsupport::Package escaping =
        Variant({"UPDATE `File` SET `FileName` = '..\\..\\escaped.txt' WHERE `File` = 'CoreTxt'"});
    EXPECT_EQ(MsiInstallProductW(escaping.windowsPath.c_str(), u""),
              static_cast<UINT>(ERROR_INSTALL_FAILURE));
    // The code is well formed but nothing is installed under it, hence an unknown product. The
    // malformed code and the null pointer below are parameter errors instead.
    EXPECT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
    EXPECT_EQ(MsiConfigureProductW(u"not a product code", INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MsiConfigureProductW(nullptr, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              static_cast<UINT>(ERROR_INVALID_PARAMETER));
    ExpectSameMachine(before, MachineState::Now());
}

// What identifies a package is its package code, not its product code. The test tells apart two
// packages that claim the same product, and then the same package given twice.
TEST_F(MsiInstall, AnotherPackageWithTheInstalledProductCodeGets1638)
{
    // Compiled again from the source of the sample, so it has the same product code but is a
    // package of its own.
    const testsupport::Package rebuilt = s_builder->FromWxs(fs::path(ZT_INSTALL_TESTDATA) / "install.wxs");
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    EXPECT_EQ(MsiInstallProductW(rebuilt.windowsPath.c_str(), u""), static_cast<UINT>(ERROR_PRODUCT_VERSION));
    // The same package again is a maintenance run that keeps everything.
    EXPECT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(Host(kInstallDir + u"data\\data.bin")), s_dataBytes);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
}

// Another process holding the machine's install lock: the install answers 1618 at once.
TEST_F(MsiInstall, OneInstallAtATimePerMachine)
{
    // Two pipes keep the processes in step: the child reports on ready when it holds the lock, and
    // the parent writes to release when the child may let go.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const fs::path lockFile = winplatform::Machine::Current().Root() / "_MSIExecute.lock";
    // The child makes only plain system calls and leaves through _exit, so it runs no test code,
    // no exit handlers and no destructors on its copy of the parent's state.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
        // The child reports failure too. The parent then stops at its assertion instead of waiting
        // for a byte that never comes.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        // Blocks while the lock is held. The end of the process closes the descriptor, and that
        // releases the lock.
        char ignored = 0;
        (void)!::read(release[0], &ignored, 1);
        _exit(0);
    }
    char ok = 0;
    // Waiting for this byte is what makes the install below certain to meet a held lock, rather
    // than racing the child for it.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""),
              static_cast<UINT>(ERROR_INSTALL_ALREADY_RUNNING));
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    (void)!::write(release[1], "x", 1);
    int status = 0;
    // Returns after the child has ended and its lock is free. Without the wait the next install
    // could still find the lock taken.
    waitpid(child, &status, 0);
    for (const int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    // Once the other install has ended, installs run again.
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
}

// Programs may import these functions by name or by number, so both must lead to the same address
// as the linked function. No package is needed, hence a plain TEST.
TEST(MsiInstallExports, ByNameAndWindowsOrdinals)
{
    const HMODULE msi = LoadLibraryW(u"msi.dll");
    ASSERT_NE(msi, nullptr);
    // Function pointers of different types are cast to one common type so that they fit in one
    // table. They are compared here, never called through it.
    const std::tuple<const char*, void (*)(), int> cases[] = {
        {"MsiConfigureProductW", reinterpret_cast<void (*)()>(&MsiConfigureProductW), 16},
        {"MsiInstallProductW", reinterpret_cast<void (*)()>(&MsiInstallProductW), 88},
        {"MsiConfigureProductExW", reinterpret_cast<void (*)()>(&MsiConfigureProductExW), 190},
    };
    for (const auto& [name, function, ordinal] : cases)
    {
        EXPECT_EQ(reinterpret_cast<void (*)()>(GetProcAddress(msi, name)), function) << name;
        // MAKEINTRESOURCEA puts the number where a name pointer is expected, and GetProcAddress
        // takes such a small value as an ordinal.
        EXPECT_EQ(reinterpret_cast<void (*)()>(GetProcAddress(msi, MAKEINTRESOURCEA(ordinal))), function)
            << name;
    }
}

}  // namespace

namespace
{

// The child of the kill tests: installs the package named in its environment (or repairs the
// product named there) and kills itself with SIGKILL at the message counted there, or at the
// first message holding the text named there. Skipped in a normal run.
struct KillPoint
{
    // Counts down to the deadly message: 1 kills at the first message, 5 at the fifth. It is left
    // alone when a text is set.
    int remaining = 0;
    std::u16string text;
};

// SIGKILL can't be caught, so no destructor, buffer flush or rollback runs: the machine stays as
// it was at that message. This is the state the recovery tests have to start from.
int WINAPI KillAtMessage(LPVOID context, UINT, LPCWSTR message)
{
    auto& point = *static_cast<KillPoint*>(context);
    if (point.text.empty()
            ? --point.remaining == 0
            : message && std::u16string_view(message).find(point.text) != std::u16string_view::npos)
        raise(SIGKILL);
    return 0;
}

TEST(MsiInstallKilled, Child)
{
    const char* package = std::getenv("ZT_INSTALL_KILL_PACKAGE");
    const char* repair = std::getenv("ZT_INSTALL_KILL_REPAIR");
    const char* remove = std::getenv("ZT_INSTALL_KILL_REMOVE");
    const char* at = std::getenv("ZT_INSTALL_KILL_AT");
    const char* text = std::getenv("ZT_INSTALL_KILL_TEXT");
    const char* unregistered = std::getenv("ZT_INSTALL_KILL_UNREGISTERED");
    const char* ready = std::getenv("ZT_INSTALL_KILL_READY_FD");
    // Takes one thing to do and one way to be killed. If either is missing, as in a normal run of
    // the whole program, the test steps aside.
    if ((!package && !repair && !remove) || (!at && !text && !unregistered && !ready))
        GTEST_SKIP() << "runs only as the kill test's child";
    // A missing count becomes 0. That does no harm, because the handler is installed only with a
    // count or a text, and a text takes precedence.
    KillPoint point{at ? std::atoi(at) : 0, text ? FromUtf8(text) : u""};
    // The child never puts the old handler back: point lives until the test's end, and the process
    // runs nothing else.
    if (at || text)
        MsiSetExternalUIW(KillAtMessage, kProgressMessages, &point);
    // A moment that no message marks: the hook is called from inside the registration work, so the
    // kill doesn't depend on message numbers.
    if (unregistered)
        winplatform::msi::SetUnregisteredHook([] { raise(SIGKILL); });
    if (ready)
    {
        // The parent kills this process at a moment of its own choosing from here on.
        const int fd = std::atoi(ready);
        (void)!::write(fd, "x", 1);
        ::close(fd);
    }
    // The order matters. The test of a hundred kills passes the package in all rounds and adds the
    // product for a repair, so the repair has to be looked at before the install.
    if (remove)
        MsiConfigureProductW(FromUtf8(remove).c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
    else if (repair)
        MsiConfigureProductExW(FromUtf8(repair).c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                               u"REINSTALL=ALL REINSTALLMODE=amus");
    else
        MsiInstallProductW(FromUtf8(package).c_str(), u"");
}

// Runs the kill test's child with the settings given; true when it was killed. With a delay, the
// child announces the start of its run and this process kills it that long after.
bool RunKilledChild(const std::vector<std::pair<const char*, std::string>>& settings,
                    std::optional<std::chrono::microseconds> delay = std::nullopt)
{
    // -1 stands for no pipe. It is opened only when a delay is asked for, because the other kill
    // settings need no signal from the child.
    int ready[2] = {-1, -1};
    if (delay && ::pipe(ready) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        // The child must work on this process's machine, or the parent would find nothing of the
        // interrupted run to recover.
        setenv("ZT_TEST_KEEP_MACHINE", "1", 1);
        for (const auto& [name, value] : settings)
            setenv(name, value.c_str(), 1);
        if (delay)
        {
            ::close(ready[0]);
            // The write end stays open across exec, so its number, passed as text, is all the new
            // program needs.
            setenv("ZT_INSTALL_KILL_READY_FD", std::to_string(ready[1]).c_str(), 1);
        }
        // The same test program is started anew with one test selected, so the killed run begins
        // like a fresh process and not with the parent's state in memory.
        execl("/proc/self/exe", "MsiInstall_test", "--gtest_filter=MsiInstallKilled.Child", nullptr);
        // Reached only when exec fails. Status 127 is neither a kill nor a success, so the check
        // at the end reports it.
        _exit(127);
    }
    if (delay)
    {
        ::close(ready[1]);
        char byte = 0;
        // If the child dies before it writes, read returns 0 and no kill is sent. That works
        // because the parent has closed its own copy of the write end; with it open, the read
        // would wait for ever.
        if (::read(ready[0], &byte, 1) == 1)
        {
            std::this_thread::sleep_for(*delay);
            ::kill(child, SIGKILL);  // an unreaped child keeps its id: never another process
        }
        ::close(ready[0]);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    // Two endings are fine: killed by a signal, or finished normally before the kill came. A
    // failed test in the child or a failed exec shows up here.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    // False also means that the child finished its work first. Callers that draw random moments
    // allow for this, the others require true.
    return WIFSIGNALED(status);
}

// An install killed at any moment: the next install rolls the dead one's script back first, then
// installs whole; the removal leaves the machine as it was.
TEST_F(MsiInstall, AnInstallKilledAtAnyMomentIsRolledBackByTheNext)
{
    // The sample is absent in this snapshot, and each round has to come back to it after a kill, a
    // recovering install and a removal.
    const MachineState before = MachineState::Now();
    // The messages of one install number the moments a kill can come at.
    MessageRecorder recorder;
    const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordMessages, kProgressMessages, &recorder);
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    MsiSetExternalUIW(previous, 0, nullptr);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    const int moments = static_cast<int>(recorder.seen.size());
    // Guards the loop below: with few or no messages it would pass while testing next to nothing.
    ASSERT_GT(moments, 20);
    // The number of rounds in the loop: 41 messages give 21 kills (1, 3, ..., 41), and 40 give 20.
    RecordProperty("kills", (moments + 1) / 2);
    int killed = 0;
    int tries = 0;
    // Each second message is taken, which halves the time and still spreads the kills from the
    // first message to the end.
    for (int at = 1; at <= moments; at += 2, ++tries)
    {
        SCOPED_TRACE("killed at message " + std::to_string(at));
        killed += RunKilledChild({{"ZT_INSTALL_KILL_PACKAGE", ToUtf8(s_sample->windowsPath)},
                                  {"ZT_INSTALL_KILL_AT", std::to_string(at)}})
                      ? 1
                      : 0;

        // One call does two jobs: it plays back what the dead run left and then installs. Success
        // alone doesn't show that the files are whole, so their contents are compared next.
        ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
        EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
        EXPECT_EQ(ReadFile(Host(kInstallDir + u"data\\data.bin")), s_dataBytes);
        EXPECT_EQ(ReadFile(Host(kInstallDir + u"readme.txt")), "read me: uncompressed\n");
        ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
                  ERROR_SUCCESS);
        ExpectSameMachine(before, MachineState::Now());
    }
    // The numbers were taken from an identical install, so each child must get as far as its
    // message. A child that finished would mean that the count no longer fits.
    EXPECT_EQ(killed, tries);
}

// A dead install's rollback custom actions are in its script: the next install plays them.
TEST_F(MsiInstall, AKilledInstallsRollbackCustomActionRunsAtTheRecovery)
{
    // Type 1299 is 1024 (in the script) + 256 (rollback) + 19 (show the text as an error). The
    // property named like the action supplies its CustomActionData. At 3950 it comes before
    // InstallFiles in the usual numbering, so it is already in the script when the kill arrives at
    // data.bin.
    const testsupport::Package package = Variant(
        {"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('OnRollback', 1299, '', "
         "'rollback ran with [CustomActionData]')",
         "INSERT INTO `Property` (`Property`, `Value`) VALUES ('OnRollback', 'its data')",
         "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('OnRollback', '', "
         "3950)"});
    const MachineState before = MachineState::Now();
    ASSERT_TRUE(RunKilledChild({{"ZT_INSTALL_KILL_PACKAGE", ToUtf8(package.windowsPath)},
                                {"ZT_INSTALL_KILL_TEXT", "1: data.bin "}}));
    std::vector<std::u16string> errors;
    const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordErrors, INSTALLLOGMODE_ERROR, &errors);
    // After the recovery the product isn't installed, so there is nothing left to remove. The call
    // still succeeds, and playing the old script is its only visible effect.
    EXPECT_EQ(MsiInstallProductW(package.windowsPath.c_str(), u"REMOVE=ALL"), ERROR_SUCCESS);
    MsiSetExternalUIW(previous, 0, nullptr);
    // The text is complete with its data, although the process that worked out that data is dead:
    // it had to be stored in the script.
    EXPECT_EQ(errors, std::vector<std::u16string>{u"rollback ran with its data"});
    ExpectSameMachine(before, MachineState::Now());
}

// The kill tests' package at size: 200 files in 10 components.
struct ManyFiles
{
    static constexpr int kFiles = 200;
    // Each component gets 20 of the 200 files, so a component's key file says nothing about the
    // other 19.
    static constexpr int kComponents = 10;
    inline static const std::u16string product = u"{7C2E0B41-3D5E-4F60-9BAC-1D2E3F400100}";
    inline static const std::u16string folder = u"C:\\Program Files (x86)\\Kill Sample\\";
    testsupport::Package package;
    // Expected contents, indexed by the number in the file's name. The sources on disk are written
    // from the same strings.
    std::vector<std::string> contents;

    // Writes the sources and builds the package in one go. The builder is used only here;
    // afterwards the object needs just the package and the expected contents.
    explicit ManyFiles(testsupport::PackageBuilder& builder) : contents(kFiles)
    {
        const fs::path sources = builder.Folder() / "kill-sources";
        std::string components, refs;
        for (int c = 0; c < kComponents; ++c)
        {
            char guid[64];
            // The component number fills the last four digits of the GUID, so component 3 ends in
            // 3F400003. The codes stay clear of the product code, which ends in 0100.
            std::snprintf(guid, sizeof guid, "{7C2E0B41-3D5E-4F60-9BAC-1D2E3F40%04d}", c);
            components += "<Component Id='Part" + std::to_string(c) + "' Guid='" + guid + "'>";
            // Deals the files out in turn: component 3 gets files 3, 13, 23 and so on up to 193.
            for (int f = c; f < kFiles; f += kComponents)
            {
                const std::string name = "file" + std::to_string(f) + ".txt";
                // Length and letter both depend on the number: file 0 has 200 letters a, file 27
                // has 389 letters b, each with a newline after it. A truncated file or one with
                // another's content is therefore noticed.
                contents[static_cast<std::size_t>(f)] =
                    std::string(200 + f * 7, static_cast<char>('a' + f % 26)) + "\n";
                WriteFile(sources / name, contents[static_cast<std::size_t>(f)]);
                // The first file of each component is its key path, which leaves the others as
                // files that only a full comparison can vouch for.
                components += "<File Id='F" + std::to_string(f) + "' Name='" + name + "' Source='" + name +
                              "'" + (f == c ? " KeyPath='yes'" : "") + " />";
            }
            components += "</Component>";
            refs += "<ComponentRef Id='Part" + std::to_string(c) + "' />";
        }
        package = builder.FromWxsText(
            "<?xml version='1.0' encoding='utf-8'?><Wix xmlns='http://schemas.microsoft.com/wix/2006/wi'>"
            "<Product Id='" +
                ToUtf8(product) +
                "' Name='Kill Sample' Language='1033' Version='1.0.0' "
                "Manufacturer='Velmora' UpgradeCode='{7C2E0B41-3D5E-4F60-9BAC-1D2E3F400101}'>"
                "<Package InstallerVersion='200' Compressed='yes' InstallScope='perMachine' />"
                "<Media Id='1' Cabinet='kill.cab' EmbedCab='yes' />"
                "<Directory Id='TARGETDIR' Name='SourceDir'><Directory Id='ProgramFilesFolder'>"
                "<Directory Id='INSTALLDIR' Name='Kill Sample'>" +
                components + "</Directory></Directory></Directory><Feature Id='All' Level='1'>" + refs +
                "</Feature></Product></Wix>",
            sources);
    }

    // Counts the files whose whole content matches. Returning the count rather than a yes or no
    // lets a failing test show how many were lost.
    int WholeFiles() const
    {
        int whole = 0;
        for (int f = 0; f < kFiles; ++f)
            whole += ReadFile(Host(folder + u"file" + FromUtf8(std::to_string(f)) + u".txt")) ==
                             contents[static_cast<std::size_t>(f)]
                         ? 1
                         : 0;
        return whole;
    }
};

// Under a sanitizer every child costs some ten times as much: a tenth of the kills there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKillScale = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The check stands in an #if of its own, because a compiler without __has_feature could not parse
// the call, even behind a defined() test on the same line. With 10, the tests below make 3 random
// rounds instead of 30 and 10 kills instead of 100.
constexpr int kKillScale = 10;
#else
constexpr int kKillScale = 1;
#endif
#else
constexpr int kKillScale = 1;
#endif

// A repair or a removal killed right after it deleted the product's registration: the next change
// plays the dead run's script back before it looks at the product, so the product is installed
// again, a repair repairs it and a removal leaves nothing.
TEST_F(MsiInstall, ARepairOrRemovalKilledWhileUnregisteredLeavesTheProductRemovable)
{
    const MachineState before = MachineState::Now();
    // The string is both the name of the environment variable for the child and the choice of what
    // is killed.
    for (const char* killed : {"ZT_INSTALL_KILL_REPAIR", "ZT_INSTALL_KILL_REMOVE"})
    {
        SCOPED_TRACE(killed);
        ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
        ASSERT_TRUE(RunKilledChild({{killed, ToUtf8(kProduct)}, {"ZT_INSTALL_KILL_UNREGISTERED", "1"}}));
        // Compared as text: two const char pointers would be compared by address.
        if (std::string_view(killed) == "ZT_INSTALL_KILL_REPAIR")
        {
            ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                             u"REINSTALL=ALL REINSTALLMODE=amus"),
                      ERROR_SUCCESS);
            EXPECT_EQ(ReadFile(Host(kInstallDir + u"data\\data.bin")), s_dataBytes);
        }
        // After a killed removal this must answer success, not unknown product: the recovery first
        // puts the registration back, and then the product is there to be removed.
        ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
                  ERROR_SUCCESS);
        EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
        ExpectSameMachine(before, MachineState::Now());
    }
}

// Removals and repairs killed at random moments of their run (not only at messages): after each,
// a repair succeeds with every file whole, and a removal leaves the machine as it was.
TEST_F(MsiInstall, RemovalsAndRepairsKilledAtRandomMomentsLeaveTheProductRemovable)
{
    const ManyFiles sample(*s_builder);
    const MachineState before = MachineState::Now();
    // In REINSTALLMODE, a lays down all files whatever their state, m and u rewrite the machine's
    // and the user's registry values, and s the shortcuts.
    const auto repair = [&]
    {
        return MsiConfigureProductExW(sample.product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                      u"REINSTALL=ALL REINSTALLMODE=amus");
    };
    const auto remove = [&]
    { return MsiConfigureProductW(sample.product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT); };
    // How long each run takes here: the kills come anywhere in it, and a little after.
    ASSERT_EQ(MsiInstallProductW(sample.package.windowsPath.c_str(), u""), ERROR_SUCCESS);
    // A steady clock, because a change of the system time during the run would spoil the span from
    // which the delays are drawn.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(repair(), ERROR_SUCCESS);
    const auto repairTime = std::chrono::steady_clock::now() - started;
    started = std::chrono::steady_clock::now();
    ASSERT_EQ(remove(), ERROR_SUCCESS);
    const auto removalTime = std::chrono::steady_clock::now() - started;

    // The seed fixes the sequence drawn, but the delays still scale with the times measured on
    // this machine, so the exact moments differ between runs.
    std::mt19937 random(55);
    const int rounds = 30 / kKillScale;
    int killed = 0;
    for (int i = 0; i < rounds; ++i)
    {
        // Even rounds kill a removal and odd ones a repair. Both start from a fresh install,
        // because each round ends with the product removed.
        const bool repairing = i % 2 == 1;
        // One fifth is added to the measured time: a repair of 1,000,000 us gives delays of up to
        // 1,200,000 us, so the very end of the run is covered even when this one is slower.
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
            (repairing ? repairTime : removalTime) * 6 / 5);
        const std::chrono::microseconds delay(
            std::uniform_int_distribution<std::int64_t>(0, span.count())(random));
        SCOPED_TRACE((repairing ? "repair killed after " : "removal killed after ") +
                     std::to_string(delay.count()) + " us");
        ASSERT_EQ(MsiInstallProductW(sample.package.windowsPath.c_str(), u""), ERROR_SUCCESS);
        // The child finds its delay through the pipe that RunKilledChild opens, so these settings
        // name only the work to do.
        killed +=
            RunKilledChild(
                {{repairing ? "ZT_INSTALL_KILL_REPAIR" : "ZT_INSTALL_KILL_REMOVE", ToUtf8(sample.product)}},
                delay)
                ? 1
                : 0;
        if (repairing)
        {
            ASSERT_EQ(repair(), ERROR_SUCCESS);
            // A repair that succeeds but skips a half-written file would go unnoticed without this
            // count.
            EXPECT_EQ(sample.WholeFiles(), ManyFiles::kFiles);
        }
        // A removal that ended before the kill leaves nothing to remove.
        const UINT removed = remove();
        // After a repair the product is certainly installed, so only success will do. After a
        // removal round, both answers are right, depending on which came first, the end or the
        // kill.
        ASSERT_TRUE(removed == ERROR_SUCCESS || (!repairing && removed == ERROR_UNKNOWN_PRODUCT)) << removed;
        EXPECT_EQ(MsiQueryProductStateW(sample.product.c_str()), INSTALLSTATE_UNKNOWN);
        ExpectSameMachine(before, MachineState::Now());
    }
    RecordProperty("kills", killed);
    // The moments are drawn over the whole run and a little after, and a loaded machine moves the
    // run: most rounds kill, a third at least proves the test killed at all.
    EXPECT_GE(killed * 3, rounds);
}

// The kill test at size: a package of 200 files killed at 100 random moments, alternately during
// a first install (followed by a fresh install) and during a repair (followed by a repair); each
// follow-up succeeds and leaves every file whole.
TEST_F(MsiInstall, AHundredKillsOfATwoHundredFileInstall)
{
    const ManyFiles sample(*s_builder);
    const testsupport::Package& package = sample.package;
    const std::u16string& product = sample.product;
    const auto everyFileWhole = [&] { return sample.WholeFiles(); };
    constexpr int kFiles = ManyFiles::kFiles;
    const MachineState before = MachineState::Now();

    // The messages of an install and of a repair number the moments a kill can come at.
    MessageRecorder install, repair;
    // The handler found here is the one to go back to. The next call to MsiSetExternalUIW returns
    // this test's own recorder handler, so its result is not kept.
    INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordMessages, kProgressMessages, &install);
    ASSERT_EQ(MsiInstallProductW(package.windowsPath.c_str(), u""), ERROR_SUCCESS);
    ASSERT_EQ(everyFileWhole(), kFiles);
    MsiSetExternalUIW(RecordMessages, kProgressMessages, &repair);
    ASSERT_EQ(MsiConfigureProductExW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REINSTALL=ALL REINSTALLMODE=amus"),
              ERROR_SUCCESS);
    MsiSetExternalUIW(previous, 0, nullptr);
    ASSERT_EQ(MsiConfigureProductW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    // A file brings an action info and an ActionData message, so 200 files make at least 400. This
    // guards against random numbers drawn from a range that hardly touches the files.
    ASSERT_GT(install.seen.size(), 2u * kFiles);

    std::mt19937 random(100);
    int killed = 0;
    constexpr int kKills = 100 / kKillScale;
    for (int i = 0; i < kKills; ++i)
    {
        const bool repairing = i % 2 == 1;
        // Each kind of run has its own count. A repair's number applied to an install could lie
        // beyond its last message, and the child would then finish unharmed.
        const int moments = static_cast<int>((repairing ? repair : install).seen.size());
        const int at = std::uniform_int_distribution<int>(1, moments)(random);
        SCOPED_TRACE((repairing ? "repair killed at message " : "install killed at message ") +
                     std::to_string(at));
        // The package is passed in repair rounds too, where the child ignores it in favour of the
        // product code added below.
        std::vector<std::pair<const char*, std::string>> settings = {
            {"ZT_INSTALL_KILL_PACKAGE", ToUtf8(package.windowsPath)},
            {"ZT_INSTALL_KILL_AT", std::to_string(at)}};
        if (repairing)
            settings.emplace_back("ZT_INSTALL_KILL_REPAIR", ToUtf8(product));
        killed += RunKilledChild(settings) ? 1 : 0;
        // The store stays readable whatever the moment.
        const INSTALLSTATE state = MsiQueryProductStateW(product.c_str());
        // Checked before the follow-up has repaired anything. Which of the two states it is
        // depends on how far the dead run got; any other answer would mean a half-written record.
        EXPECT_TRUE(state == INSTALLSTATE_DEFAULT || state == INSTALLSTATE_UNKNOWN) << state;
        // The follow-up: a repair after a killed repair, a fresh install after a killed install.
        const UINT followUp =
            repairing ? MsiConfigureProductExW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                               u"REINSTALL=ALL REINSTALLMODE=amus")
                      : MsiInstallProductW(package.windowsPath.c_str(), u"");
        ASSERT_EQ(followUp, ERROR_SUCCESS);
        EXPECT_EQ(MsiQueryProductStateW(product.c_str()), INSTALLSTATE_DEFAULT);
        EXPECT_EQ(everyFileWhole(), kFiles);
        // Rounds come in pairs. An install round leaves the product in place for the repair round
        // after it, and the repair round removes it so that the next install is again a first one.
        if (repairing)
        {
            ASSERT_EQ(MsiConfigureProductW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
                      ERROR_SUCCESS);
        }
    }
    RecordProperty("kills", killed);
    // All must be kills, unlike in the test with random delays, because each number lies within
    // the messages of a completed run.
    EXPECT_EQ(killed, kKills);
    // With an even number of rounds the last one is a repair that has already removed the product.
    // The check keeps the final comparison right for an odd number as well.
    if (MsiQueryProductStateW(product.c_str()) == INSTALLSTATE_DEFAULT)
    {
        ASSERT_EQ(MsiConfigureProductW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
                  ERROR_SUCCESS);
    }
    ExpectSameMachine(before, MachineState::Now());
}

}  // namespace

namespace
{

// A change removes one feature; a maintenance run puts back a component whose key file is gone.
TEST_F(MsiInstall, ChangeRemovesAFeatureAndMaintenanceRestoresAMissingKeyFile)
{
    // Starts with both features installed, then takes Extras away and damages Main, so that the
    // maintenance run has one thing to restore and one to leave alone.
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REMOVE=Extras"),
              ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Main"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_ABSENT);
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
    EXPECT_TRUE(fs::exists(Host(kInstallDir + u"core.txt")));
    DWORD type = 0;
    std::string bytes;
    // The text that RegistryText gives for a value that isn't there. The feature's registry values
    // have to go with its files.
    EXPECT_EQ(RegistryText(kSettingsKey + u"\\Extras", u"Items", type, bytes), u"<missing>");
    EXPECT_EQ(RegistryText(kSettingsKey, u"Path", type, bytes), kInstallDir);

    fs::remove(Host(kInstallDir + u"core.txt"));
    // INSTALLSTATE_DEFAULT on an installed product keeps the feature choices as they are. The
    // missing key path marks the Core component as broken, so it is laid down again.
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(Host(kInstallDir + u"core.txt")),
              ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "core.txt"));
    // Restoring Core must not bring Extras back: the choice made by the earlier change still
    // counts.
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));
}

// A product installed to a folder of the user's choice is changed, repaired and removed there,
// whatever folder a later command line names: an installed component keeps its folder.
TEST_F(MsiInstall, MaintenanceWorksWhereTheProductWasInstalled)
{
    // The space makes the quotes around INSTALLDIR necessary in the call below, and the folder
    // differs from the package's default, so files in the wrong place are easy to tell.
    const std::u16string chosen = u"C:\\Chosen Place\\Sample\\";
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), (u"INSTALLDIR=\"" + chosen + u"\"").c_str()),
              ERROR_SUCCESS);
    ASSERT_TRUE(fs::exists(Host(chosen + u"data\\data.bin")));

    // Names the default folder on purpose. Obeying it would leave the real files behind or create
    // a second set, and the checks below look for both.
    const std::u16string defaultFolder = u"INSTALLDIR=\"" + kInstallDir + u"\"";
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     (u"REMOVE=Extras " + defaultFolder).c_str()),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(chosen + u"data"))) << "the removed feature's files stayed";
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));

    // The second half repeats the trap with a repair: the restored file has to appear in the
    // chosen folder, with the default folder still missing.
    fs::remove(Host(chosen + u"core.txt"));
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     defaultFolder.c_str()),
              ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(Host(chosen + u"core.txt")));
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));

    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(chosen))) << "the product's files stayed after its removal";
}
// MsiHiddenProperties lists, separated by semicolons, the properties whose values are kept out of
// the log. OTHER is never set here, and a name without a value must do no harm.
TEST_F(MsiInstall, TheLogShowsTheCommandLineWithHiddenValuesMasked)
{
    const testsupport::Package hiding = Variant(
        {"INSERT INTO `Property` (`Property`, `Value`) VALUES ('MsiHiddenProperties', 'SECRET;OTHER')"});
    testsupport::TempDir folder;
    const std::u16string log = testsupport::ZPath(folder.Path() / "install.log");
    ASSERT_EQ(MsiEnableLogW(INSTALLLOGMODE_INFO, log.c_str(), 0), ERROR_SUCCESS);
    const UINT result =
        MsiInstallProductW(hiding.windowsPath.c_str(), u"SECRET=hunter2 SHOWN=\"[SECRET] x\"");
    // A null path turns logging off. Done before the assertion and before the file is read, so
    // that later installs don't write to a log in a folder that is about to go.
    MsiEnableLogW(0, nullptr, 0);
    ASSERT_EQ(result, ERROR_SUCCESS);
    const std::string text = ReadFile(folder.Path() / "install.log");
    // Ten asterisks stand for a value of seven letters, so the mask doesn't give the length away.
    // The reference [SECRET] is logged as written, because expanding it would reveal the value
    // through another property.
    EXPECT_NE(text.find("Command line: SECRET=********** SHOWN=[SECRET] x"), std::string::npos) << text;
    // Searches the whole log, not just the command line, since the value could also slip out
    // elsewhere.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
}

// Callers' tests set the answer of a product's installs in machine.ini; nothing runs.
TEST_F(MsiInstall, AnInjectedResultAnswersWithoutRunning)
{
    winplatform::Machine& machine = winplatform::Machine::Current();
    // Taken before the first setting is written. The setting is cleared again before the
    // comparison, so the two snapshots can be equal.
    const MachineState before = MachineState::Now();
    // The two restart codes that count as success (3010, 1641), a fatal error (1603), another
    // install running (1618) and a cancel by the user (1602).
    for (const UINT result : {3010u, 1641u, 1603u, 1618u, 1602u})
    {
        machine.SetSetting("InstallResults", ToUtf8(kProduct), std::to_string(result));
        EXPECT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), result);
        // Nothing is registered even for the codes that mean success, which shows that the answer
        // comes from the setting and not from an install.
        EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    }
    // An empty value takes the answer away again; later tests install the same product for real.
    machine.SetSetting("InstallResults", ToUtf8(kProduct), "");
    ExpectSameMachine(before, MachineState::Now());
}

}  // namespace

namespace
{

// ScheduleReboot answers 3010; ForceReboot 1641 and a recorded restart, unless REBOOT=R(eallySuppress).
TEST_F(MsiInstall, RestartsAnswerByTheRebootProperty)
{
    // The record of restarts. It outlives a single install, so the test watches its growth rather
    // than its existence.
    const fs::path records = winplatform::Machine::Current().RecordsDir() / "reboot.log";
    // The last column says whether a restart is recorded. ScheduleReboot only ever asks for one
    // later, so REBOOT makes no difference to it. Suppress doesn't stop a ForceReboot, while the
    // single letter R does and turns 1641 into 3010.
    const std::tuple<const char*, const char16_t*, UINT, bool> cases[] = {
        {"ScheduleReboot", u"", ERROR_SUCCESS_REBOOT_REQUIRED, false},
        {"ScheduleReboot", u"REBOOT=ReallySuppress", ERROR_SUCCESS_REBOOT_REQUIRED, false},
        {"ForceReboot", u"", ERROR_SUCCESS_REBOOT_INITIATED, true},
        {"ForceReboot", u"REBOOT=Suppress", ERROR_SUCCESS_REBOOT_INITIATED, true},
        {"ForceReboot", u"REBOOT=R", ERROR_SUCCESS_REBOOT_REQUIRED, false},
    };
    for (const auto& [action, commandLine, result, recorded] : cases)
    {
        SCOPED_TRACE(std::string(action) + " " + ToUtf8(commandLine));
        const testsupport::Package package = Variant(
            {std::string(
                 "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('") +
             action + "', '', 6550)"});
        // Zero stands for a log that doesn't exist yet, so the same comparison works for the first
        // record and for later ones.
        const auto sizeBefore = fs::exists(records) ? fs::file_size(records) : 0;
        EXPECT_EQ(MsiInstallProductW(package.windowsPath.c_str(), commandLine), result);
        // Both codes are successes: the product must be fully installed whether or not a restart
        // follows.
        EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
        EXPECT_EQ((fs::exists(records) ? fs::file_size(records) : 0) > sizeBefore, recorded);
        MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
        // Makes sure that the removal worked, because a product left over would turn the next case
        // into a maintenance run.
        EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    }
}

}  // namespace

namespace
{

// The product code of the later version. A major upgrade needs a different one, as the old and the
// new product exist side by side while the install runs.
const std::u16string kNewProduct = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4200}";
// Shared by both versions and equal to the UpgradeCode in install.wxs. It is the link by which the
// new version finds the old one.
const std::u16string kUpgradeCode = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4002}";

// Collects the codes by index until the call gives anything but success, so it returns an empty
// list when no product has the upgrade code.
std::vector<std::u16string> RelatedProducts()
{
    std::vector<std::u16string> products;
    WCHAR product[39] = {};
    for (DWORD index = 0; MsiEnumRelatedProductsW(kUpgradeCode.c_str(), 0, index, product) == ERROR_SUCCESS;
         ++index)
        products.emplace_back(product);
    return products;
}

// Version 2.0 of the sample under a new product code, removing 1.x at RemoveExistingProducts;
// `more` adds statements (a failure after the removal).
testsupport::Package NewVersion(std::vector<std::string> more = {})
{
    // Attributes 256 includes the lowest version in the range and leaves the highest out: 1.2.3 is
    // found, 2.0.0 itself is not. FindRelatedProducts at 200 puts what it finds into OLDVERSIONS,
    // and RemoveExistingProducts at 1450 works from that, so their order matters.
    std::vector<std::string> queries = {
        "UPDATE `Property` SET `Value` = '" + ToUtf8(kNewProduct) + "' WHERE `Property` = 'ProductCode'",
        "UPDATE `Property` SET `Value` = '2.0.0' WHERE `Property` = 'ProductVersion'",
        "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Language`, `Attributes`, "
        "`ActionProperty`) "
        "VALUES ('" +
            ToUtf8(kUpgradeCode) + "', '1.0.0', '2.0.0', '', 256, 'OLDVERSIONS')",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
        "('FindRelatedProducts', '', 200)",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
        "('RemoveExistingProducts', '', 1450)",
    };
    // Appended last, so that extra statements can change the rows above; one test updates the
    // Upgrade row that was just inserted.
    queries.insert(queries.end(), more.begin(), more.end());
    return MsiInstall::VariantOf(queries);
}

// A major upgrade removes 1.x whole inside the install of 2.0; a failure after that brings 1.x back.
TEST_F(MsiInstall, AMajorUpgradeReplacesTheOlderProductOrRollsBackToIt)
{
    // Two snapshots serve two questions: this one for the end, when both products are gone, and
    // withOld for the failed upgrade, which must lead back to the old product and not to an empty
    // machine.
    const MachineState clean = MachineState::Now();
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    // Read while the old product is registered. After the upgrade its record is gone, but its
    // cached package still has to be checked.
    const std::u16string oldCache = ProductInfo(kProduct, u"LocalPackage");
    const MachineState withOld = MachineState::Now();

    // The failure at 6500 comes long after the removal at 1450, so the old product is already
    // taken off when the install stops and has to be put back whole.
    const testsupport::Package failing =
        NewVersion({"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
                    "VALUES ('StopHere', 19, '', 'The install stops here.')",
                    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
                    "VALUES ('StopHere', '', 6500)"});
    EXPECT_EQ(MsiInstallProductW(failing.windowsPath.c_str(), u""), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(kNewProduct.c_str()), INSTALLSTATE_UNKNOWN);
    ExpectSameMachine(withOld, MachineState::Now());

    // The same upgrade without the failure. It starts from the state that the rollback restored,
    // so it also shows that the old product can still be removed.
    const testsupport::Package upgrade = NewVersion();
    ASSERT_EQ(MsiInstallProductW(upgrade.windowsPath.c_str(), u""), ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductStateW(kNewProduct.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(ProductInfo(kNewProduct, u"VersionString"), u"2.0.0");
    // Both versions share the upgrade code, so an old entry that was left behind would appear in
    // this list.
    EXPECT_EQ(RelatedProducts(), std::vector<std::u16string>{kNewProduct});
    EXPECT_FALSE(fs::exists(Host(oldCache)));
    // The old and the new version put the same files in the same folder. Removing the old ones
    // must not take the new ones along.
    EXPECT_EQ(ReadFile(Host(kInstallDir + u"data\\data.bin")), s_dataBytes);
    WCHAR client[39] = {};
    EXPECT_EQ(MsiEnumClientsW(kCoreComponent.c_str(), 0, client), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(client), kNewProduct);
    EXPECT_EQ(MsiEnumClientsW(kCoreComponent.c_str(), 1, client), static_cast<UINT>(ERROR_NO_MORE_ITEMS));

    ASSERT_EQ(MsiConfigureProductW(kNewProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(clean, MachineState::Now());
}

// With the migrate bit, the new version keeps the older one's feature states.
TEST_F(MsiInstall, AMajorUpgradeKeepsTheOlderFeatureStates)
{
    const MachineState clean = MachineState::Now();
    // The older version is installed without Extras. That is the choice to carry over, since a
    // plain install of the package turns both features on.
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u"ADDLOCAL=Main"), ERROR_SUCCESS);
    // 257 is the 256 used before plus 1, which asks for feature states to be migrated.
    // MigrateFeatureStates at 1200 stands after FindRelatedProducts at 200, because it needs the
    // products found there, and before the old product is removed at 1450.
    const testsupport::Package upgrade =
        NewVersion({"UPDATE `Upgrade` SET `Attributes` = 257",
                    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
                    "VALUES ('MigrateFeatureStates', '', 1200)"});
    ASSERT_EQ(MsiInstallProductW(upgrade.windowsPath.c_str(), u""), ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryFeatureStateW(kNewProduct.c_str(), u"Main"), INSTALLSTATE_LOCAL);
    // A new version that ignored the old choice would have Extras installed here.
    EXPECT_EQ(MsiQueryFeatureStateW(kNewProduct.c_str(), u"Extras"), INSTALLSTATE_ABSENT);
    EXPECT_TRUE(fs::exists(Host(kInstallDir + u"core.txt")));
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
    ASSERT_EQ(MsiConfigureProductW(kNewProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(clean, MachineState::Now());
}

}  // namespace

namespace
{

// Script actions: a deferred action sees CustomActionData and, failing, sends 1722 and rolls the
// install back, which plays the rollback action; a successful install plays the commit action.
TEST_F(MsiInstall, DeferredRollbackAndCommitCustomActions)
{
    // The types add up from 19 (show the text as an error) and flags: 1043 is 1024 (in the script)
    // + 19, 1299 adds 256 for rollback, 1555 adds 512 for commit. OnRollback at 4400 has to come
    // before Deferred at 4500, because rollback plays only what the script had reached. Deferred's
    // condition lets one package serve the failing and the successful run.
    const testsupport::Package package = MsiInstall::VariantOf({
        "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('OnRollback', 1299, '', "
        "'rollback ran with [CustomActionData]')",
        "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('OnCommit', 1555, '', "
        "'commit ran')",
        "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('Deferred', 1043, '', "
        "'deferred ran with [CustomActionData]')",
        "INSERT INTO `Property` (`Property`, `Value`) VALUES ('OnRollback', 'its data')",
        "INSERT INTO `Property` (`Property`, `Value`) VALUES ('Deferred', 'the data')",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('OnRollback', '', "
        "4400)",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('OnCommit', '', "
        "4450)",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('Deferred', "
        "'FAILNOW', "
        "4500)",
    });
    const MachineState before = MachineState::Now();
    // The failing run comes first: it leaves nothing behind, so the second run is a first install
    // again.
    const std::pair<const char16_t*, UINT> runs[] = {{u"FAILNOW=1", ERROR_INSTALL_FAILURE},
                                                     {u"", ERROR_SUCCESS}};
    std::vector<std::vector<std::u16string>> messages;
    for (const auto& [commandLine, result] : runs)
    {
        std::vector<std::u16string> errors;
        const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordErrors, INSTALLLOGMODE_ERROR, &errors);
        EXPECT_EQ(MsiInstallProductW(package.windowsPath.c_str(), commandLine), result);
        MsiSetExternalUIW(previous, 0, nullptr);
        messages.push_back(errors);
    }
    // In order: the action's own text, the 1722 message that names the failed action, and the
    // rollback action. The commit action is missing, since nothing was committed.
    EXPECT_EQ(messages[0], (std::vector<std::u16string>{
                               u"deferred ran with the data",
                               u"1: 1722 2: Deferred 3:  4: deferred ran with  ",  // fields are formatted too
                               u"rollback ran with its data"}));
    // Neither of the other two actions speaks here: Deferred's condition is false, and a
    // successful install discards its rollback actions.
    EXPECT_EQ(messages[1], std::vector<std::u16string>{u"commit ran"});
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(before, MachineState::Now());
}

}  // namespace

namespace
{

// Counts how often the installer asks for its source. It returns 0 and so offers no new place to
// look, which lets the call end in its error.
int WINAPI RecordResolveSource(LPVOID context, UINT type, LPCWSTR)
{
    if ((type & 0xFF000000) == INSTALLMESSAGE_RESOLVESOURCE)
        ++*static_cast<int*>(context);
    return 0;
}

// A repair whose package is gone from where it was installed: RESOLVESOURCE, 1612, nothing changed.
TEST_F(MsiInstall, ARepairWithoutItsSourceAnswers1612)
{
    // A copy of its own, because the test deletes the package file; the other tests still need the
    // shared sample.
    const testsupport::Package own = MsiInstall::VariantOf({});
    ASSERT_EQ(MsiInstallProductW(own.windowsPath.c_str(), u""), ERROR_SUCCESS);
    // Without damage there would be nothing to lay down, and the repair might not need the source
    // at all.
    fs::remove(Host(kInstallDir + u"core.txt"));
    fs::remove(own.path);
    // Taken after the damage: the failed repair must leave the machine just so, with core.txt
    // still missing.
    const MachineState before = MachineState::Now();
    int asked = 0;
    const INSTALLUI_HANDLERW previous =
        MsiSetExternalUIW(RecordResolveSource, INSTALLLOGMODE_RESOLVESOURCE, &asked);
    EXPECT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT),
              static_cast<UINT>(ERROR_INSTALL_SOURCE_ABSENT));
    MsiSetExternalUIW(previous, 0, nullptr);
    // Asked once, not once for each file and not in a loop after the handler has declined.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    ExpectSameMachine(before, MachineState::Now());
    // A removal has no need of the source, so the product can still be taken off although its
    // package is gone.
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));
}

}  // namespace

namespace
{

// The frame of an install as a handler sees it: INITIALIZE, INSTALLSTART, ..., INSTALLEND with the
// result, TERMINATE.
TEST_F(MsiInstall, AnInstallIsFramedByItsStartAndEndMessages)
{
    // A message's filter bit is 1 shifted by the top byte of its kind, so bits 26 and 27 let
    // INSTALLSTART and INSTALLEND through.
    const DWORD frame = INSTALLLOGMODE_INITIALIZE | INSTALLLOGMODE_TERMINATE | (1u << 26) | (1u << 27);
    for (const char16_t* commandLine : {u"", u"REMOVE=ALL"})  // an install, then a removal
    {
        MessageRecorder recorder;
        const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordMessages, frame, &recorder);
        EXPECT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), commandLine), ERROR_SUCCESS);
        MsiSetExternalUIW(previous, 0, nullptr);
        ASSERT_EQ(recorder.seen.size(), 4u);
        EXPECT_EQ(recorder.seen[0].first, static_cast<UINT>(INSTALLMESSAGE_INITIALIZE));
        // Both records carry the product's name and code. The trailing space belongs to the
        // expected text, as each field is followed by one.
        EXPECT_EQ(recorder.seen[1], std::make_pair(static_cast<UINT>(INSTALLMESSAGE_INSTALLSTART),
                                                   u"1: Install Sample 2: " + kProduct + u" "));
        // Field 3 is the result of the install, 0 for success.
        EXPECT_EQ(recorder.seen[2], std::make_pair(static_cast<UINT>(INSTALLMESSAGE_INSTALLEND),
                                                   u"1: Install Sample 2: " + kProduct + u" 3: 0 "));
        EXPECT_EQ(recorder.seen[3].first, static_cast<UINT>(INSTALLMESSAGE_TERMINATE));
    }
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);

    // A premature end sends FATALEXIT before INSTALLEND; a cancel does not.
    const testsupport::Package failing =
        Variant({"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('StopHere', 19, "
                 "'', 'Stop.')",
                 "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
                 "('StopHere', '', 6590)"});
    // The packages are held by reference, so they must outlive the table; both are created before
    // it.
    const struct
    {
        const testsupport::Package& package;
        UINT cancelKind;
        UINT result;
        std::vector<UINT> kinds;
    } ends[] = {
        {failing,
         0xFFFFFFFF,
         ERROR_INSTALL_FAILURE,
         {INSTALLMESSAGE_INITIALIZE, INSTALLMESSAGE_INSTALLSTART, INSTALLMESSAGE_FATALEXIT,
          INSTALLMESSAGE_INSTALLEND, INSTALLMESSAGE_TERMINATE}},
        {*s_sample,
         INSTALLMESSAGE_ACTIONSTART,
         ERROR_INSTALL_USEREXIT,
         {INSTALLMESSAGE_INITIALIZE, INSTALLMESSAGE_INSTALLSTART, INSTALLMESSAGE_INSTALLEND,
          INSTALLMESSAGE_TERMINATE}},
    };
    for (const auto& end : ends)
    {
        MessageRecorder recorder;
        // The text stays empty, so the first ACTIONSTART is cancelled in the second case. In the
        // first case the kind matches nothing and the custom action ends the install.
        recorder.cancelKind = end.cancelKind;
        // ACTIONSTART has to be in the filter, or the recorder would never see the message it is
        // to cancel. Those messages are left out again below, as their number isn't the point
        // here.
        const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(
            RecordMessages, frame | INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ACTIONSTART, &recorder);
        EXPECT_EQ(MsiInstallProductW(end.package.windowsPath.c_str(), u""), end.result);
        MsiSetExternalUIW(previous, 0, nullptr);
        std::vector<UINT> kinds;
        for (const auto& [kind, text] : recorder.seen)
            if (kind != INSTALLMESSAGE_ACTIONSTART)
                kinds.push_back(kind);
        // Compares the whole order, so a missing TERMINATE or a second FATALEXIT fails as well.
        EXPECT_EQ(kinds, end.kinds);
    }
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
}

}  // namespace

namespace
{

// Counts the warnings and returns 0, which leaves the decision to the installer.
int WINAPI CountOutOfDiskSpace(LPVOID context, UINT type, LPCWSTR)
{
    if ((type & 0xFF000000) == INSTALLMESSAGE_OUTOFDISKSPACE)
        ++*static_cast<int*>(context);
    return 0;
}

// A volume without room for the chosen features: OUTOFDISKSPACE, 1603, nothing changed.
TEST_F(MsiInstall, AnInstallThatDoesNotFitChangesNothing)
{
    winplatform::Machine& machine = winplatform::Machine::Current();
    const MachineState before = MachineState::Now();
    // Pretends that drive C has 4096 bytes free. The sample's files need about 70,000, so it can't
    // fit, and no real disk has to be filled.
    machine.SetSetting("Drive C", "FreeBytes", "4096");
    int told = 0;
    const INSTALLUI_HANDLERW previous =
        MsiSetExternalUIW(CountOutOfDiskSpace, INSTALLLOGMODE_OUTOFDISKSPACE, &told);
    const UINT result = MsiInstallProductW(s_sample->windowsPath.c_str(), u"");
    MsiSetExternalUIW(previous, 0, nullptr);
    // Cleared before the checks: a failed assertion or a later test must not meet the tiny drive,
    // and the snapshots have to match.
    machine.SetSetting("Drive C", "FreeBytes", "");
    EXPECT_EQ(result, static_cast<UINT>(ERROR_INSTALL_FAILURE));
    // One warning for the whole install, not one for each file that doesn't fit.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    ExpectSameMachine(before, MachineState::Now());
}

}  // namespace

namespace
{

std::string ProfileValue(const std::u16string& file, const char16_t* section, const char16_t* key)
{
    WCHAR value[256] = {};
    const DWORD length = GetPrivateProfileStringW(section, key, u"<none>", value, 256, file.c_str());
    return ToUtf8(std::u16string(value, length));
}

// IniFile rows: a value in a file of the product's own, a tag in a shared file's list; removal and
// rollback leave the shared file as it was.
TEST_F(MsiInstall, IniValuesAreWrittenAndTakenBack)
{
    // The sample has no IniFile table, so it is created first. Action 0 writes a line, and 3 adds
    // a tag to a comma-separated list. An empty DirProperty means the Windows folder, which is
    // where the test puts shared.ini. The two actions are added to the sequence because the sample
    // has no need of them otherwise.
    const std::vector<std::string> iniRows = {
        "CREATE TABLE `IniFile` (`IniFile` CHAR(72) NOT NULL, `FileName` CHAR(255) NOT NULL, `DirProperty` "
        "CHAR(72), `Section` CHAR(96) NOT NULL, `Key` CHAR(128) NOT NULL, `Value` CHAR(255) NOT NULL, "
        "`Action` "
        "SHORT NOT NULL, `Component_` CHAR(72) NOT NULL PRIMARY KEY `IniFile`)",
        "INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, "
        "`Component_`) VALUES ('IniHome', 'sample.ini', 'INSTALLDIR', 'Paths', 'Home', '[INSTALLDIR]', 0, "
        "'Core')",
        "INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, "
        "`Component_`) VALUES ('IniTag', 'shared.ini', '', 'Tags', 'List', 'sample', 3, 'Core')",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RemoveIniValues', "
        "'', 2700)",
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('WriteIniValues', "
        "'', 5100)",
    };
    // The same rows plus a stop at 6500, which lies after WriteIniValues at 5100. By then the INI
    // changes are due, so rollback has to take them back.
    std::vector<std::string> failingRows = iniRows;
    failingRows.push_back(
        "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('StopHere', 19, "
        "'', 'The install stops here.')");
    failingRows.push_back(
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('StopHere', '', "
        "6500)");
    const testsupport::Package package = MsiInstall::VariantOf(iniRows);
    const testsupport::Package failing = MsiInstall::VariantOf(failingRows);
    const std::u16string shared = u"C:\\Windows\\shared.ini";
    // The file and its tag exist before any install, so the product's own tag has to be added to
    // the list and later taken out without touching the other.
    WriteFile(Host(shared), "[Tags]\r\nList=other\r\n");
    const MachineState before = MachineState::Now();

    EXPECT_EQ(MsiInstallProductW(failing.windowsPath.c_str(), u""), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    ExpectSameMachine(before, MachineState::Now());

    ASSERT_EQ(MsiInstallProductW(package.windowsPath.c_str(), u""), ERROR_SUCCESS);
    EXPECT_EQ(ProfileValue(kInstallDir + u"sample.ini", u"Paths", u"Home"), ToUtf8(kInstallDir));
    // The new tag is appended behind the old one. The plain write of action 0 would have replaced
    // the list.
    EXPECT_EQ(ProfileValue(shared, u"Tags", u"List"), "other,sample");
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_EQ(ProfileValue(shared, u"Tags", u"List"), "other");
    // sample.ini isn't in the File table, yet it must go, or the install folder would remain.
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));
    ExpectSameMachine(before, MachineState::Now());
    // Made by the test and owned by no product, so no removal would delete it.
    fs::remove(Host(shared));
}

}  // namespace

namespace
{

// REINSTALL lays a feature's files down again: with REINSTALLMODE=p only the missing ones.
TEST_F(MsiInstall, ReinstallRepairsFilesThatAreNotKeyPaths)
{
    ASSERT_EQ(MsiInstallProductW(s_sample->windowsPath.c_str(), u""), ERROR_SUCCESS);
    const fs::path docs = Host(kInstallDir + u"data\\docs.txt");
    const fs::path core = Host(kInstallDir + u"core.txt");
    // Two kinds of damage: docs.txt is missing, while core.txt is there with changed content. Each
    // repair mode treats them differently.
    fs::remove(docs);
    WriteFile(core, "changed by the user");
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REINSTALL=ALL REINSTALLMODE=p"),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(docs), "docs from the external cabinet\n");
    // Mode p leaves a file alone as long as it exists, whatever it holds, so the user's change
    // survives.
    EXPECT_EQ(ReadFile(core), "changed by the user");

    // Mode a overwrites without looking at what is there. It is limited to Main here, and the
    // check on Extras shows that the unnamed feature stays installed.
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REINSTALL=Main REINSTALLMODE=amus"),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(core), ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "core.txt"));
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_LOCAL);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(kInstallDir)));
}

}  // namespace

namespace
{

// The messages a handler sees during one install, kinds and texts with the clock masked, equal the
// golden file testdata/install-messages.txt (ZT_UPDATE_GOLDEN=1 writes it anew).
TEST_F(MsiInstall, TheMessagesOfAnInstallMatchTheGoldenFile)
{
    // Everything a handler can follow here: the frame of the install, progress, action texts,
    // common data and errors. A new kind in this filter changes the golden file.
    const DWORD kinds = kProgressMessages | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_INITIALIZE |
                        INSTALLLOGMODE_TERMINATE | INSTALLLOGMODE_COMMONDATA | (1u << 26) | (1u << 27);
    MessageRecorder recorder;
    const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(RecordMessages, kinds, &recorder);
    const UINT result = MsiInstallProductW(s_sample->windowsPath.c_str(), u"");
    MsiSetExternalUIW(previous, 0, nullptr);
    ASSERT_EQ(result, ERROR_SUCCESS);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    std::string text;
    // Taken by value, since the clock is masked in the copy.
    for (auto [kind, message] : recorder.seen)
    {
        // "Action 12:34:56: ..." -> "Action hh:mm:ss: ..."
        if (message.starts_with(u"Action ") && message.size() > 15 && message[9] == u':' &&
            message[12] == u':')
            message.replace(7, 8, u"hh:mm:ss");
        // Each line starts with 0x, eight digits and a space: 11 characters and a terminator,
        // which fit into 16.
        char kindText[16];
        std::snprintf(kindText, sizeof kindText, "0x%08X ", kind);
        text += kindText + ToUtf8(message) + "\n";
    }
    const fs::path golden = fs::path(ZT_INSTALL_TESTDATA) / "install-messages.txt";
    // Writing comes before the comparison, so a run that renews the file compares it with itself
    // and passes. The change then has to be judged in the file.
    if (std::getenv("ZT_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << text;
    EXPECT_EQ(text, ReadFile(golden));
}

}  // namespace

namespace
{

// A log appended to in its own encoding: UTF-16 LE after the byte-order mark it starts with.
TEST_F(MsiInstall, AnAppendedLogKeepsItsUtf16Encoding)
{
    testsupport::TempDir folder;
    const fs::path host = folder.Path() / "setup.log";
    // The literal is cut in two because a hex escape takes in all hex digits that follow, and the
    // f of "first" is one.
    const std::u16string first =
        u"\xFEFF"
        u"first line of the caller\r\n";
    // The size is doubled because write counts bytes and each UTF-16 unit has two.
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size() * 2));
    ASSERT_EQ(
        MsiEnableLogW(INSTALLLOGMODE_INFO, testsupport::ZPath(host).c_str(), INSTALLLOGATTRIBUTES_APPEND),
        ERROR_SUCCESS);
    const UINT result = MsiInstallProductW(s_sample->windowsPath.c_str(), u"PUBLIC=shown");
    // Turned off before the file is read and before the assertion, so that no later install adds
    // to it.
    MsiEnableLogW(0, nullptr, 0);
    ASSERT_EQ(result, ERROR_SUCCESS);
    const std::string bytes = ReadFile(host);
    // An odd size would mean that single-byte text had been appended and the rest could not be
    // read as UTF-16.
    ASSERT_EQ(bytes.size() % 2, 0u);
    const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    EXPECT_TRUE(text.starts_with(first));
    // The line breaks on both sides are part of the search, so they must be UTF-16 too and the
    // line must stand alone.
    EXPECT_NE(text.find(u"\r\nCommand line: PUBLIC=shown\r\n"), std::u16string::npos);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
}

}  // namespace

namespace
{

// InstallUISequence runs before the execute sequence only at a full or reduced UI level.
TEST_F(MsiInstall, TheUISequenceRunsOnlyWhenTheUILevelAsks)
{
    // Type 51 sets the property in Source to the text in Target. The name is all capitals, which
    // makes the property public and lets it pass from the UI sequence to the execute sequence.
    // There it is written to the registry, so the test can tell afterwards whether the UI sequence
    // ran.
    const testsupport::Package package = Variant(
        {"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('FromUi', 51, "
         "'SEENBYUI', 'yes')",
         "INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('FromUi', '', 2)",
         "INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Value`, `Component_`) VALUES "
         "('RegUi', 2, 'Software\\Velmora\\Install Sample', 'Ui', 'ui:[SEENBYUI]', 'Core')"});
    const struct
    {
        INSTALLUILEVEL level;
        const char16_t* value;
    } cases[] = {
        {INSTALLUILEVEL_FULL, u"ui:yes"},
        {INSTALLUILEVEL_REDUCED, u"ui:yes"},
        {INSTALLUILEVEL_BASIC, u"ui:"},
        {INSTALLUILEVEL_NONE, u"ui:"},
    };
    for (const auto& c : cases)
    {
        // The level is a setting of the process, so the old one is put back straight after the
        // install and doesn't carry over to other tests.
        const INSTALLUILEVEL previous = MsiSetInternalUI(c.level, nullptr);
        EXPECT_EQ(MsiInstallProductW(package.windowsPath.c_str(), u""), ERROR_SUCCESS);
        MsiSetInternalUI(previous, nullptr);
        DWORD type = 0;
        std::string bytes;
        // A property that was never set is formatted as nothing, which leaves the bare "ui:".
        EXPECT_EQ(RegistryText(kSettingsKey, u"Ui", type, bytes), c.value) << c.level;
        // Removed after each level: on an installed product the next call would be a maintenance
        // run and might not write the value again.
        ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
                  ERROR_SUCCESS);
    }
}

}  // namespace

namespace
{

// Shortcuts are recorded files at their places; an advertised one leads to its component's key path.
TEST_F(MsiInstall, ShortcutsAreRecordedFilesThatGoWithTheirComponents)
{
    const MachineState before = MachineState::Now();
    // The two rows differ in their target. [#CoreTxt] is formatted to the full path of that file,
    // while the bare name Extras is a feature and makes the shortcut an advertised one. In
    // 'CORE|Core file' the part after the bar is the long name, which becomes the file's name. The
    // creating and removing actions are added because the sample has no shortcuts.
    const testsupport::Package package = Variant(
        {"INSERT INTO `Shortcut` (`Shortcut`, `Directory_`, `Name`, `Component_`, `Target`, `Arguments`, "
         "`Description`, `WkDir`) VALUES ('CoreLink', 'INSTALLDIR', 'CORE|Core file', 'Core', '[#CoreTxt]', "
         "'/open', 'Opens [ProductName]', 'INSTALLDIR')",
         "INSERT INTO `Shortcut` (`Shortcut`, `Directory_`, `Name`, `Component_`, `Target`) VALUES "
         "('DataLink', 'DATADIR', 'Data', 'Data', 'Extras')",
         "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveShortcuts', 3200)",
         "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('CreateShortcuts', 4500)"});
    ASSERT_EQ(MsiInstallProductW(package.windowsPath.c_str(), u""), ERROR_SUCCESS);
    // In this layer a shortcut is a small text file. All formatted fields show up in it: the
    // target path, the working folder and the product's name in the description.
    EXPECT_EQ(ReadFile(Host(kInstallDir + u"Core file.lnk")),
              "[Shortcut]\r\nTarget=" + ToUtf8(kInstallDir) +
                  "core.txt\r\nArguments=/open\r\nWorkingDirectory=" + ToUtf8(kInstallDir) +
                  "\r\nDescription=Opens Install Sample\r\n");
    // The target is data.bin, the key path of the Data component, although the row names only the
    // feature. Fields that the row leaves out are written empty.
    EXPECT_EQ(ReadFile(Host(kInstallDir + u"data\\Data.lnk")),
              "[Shortcut]\r\nTarget=" + ToUtf8(kInstallDir) +
                  "data\\data.bin\r\nArguments=\r\nWorkingDirectory=\r\nDescription=\r\n");
    // Removing one feature must take its shortcut and leave the one of the other component, so the
    // shortcut follows its component and not the product.
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REMOVE=Extras"),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
    EXPECT_TRUE(fs::exists(Host(kInstallDir + u"Core file.lnk")));
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(before, MachineState::Now());
}

}  // namespace

namespace
{

// A package's Error table gives templates to messages for the user only: progress records, whose
// first field is a number too, keep their own text.
TEST_F(MsiInstall, ProgressTextsNeverTakeErrorTemplates)
{
    // The numbers 0, 1 and 2 are chosen because progress records start with just these. A lookup
    // by first field alone would turn a reset into "Fatal ...".
    const testsupport::Package package =
        Variant({"INSERT INTO `Error` (`Error`, `Message`) VALUES (0, 'Fatal [1].')",
                 "INSERT INTO `Error` (`Error`, `Message`) VALUES (1, 'Error [1].')",
                 "INSERT INTO `Error` (`Error`, `Message`) VALUES (2, 'Warning [1].')"});
    MessageRecorder recorder;
    const INSTALLUI_HANDLERW previous =
        MsiSetExternalUIW(RecordMessages, INSTALLLOGMODE_PROGRESS | INSTALLLOGMODE_COMMONDATA, &recorder);
    EXPECT_EQ(MsiInstallProductW(package.windowsPath.c_str(), u""), ERROR_SUCCESS);
    MsiSetExternalUIW(previous, 0, nullptr);
    // Without a single message the loop below would check nothing and pass.
    ASSERT_FALSE(recorder.seen.empty());
    // Untouched records start with the label of their first field. A text made from one of the
    // templates would begin with Fatal, Error or Warning.
    for (const auto& [kind, text] : recorder.seen)
        EXPECT_TRUE(text.starts_with(u"1: ")) << ToUtf8(text);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
}

}  // namespace
