/*
 * Checks the costing calls of the MSI interface through their public functions: error codes,
 * folder paths, feature and component states, and disk costs. One package is built for the whole
 * suite, and the fixture opens a new session on it before each of its tests, so what one test
 * redirects or selects stays out of the next. Tests that read costed values first run the costing
 * actions in order, and one stops after CostInitialize to see the state in between. The last test
 * needs no session and looks at the module's exports.
 */
#include <gtest/gtest.h>

#include "libloaderapi.h"
#include "msi/MsiTestSupport.h"
#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

using msitest::Handle;
using testsupport::Package;
using testsupport::PackageBuilder;

namespace
{

const std::filesystem::path kTestData = ZT_COSTING_TESTDATA;

// The package is static because building it once serves the whole suite; the session is a plain
// member, since gtest creates a new fixture object for each test.
class MsiCostingApi : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_builder = new PackageBuilder;
        s_package = new Package(s_builder->FromIdt(kTestData / "package"));
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation, as the package came from the builder.
        delete s_package;
        delete s_builder;
    }

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so the tests can rely on an open
        // session.
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenPackageW(s_package->windowsPath.c_str(), m_session.out()));
    }

    // Runs the actions in the order costing needs: the tables are read at CostInitialize, and
    // folders and states are settled at CostFinalize. The assertion returns from this helper only,
    // so after a failure the calling test still goes on to its own checks.
    void Cost()
    {
        for (const char16_t* action : {u"CostInitialize", u"FileCost", u"CostFinalize", u"InstallValidate"})
        {
            ASSERT_EQ(ERROR_SUCCESS, MsiDoActionW(m_session, action));
        }
    }

    // Reads a session property of up to 511 characters; the 512 of the buffer include the
    // terminator, where the returned string ends.
    std::u16string Property(const char16_t* name)
    {
        WCHAR buffer[512];
        DWORD length = 512;
        EXPECT_EQ(ERROR_SUCCESS, MsiGetPropertyW(m_session, name, buffer, &length));
        return buffer;
    }

    static PackageBuilder* s_builder;
    static Package* s_package;
    Handle m_session;
};

PackageBuilder* MsiCostingApi::s_builder = nullptr;
Package* MsiCostingApi::s_package = nullptr;

// No costing action has run in this session. The directory and the feature named here exist in the
// package, and the calls still fail, each with its own code.
TEST_F(MsiCostingApi, BeforeCostingTheCallsFailAsWindows)
{
    WCHAR buffer[64];
    DWORD length = 64;
    EXPECT_EQ(static_cast<UINT>(ERROR_DIRECTORY),
              MsiGetTargetPathW(m_session, u"INSTALLDIR", buffer, &length));
    DWORD mask = 0;
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE_STATE),
              MsiGetFeatureValidStatesW(m_session, u"Main", &mask));
    // The failed call leaves an error record behind, whose first field holds the error number. It
    // is fetched at once, before another call can replace it.
    Handle record(MsiGetLastErrorRecord());
    ASSERT_TRUE(record);
    EXPECT_EQ(2731, MsiRecordGetInteger(record, 1));
    INSTALLSTATE installed, action;
    // Main is a real feature, yet before costing it is reported as unknown.
    EXPECT_EQ(static_cast<UINT>(ERROR_UNKNOWN_FEATURE),
              MsiGetFeatureStateW(m_session, u"Main", &installed, &action));

    // Bad handles and arguments.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE), MsiGetTargetPathW(0, u"INSTALLDIR", buffer, &length));
    // 12345 is a number this test never received as a handle.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE), MsiSetInstallLevel(12345, 1));
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER),
              MsiGetTargetPathW(m_session, nullptr, buffer, &length));
    // One null output is enough for a refusal, even though the other pointer is valid.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER),
              MsiGetFeatureStateW(m_session, u"Main", nullptr, &action));
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER),
              MsiGetFeatureValidStatesW(m_session, u"Main", nullptr));
    // The null that matters here is the pointer to the drive buffer's length. A null component
    // name by itself is allowed and asks for the total, as the cost test below does.
    INT cost = 0, temporary = 0;
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER),
              MsiEnumComponentCostsW(m_session, nullptr, 0, INSTALLSTATE_UNKNOWN, buffer, nullptr, &cost,
                                     &temporary));
}

// Covers the two-call pattern for strings, then how a redirect moves a child folder, and last that
// source folders keep to their own names.
TEST_F(MsiCostingApi, TargetPathsThroughTheBufferProtocol)
{
    Cost();
    const std::u16string expected = Property(u"ProgramFilesFolder") + u"My App\\";
    WCHAR empty[1] = {u'x'};
    // A length of 0 asks for the size: the call returns ERROR_MORE_DATA and sets the length in
    // characters without the terminator.
    DWORD length = 0;
    EXPECT_EQ(static_cast<UINT>(ERROR_MORE_DATA),
              MsiGetTargetPathW(m_session, u"INSTALLDIR", empty, &length));
    EXPECT_EQ(expected.size(), length);
    std::u16string path(length + 1, u'\0');
    // On input the length counts the terminator, on output it does not. For a path of 10
    // characters the string holds 11, the call is given 11 and hands back 10, and the resize then
    // cuts the terminator off.
    ++length;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetTargetPathW(m_session, u"INSTALLDIR", path.data(), &length));
    path.resize(length);
    EXPECT_EQ(expected, path);
    // Costing also writes the resolved folder into the property named like the directory.
    EXPECT_EQ(expected, Property(u"INSTALLDIR"));

    WCHAR buffer[260];
    length = 260;
    EXPECT_EQ(static_cast<UINT>(ERROR_DIRECTORY),
              MsiGetTargetPathW(m_session, u"NOSUCHDIR", buffer, &length));
    // The path is given without a trailing backslash. It is stored as D:\Apps\, and BINDIR, which
    // has no path of its own, becomes that plus bin\.
    ASSERT_EQ(ERROR_SUCCESS, MsiSetTargetPathW(m_session, u"INSTALLDIR", u"D:\\Apps"));
    // The length is both input and output, so the full capacity is set again before the next call.
    length = 260;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetTargetPathW(m_session, u"BINDIR", buffer, &length));
    EXPECT_EQ(u"D:\\Apps\\bin\\", std::u16string(buffer));
    EXPECT_EQ(static_cast<UINT>(ERROR_DIRECTORY), MsiSetTargetPathW(m_session, u"NOSUCHDIR", u"D:\\x"));

    length = 260;
    // The redirect above moved targets only. The source path is built from the source names below
    // SourceDir, so it still contains My App and not D:\Apps.
    ASSERT_EQ(ERROR_SUCCESS, MsiGetSourcePathW(m_session, u"DOCDIR", buffer, &length));
    EXPECT_EQ(Property(u"SourceDir") + u"My App\\srcdocs\\", std::u16string(buffer));
}

TEST_F(MsiCostingApi, StatesLevelsAndValidStates)
{
    Cost();
    INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
    // The product is not installed, so the present state is absent, while the action shows what an
    // installation would do now.
    ASSERT_EQ(ERROR_SUCCESS, MsiGetFeatureStateW(m_session, u"Docs", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_ABSENT, installed);
    EXPECT_EQ(INSTALLSTATE_SOURCE, action);
    DWORD mask = 0;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetFeatureValidStatesW(m_session, u"Locked", &mask));
    // Bit n of the mask stands for install state n: 2 is 1 << 1 (advertised), 8 is 1 << 3 (local)
    // and 32 is 1 << 5 (default). The bit for absent, 1 << 2, is not set, so this feature cannot
    // be deselected.
    EXPECT_EQ(2u | 8u | 32u, mask);

    // Setting the level updates INSTALLLEVEL and works out the actions again, after which
    // ExtraComp is to be installed locally.
    ASSERT_EQ(ERROR_SUCCESS, MsiSetInstallLevel(m_session, 3));
    EXPECT_EQ(u"3", Property(u"INSTALLLEVEL"));
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(m_session, u"ExtraComp", &installed, &action));
    // In the condition below, & reads a feature's action, $ a component's action, and 3 is
    // INSTALLSTATE_LOCAL.
    EXPECT_EQ(INSTALLSTATE_LOCAL, action);
    // Conditions see the new states.
    EXPECT_EQ(MSICONDITION_TRUE, MsiEvaluateConditionW(m_session, u"&Extras = 3 AND $ExtraComp = 3"));

    ASSERT_EQ(ERROR_SUCCESS, MsiSetFeatureStateW(m_session, u"Extras", INSTALLSTATE_ABSENT));
    ASSERT_EQ(ERROR_SUCCESS, MsiGetFeatureStateW(m_session, u"Extras", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_ABSENT, action);
    EXPECT_EQ(static_cast<UINT>(ERROR_UNKNOWN_COMPONENT),
              MsiSetComponentStateW(m_session, u"NoSuch", INSTALLSTATE_LOCAL));
    // A component's action can be set directly, without going through its feature.
    ASSERT_EQ(ERROR_SUCCESS, MsiSetComponentStateW(m_session, u"DocComp", INSTALLSTATE_LOCAL));
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(m_session, u"DocComp", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_LOCAL, action);
    // A source-only component stays on the source whatever is asked.
    ASSERT_EQ(ERROR_SUCCESS, MsiSetComponentStateW(m_session, u"SrcComp", INSTALLSTATE_LOCAL));
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(m_session, u"SrcComp", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_SOURCE, action);
}

TEST_F(MsiCostingApi, ComponentCostsAsTheDiskSpaceCheckReadsThem)
{
    // Set before costing, because CostFinalize takes over folders from properties. It sends part
    // of CoreComp's cost to a second drive.
    ASSERT_EQ(ERROR_SUCCESS, MsiSetPropertyW(m_session, u"DATADIR", u"D:\\Data"));
    Cost();
    // The caller's loop: a small drive buffer, doubled on 234, until 259.
    std::vector<std::pair<std::u16string, int>> seen;
    // Starting at 1 forces the retry. "C:" needs 3 characters with its terminator, so sizes 1 and
    // 2 both give ERROR_MORE_DATA with length 2, and size 4 succeeds. The index moves on only
    // after a success, so no drive is skipped, and the grown size is kept for the next drive.
    DWORD size = 1;
    for (DWORD index = 0;;)
    {
        std::u16string drive(size, u'\0');
        DWORD length = size;
        // The temporary cost starts at -1 so that the later check for 0 proves the call wrote it.
        INT cost = 0, temporary = -1;
        const UINT result = MsiEnumComponentCostsW(m_session, u"CoreComp", index, INSTALLSTATE_LOCAL,
                                                   drive.data(), &length, &cost, &temporary);
        if (result == ERROR_MORE_DATA)
        {
            EXPECT_EQ(2u, length);
            size *= 2;
            continue;
        }
        if (result == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        ASSERT_EQ(ERROR_SUCCESS, result);
        EXPECT_EQ(0, temporary);
        // c_str() ends at the terminator; the whole string would carry extra zero characters and
        // not equal "C:".
        seen.emplace_back(drive.c_str(), cost);
        ++index;
    }
    // Costs are in units of 512 bytes: 24 is 12288 bytes on C:, and 20 is 10240 bytes on D:.
    EXPECT_EQ((std::vector<std::pair<std::u16string, int>>{{u"C:", 24}, {u"D:", 20}}), seen);

    WCHAR drive[16];
    DWORD length = 16;
    INT cost = 0, temporary = 0;
    // A null component asks for the cost of the whole installation, and index 0 is the first drive
    // in that list.
    EXPECT_EQ(ERROR_SUCCESS, MsiEnumComponentCostsW(m_session, nullptr, 0, INSTALLSTATE_UNKNOWN, drive,
                                                    &length, &cost, &temporary));
    EXPECT_EQ(48, cost);
    length = 16;
    EXPECT_EQ(static_cast<UINT>(ERROR_UNKNOWN_COMPONENT),
              MsiEnumComponentCostsW(m_session, u"NoSuch", 0, INSTALLSTATE_LOCAL, drive, &length, &cost,
                                     &temporary));

    // A feature's cost is one number summed over the drives, here for Main without its children:
    // 60 units are 30720 bytes.
    EXPECT_EQ(ERROR_SUCCESS,
              MsiGetFeatureCostW(m_session, u"Main", MSICOSTTREE_SELFONLY, INSTALLSTATE_LOCAL, &cost));
    EXPECT_EQ(60, cost);
}

TEST_F(MsiCostingApi, SetTargetPathStoresTheFolderAsWindowsDoes)
{
    Cost();
    // Each pair is a given path and its stored form. The rows cover blanks after the last name,
    // blanks around a name with the inner one kept, doubled separators, and blanks around a UNC
    // share.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"C:\\one\\two  ", u"C:\\one\\two\\"},
        {u"C:\\ Program Files \\ ", u"C:\\Program Files\\"},
        {u"C:\\one\\\\two\\\\", u"C:\\one\\two\\"},
        {u"\\\\server\\ share \\dir", u"\\\\server\\share\\dir\\"},
    };
    for (const auto& [given, stored] : cases)
    {
        ASSERT_EQ(ERROR_SUCCESS, MsiSetTargetPathW(m_session, u"INSTALLDIR", given));
        WCHAR buffer[260];
        DWORD length = 260;
        ASSERT_EQ(ERROR_SUCCESS, MsiGetTargetPathW(m_session, u"INSTALLDIR", buffer, &length));
        EXPECT_EQ(std::u16string(stored), std::u16string(buffer));
        length = 260;
        // BINDIR is read too, because a child's path is appended to the stored parent and would
        // show a missing or doubled separator.
        ASSERT_EQ(ERROR_SUCCESS, MsiGetTargetPathW(m_session, u"BINDIR", buffer, &length));
        EXPECT_EQ(std::u16string(stored) + u"bin\\", std::u16string(buffer));
    }
}

TEST_F(MsiCostingApi, InstalledStatesAreUnknownUntilCostFinalize)
{
    ASSERT_EQ(ERROR_SUCCESS, MsiDoActionW(m_session, u"CostInitialize"));
    // Both start as absent, so reading unknown proves that the call wrote them. That the calls
    // succeed shows that the names are known from CostInitialize on.
    INSTALLSTATE installed = INSTALLSTATE_ABSENT, action = INSTALLSTATE_ABSENT;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetFeatureStateW(m_session, u"Main", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, installed);
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, action);
    installed = action = INSTALLSTATE_ABSENT;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(m_session, u"CoreComp", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, installed);
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, action);
    // FileCost is left out here: the states do not depend on it.
    ASSERT_EQ(ERROR_SUCCESS, MsiDoActionW(m_session, u"CostFinalize"));
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(m_session, u"CoreComp", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_ABSENT, installed);
    EXPECT_EQ(INSTALLSTATE_LOCAL, action);
}

TEST_F(MsiCostingApi, SourceComponentFormatsAsItsSourceFolder)
{
    Cost();
    Handle record(MsiCreateRecord(1));
    // Field 0 is the template. [$Component] gives the component's folder: the source folder for
    // SrcComp, which runs from the source, and the target folder for CoreComp, which is installed
    // locally.
    MsiRecordSetStringW(record, 0, u"[$SrcComp]|[$CoreComp]");
    WCHAR buffer[520];
    DWORD length = 520;
    ASSERT_EQ(ERROR_SUCCESS, MsiFormatRecordW(m_session, record, buffer, &length));
    EXPECT_EQ(Property(u"SourceDir") + u"My App\\|" + Property(u"ProgramFilesFolder") + u"My App\\bin\\",
              std::u16string(buffer));
}

TEST_F(MsiCostingApi, CompressedFilesAndMissingIdsAsWindowsReadsThem)
{
    // SrcComp (source only) gets a file from a cabinet; a component without an id joins Main.
    const Package changed = s_builder->WithQueries(
        *s_package,
        {"UPDATE `File` SET `Attributes` = 16384 WHERE `File` = 'src'",
         "INSERT INTO `Component` (`Component`, `Directory_`, `Attributes`) VALUES "
         "('NoIdComp', 'INSTALLDIR', 0)",
         "INSERT INTO `FeatureComponents` (`Feature_`, `Component_`) VALUES ('Main', 'NoIdComp')"});
    // The changed package needs a session of its own, because the fixture's session belongs to the
    // shared one.
    Handle session;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenPackageW(changed.windowsPath.c_str(), session.out()));
    // InstallValidate is not needed here: the states are settled once CostFinalize has run.
    for (const char16_t* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
    {
        ASSERT_EQ(ERROR_SUCCESS, MsiDoActionW(session, action));
    }
    INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(session, u"SrcComp", &installed, &action));
    // A file in a cabinet cannot be run from the source, so the component turns local although it
    // is marked source-only.
    EXPECT_EQ(INSTALLSTATE_LOCAL, action);
    ASSERT_EQ(ERROR_SUCCESS, MsiGetFeatureStateW(session, u"SrcOnly", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_LOCAL, action);
    // Asking for the source at the feature does not change that: the component stays local.
    ASSERT_EQ(ERROR_SUCCESS, MsiSetFeatureStateW(session, u"SrcOnly", INSTALLSTATE_SOURCE));
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(session, u"SrcComp", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_LOCAL, action);

    // Without an id there is nothing to look the component up by, so its installed state is
    // unknown, while CoreComp is known to be absent.
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(session, u"NoIdComp", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, installed);
    ASSERT_EQ(ERROR_SUCCESS, MsiGetComponentStateW(session, u"CoreComp", &installed, &action));
    EXPECT_EQ(INSTALLSTATE_ABSENT, installed);
}

TEST(MsiCostingModule, ExportsByNameAndOrdinal)
{
    const HMODULE msi = LoadLibraryW(u"msi.dll");
    ASSERT_NE(nullptr, msi);
    // Programs can import these functions by number, so each ordinal has to stay with its name.
    const std::pair<const char*, WORD> exports[] = {
        {"MsiGetComponentStateW", 51},     {"MsiGetFeatureCostW", 54},   {"MsiGetFeatureStateW", 58},
        {"MsiGetFeatureValidStatesW", 62}, {"MsiGetSourcePathW", 76},    {"MsiGetTargetPathW", 80},
        {"MsiSetComponentStateW", 135},    {"MsiSetFeatureStateW", 139}, {"MsiSetInstallLevel", 140},
        {"MsiSetTargetPathW", 147},
    };
    for (const auto& [name, ordinal] : exports)
    {
        const FARPROC byName = GetProcAddress(msi, name);
        EXPECT_NE(nullptr, byName) << name;
        // GetProcAddress takes a pointer value below 65536 as an ordinal. Both lookups must give
        // the same address, so a function exported under a wrong number is caught.
        EXPECT_EQ(byName, GetProcAddress(msi, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))))
            << name;
    }
    EXPECT_NE(nullptr, GetProcAddress(msi, "MsiEnumComponentCostsW"));
}

}  // namespace
