// Opening sessions, properties and the active database.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/Machine.h"
#include "msi/MsiTestSupport.h"
#include "msi/ProductStore.h"
#include "msi/session/SessionTestSupport.h"
#include "msidefs.h"
#include "processenv.h"
#include "winreg.h"

using msitest::Handle;
using sessiontest::MsiSession;
using sessiontest::Property;

// Two kinds of property meet here: the package's own, returned as stored, and the values that
// opening a session adds, such as versions and folders. The folder values end in a backslash, so a
// file name can be appended directly.
TEST_F(MsiSession, OpensPackageWithItsPropertiesAndTheStandardOnes)
{
    Handle session;
    ASSERT_EQ(MsiOpenPackageW(Sample().windowsPath.c_str(), session.out()), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"ProductCode"), u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0001}");
    EXPECT_EQ(Property(session, u"SAMPLEPROP"), u"sample value");
    EXPECT_EQ(Property(session, u"NESTED"), u"[SAMPLEPROP]");  // the table's text, not formatted
    EXPECT_EQ(Property(session, u"samplEPROP"), u"");          // names are case-sensitive
    EXPECT_EQ(Property(session, u"VersionNT"), u"1000");
    EXPECT_EQ(Property(session, u"VersionNT64"), u"1000");
    EXPECT_EQ(Property(session, u"WindowsBuild"), u"19045");
    EXPECT_EQ(Property(session, u"Privileged"), u"1");
    // On the 64-bit machine the plain folder names lead to the 32-bit places, and the name with 64
    // in it leads to the native one. ThirtyTwoBitMachineRefusesSixtyFourBitPackages expects the
    // other set of values.
    EXPECT_EQ(Property(session, u"ProgramFilesFolder"), u"C:\\Program Files (x86)\\");
    EXPECT_EQ(Property(session, u"ProgramFiles64Folder"), u"C:\\Program Files\\");
    EXPECT_EQ(Property(session, u"SystemFolder"), u"C:\\Windows\\SysWOW64\\");
    EXPECT_EQ(Property(session, u"WindowsFolder"), u"C:\\Windows\\");
    EXPECT_EQ(Property(session, u"ROOTDRIVE"), u"C:\\");
    EXPECT_EQ(Property(session, u"OriginalDatabase"), Sample().windowsPath);
    const std::u16string& path = Sample().windowsPath;
    // The + 1 keeps the last backslash: for C:\x\a.msi rfind gives 4, and the first 5 characters
    // are C:\x\.
    EXPECT_EQ(Property(session, u"SourceDir"), path.substr(0, path.rfind(u'\\') + 1));
    EXPECT_FALSE(Property(session, u"TempFolder").empty());
}

TEST_F(MsiSession, OpensSessionOnAnOpenDatabaseHandle)
{
    Handle database;
    ASSERT_EQ(MsiOpenDatabaseW(Sample().windowsPath.c_str(), MSIDBOPEN_READONLY, database.out()),
              ERROR_SUCCESS);
    // A # and the handle's value in decimal take the place of a path, so handle 12 is passed as
    // #12.
    const std::u16string text = u"#" + sessiontest::Decimal(database);
    Handle session;
    ASSERT_EQ(MsiOpenPackageW(text.c_str(), session.out()), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"SAMPLEPROP"), u"sample value");

    // Each call hands out a new handle on the same database, usable after the session is gone.
    Handle first(MsiGetActiveDatabase(session));
    Handle second(MsiGetActiveDatabase(session));
    ASSERT_NE(static_cast<MSIHANDLE>(first), 0u);
    EXPECT_NE(static_cast<MSIHANDLE>(first), static_cast<MSIHANDLE>(second));
    // Only the session is closed here. Its stored value is zeroed next, so that the closed number
    // is not used again through this variable.
    MsiCloseHandle(session);
    *session.out() = 0;
    // Reading through the first handle now proves that the database stays open without the session
    // that handed it out.
    EXPECT_EQ(msitest::Rows(first, u"SELECT `Value` FROM `Property` WHERE `Property` = 'SAMPLEPROP'"),
              std::vector<std::string>{"sample value"});
}

TEST_F(MsiSession, SessionOnAHandleKnowsThePackagesFullPathAndSource)
{
    // The caller opened the database by a name relative to its current folder.
    const std::u16string& path = Sample().windowsPath;
    // The folder keeps its trailing backslash, so cutting folder.size() characters off the path
    // below leaves the bare file name.
    const std::u16string folder = path.substr(0, path.rfind(u'\\') + 1);
    WCHAR previous[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    Handle database;
    // The result is only stored here and asserted after the old folder is back. The current folder
    // belongs to the whole process, and a failing ASSERT would leave the test with it still
    // changed.
    const UINT opened =
        MsiOpenDatabaseW(path.substr(folder.size()).c_str(), MSIDBOPEN_READONLY, database.out());
    SetCurrentDirectoryW(previous);
    ASSERT_EQ(opened, ERROR_SUCCESS);
    Handle session;
    // The current folder is the old one again by now, so the relative name no longer leads to the
    // package. The full path expected below has to come from the time the database was opened.
    ASSERT_EQ(MsiOpenPackageW((u"#" + sessiontest::Decimal(database)).c_str(), session.out()), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"DATABASE"), path);
    EXPECT_EQ(Property(session, u"OriginalDatabase"), path);

    // Source paths cannot be asked before CostInitialize has run;
    // SourceDirIsAskedByItsNameAfterCostInitialize checks the refusal.
    ASSERT_EQ(MsiDoActionW(session, u"CostInitialize"), ERROR_SUCCESS);
    WCHAR buffer[MAX_PATH] = {};
    // The length goes in as the buffer's size in characters and comes back as the length of the
    // text, so it is set again before each further call.
    DWORD length = MAX_PATH;
    ASSERT_EQ(MsiGetSourcePathW(session, u"SourceDir", buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), folder);
    length = MAX_PATH;
    // Folder names are case-sensitive as well: at this stage SourceDir is known and SOURCEDIR is
    // not.
    EXPECT_EQ(MsiGetSourcePathW(session, u"SOURCEDIR", buffer, &length), static_cast<UINT>(ERROR_DIRECTORY));
    // After ResolveSource both spellings exist as properties and hold the same folder.
    ASSERT_EQ(MsiDoActionW(session, u"ResolveSource"), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"SourceDir"), folder);
    EXPECT_EQ(Property(session, u"SOURCEDIR"), folder);
    // FileCost and CostFinalize complete the costing sequence before the package's own folders,
    // TARGETDIR and INSTALLDIR, are asked for.
    ASSERT_EQ(MsiDoActionW(session, u"FileCost"), ERROR_SUCCESS);
    ASSERT_EQ(MsiDoActionW(session, u"CostFinalize"), ERROR_SUCCESS);
    length = MAX_PATH;
    // The source of TARGETDIR is the folder of the package itself, and INSTALLDIR lies in Sample
    // below it.
    ASSERT_EQ(MsiGetSourcePathW(session, u"TARGETDIR", buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), folder);
    length = MAX_PATH;
    ASSERT_EQ(MsiGetSourcePathW(session, u"INSTALLDIR", buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), folder + u"Sample\\");
}

// The same question is put twice, before and after CostInitialize, to show that the action alone
// turns ERROR_DIRECTORY into an answer.
TEST_F(MsiSession, SourceDirIsAskedByItsNameAfterCostInitialize)
{
    Handle session(OpenSample());
    const std::u16string& path = Sample().windowsPath;
    WCHAR buffer[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    EXPECT_EQ(MsiGetSourcePathW(session, u"SourceDir", buffer, &length), static_cast<UINT>(ERROR_DIRECTORY));
    ASSERT_EQ(MsiDoActionW(session, u"CostInitialize"), ERROR_SUCCESS);
    // The failed call had access to the length, so it is set back to the full buffer size before
    // the second try.
    length = MAX_PATH;
    ASSERT_EQ(MsiGetSourcePathW(session, u"SourceDir", buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), path.substr(0, path.rfind(u'\\') + 1));
}

// One database goes through three stages: no summary, a revision number alone, then a page count
// as well. Only the last one opens as a package.
TEST_F(MsiSession, OnlyADatabaseWithRevisionAndPageCountIsAPackage)
{
    // A database made through the API has no summary until one is written.
    const std::u16string plain = testsupport::ZPath(Builder().Folder() / "plain.msi");
    {
        // The inner scope ends this handle before the file is opened by its path below.
        Handle database;
        ASSERT_EQ(MsiOpenDatabaseW(plain.c_str(), MSIDBOPEN_CREATE, database.out()), ERROR_SUCCESS);
        ASSERT_EQ(MsiDatabaseCommit(database), ERROR_SUCCESS);
    }
    // A plain handle that starts at 0 is shared by the three refused opens, so that one check at
    // the end shows that none of them stored anything in it.
    MSIHANDLE session = 0;
    EXPECT_EQ(MsiOpenPackageW(plain.c_str(), &session), static_cast<UINT>(ERROR_INSTALL_PACKAGE_INVALID));
    Handle database;
    // The summary is changed through this handle, so the database is opened for writing this time.
    ASSERT_EQ(MsiOpenDatabaseW(plain.c_str(), MSIDBOPEN_TRANSACT, database.out()), ERROR_SUCCESS);
    EXPECT_EQ(MsiOpenPackageW((u"#" + sessiontest::Decimal(database)).c_str(), &session),
              static_cast<UINT>(ERROR_INSTALL_PACKAGE_INVALID));
    {
        Handle summary;
        // The 2 is the number of property changes this summary handle may take; with 0 it would be
        // read-only.
        ASSERT_EQ(MsiGetSummaryInformationW(database, nullptr, 2, summary.out()), ERROR_SUCCESS);
        ASSERT_EQ(MsiSummaryInfoSetPropertyW(summary, PID_REVNUMBER, VT_LPSTR, 0, nullptr,
                                             u"{00000000-0000-0000-0000-000000000001}"),
                  ERROR_SUCCESS);
        // Persist puts the changed summary into the open database. No commit follows, as the
        // session is opened on this same handle and not on the file.
        ASSERT_EQ(MsiSummaryInfoPersist(summary), ERROR_SUCCESS);
    }
    EXPECT_EQ(MsiOpenPackageW((u"#" + sessiontest::Decimal(database)).c_str(), &session),
              static_cast<UINT>(ERROR_INSTALL_PACKAGE_INVALID));  // still no page count
    {
        Handle summary;
        ASSERT_EQ(MsiGetSummaryInformationW(database, nullptr, 1, summary.out()), ERROR_SUCCESS);
        ASSERT_EQ(MsiSummaryInfoSetPropertyW(summary, PID_PAGECOUNT, VT_I4, 200, nullptr, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(MsiSummaryInfoPersist(summary), ERROR_SUCCESS);
    }
    Handle package;
    // Both values are present now, so the same call that failed twice on this handle succeeds.
    EXPECT_EQ(MsiOpenPackageW((u"#" + sessiontest::Decimal(database)).c_str(), package.out()), ERROR_SUCCESS);
    EXPECT_EQ(session, 0u);

    // No path at all is an empty session.
    Handle empty;
    ASSERT_EQ(MsiOpenPackageW(u"", empty.out()), ERROR_SUCCESS);
    EXPECT_EQ(Property(empty, u"DATABASE"), u"");
    EXPECT_EQ(Property(empty, u"ProductCode"), u"");
    // Standard properties do not depend on a package: the empty session has ROOTDRIVE although it
    // has no ProductCode.
    EXPECT_EQ(Property(empty, u"ROOTDRIVE"), u"C:\\");
}

TEST_F(MsiSession, UserAndCompanyComeFromTheRegisteredOwner)
{
    HKEY key = nullptr;
    // KEY_WOW64_64KEY selects the 64-bit view of the registry, whatever the bitness of the calling
    // program.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    const auto setText = [key](const char16_t* name, const std::u16string& value)
    {
        // The registry wants the size in bytes with the terminator: "Ana Owner" has 9 characters,
        // so (9 + 1) * 2 = 20 bytes.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    };
    ASSERT_EQ(setText(u"RegisteredOwner", u"Ana Owner"), ERROR_SUCCESS);
    ASSERT_EQ(setText(u"RegisteredOrganization", u"Owner Works"), ERROR_SUCCESS);
    RegCloseKey(key);
    // The session is opened after both values are written, so they are in place whenever it reads
    // them.
    Handle session(OpenSample());
    EXPECT_EQ(Property(session, u"USERNAME"), u"Ana Owner");
    EXPECT_EQ(Property(session, u"COMPANYNAME"), u"Owner Works");
}

// Each kind of bad input has its own error, and none of the calls may touch the output handle,
// which the last line checks.
TEST_F(MsiSession, OpenFailures)
{
    MSIHANDLE session = 0;
    const std::u16string missing = testsupport::ZPath(Builder().Folder() / "missing.msi");
    EXPECT_EQ(MsiOpenPackageW(missing.c_str(), &session), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
    const std::u16string notAPackage =
        testsupport::ZPath(std::filesystem::path(ZT_SESSION_TESTDATA) / "files/core.txt");
    // This file exists but is plain text, so the answer is an invalid package and not a missing
    // file.
    EXPECT_EQ(MsiOpenPackageW(notAPackage.c_str(), &session),
              static_cast<UINT>(ERROR_INSTALL_PACKAGE_INVALID));
    // Text that starts with # is taken as a handle and not as a file name. An unknown number and a
    // malformed one both give ERROR_INVALID_HANDLE.
    EXPECT_EQ(MsiOpenPackageW(u"#999999", &session), static_cast<UINT>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(MsiOpenPackageW(u"#12x", &session), static_cast<UINT>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(MsiOpenPackageW(nullptr, &session), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    // The option value 2 is refused with ERROR_INVALID_PARAMETER, although the path beside it is
    // good.
    EXPECT_EQ(MsiOpenPackageExW(Sample().windowsPath.c_str(), 2, &session),
              static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(session, 0u);
}

TEST_F(MsiSession, PropertyBufferProtocolAndErrors)
{
    Handle session(OpenSample());
    ASSERT_EQ(MsiSetPropertyW(session, u"NUMBER", u"-5"), ERROR_SUCCESS);

    // The caller's two-step read: an empty buffer of length 0 answers 234 and the length.
    WCHAR empty[1] = {u'x'};
    DWORD length = 0;
    EXPECT_EQ(MsiGetPropertyW(session, u"NUMBER", empty, &length), static_cast<UINT>(ERROR_MORE_DATA));
    // The length counts the characters without the terminator: "-5" gives 2, so a caller needs a
    // buffer of 3.
    EXPECT_EQ(length, 2u);
    // Two characters of room hold one character of text and the terminator, so "-5" is cut to "-"
    // and the call still answers ERROR_MORE_DATA.
    WCHAR small[2] = {};
    length = 2;
    EXPECT_EQ(MsiGetPropertyW(session, u"NUMBER", small, &length), static_cast<UINT>(ERROR_MORE_DATA));
    EXPECT_EQ(std::u16string(small), u"-");
    length = 0;
    // Without a buffer the call is a pure question for the length and succeeds, unlike the call
    // with a buffer of size 0 above.
    EXPECT_EQ(MsiGetPropertyW(session, u"NUMBER", nullptr, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 2u);
    length = 0;
    // Even an empty value needs room for its terminator, so a buffer of size 0 is too small
    // although the length reported is 0.
    EXPECT_EQ(MsiGetPropertyW(session, u"UNSET", empty, &length), static_cast<UINT>(ERROR_MORE_DATA));
    EXPECT_EQ(length, 0u);

    // An empty value removes the property; an empty name is refused.
    EXPECT_EQ(MsiSetPropertyW(session, u"NUMBER", u""), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"NUMBER"), u"");
    EXPECT_EQ(MsiSetPropertyW(session, u"", u"x"), static_cast<UINT>(ERROR_FUNCTION_FAILED));
    EXPECT_EQ(MsiSetPropertyW(session, nullptr, u"x"), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MsiGetPropertyW(session, u"X", empty, nullptr), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MsiSetPropertyW(session, u"", nullptr), ERROR_SUCCESS);  // nothing to remove

    // Arguments are checked in Windows' order: before the handle, the folder before the buffer.
    EXPECT_EQ(MsiGetPropertyW(0, nullptr, nullptr, nullptr), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    // The handle is bad too, but the missing action name is reported first.
    EXPECT_EQ(MsiDoActionW(static_cast<MSIHANDLE>(-1), nullptr), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    // Target paths are asked for below, so the three costing actions run first and in this order.
    ASSERT_EQ(MsiDoActionW(session, u"CostInitialize"), ERROR_SUCCESS);
    ASSERT_EQ(MsiDoActionW(session, u"FileCost"), ERROR_SUCCESS);
    ASSERT_EQ(MsiDoActionW(session, u"CostFinalize"), ERROR_SUCCESS);
    WCHAR path[MAX_PATH] = {};
    // Both calls lack the length pointer. The unknown folder is reported before that is noticed,
    // and only the known folder gets as far as the parameter error.
    EXPECT_EQ(MsiGetTargetPathW(session, u"unknown", path, nullptr), static_cast<UINT>(ERROR_DIRECTORY));
    EXPECT_EQ(MsiGetTargetPathW(session, u"TARGETDIR", path, nullptr),
              static_cast<UINT>(ERROR_INVALID_PARAMETER));

    // A database handle is not a session.
    Handle database(MsiGetActiveDatabase(session));
    // The handle is open and valid, only of the wrong type, so these calls check the type and not
    // just whether the handle exists.
    EXPECT_EQ(MsiSetPropertyW(database, u"A", u"1"), static_cast<UINT>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(MsiGetPropertyW(database, u"A", empty, &length), static_cast<UINT>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(MsiGetActiveDatabase(database), 0u);
}

TEST_F(MsiSession, MegabytePropertyRoundTrips)
{
    Handle session(OpenSample());
    // 1 << 20 is 1,048,576 characters, far beyond any fixed buffer a property might pass through
    // on its way.
    const std::u16string big(1 << 20, u'a');
    ASSERT_EQ(MsiSetPropertyW(session, u"BIG", big.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"BIG"), big);
    // The operator >< means "contains". The long value contains "aaa" and is not equal to "a", so
    // both halves hold.
    EXPECT_EQ(MsiEvaluateConditionW(session, u"BIG >< \"aaa\" AND NOT BIG = \"a\""), MSICONDITION_TRUE);
    Handle record(MsiCreateRecord(0));
    // Field 0 of a record is the format text, so a record with no further fields is enough here.
    MsiRecordSetStringW(record, 0, u"[BIG][BIG]");
    DWORD length = 0;
    WCHAR empty[1] = {};
    EXPECT_EQ(MsiFormatRecordW(session, record, empty, &length), static_cast<UINT>(ERROR_MORE_DATA));
    // The value appears twice in the text, so the length is 2 * 1,048,576 = 2,097,152 characters,
    // without the terminator.
    EXPECT_EQ(length, 2u << 20);
}

TEST_F(MsiSession, InstalledProductIsSeenUnlessMachineStateIsIgnored)
{
    winplatform::msi::SeededProduct product;
    // This is the sample package's own product code; the session finds the installed product by
    // it.
    product.productCode = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0001}";
    product.productName = u"Session Sample";
    product.versionString = u"2.5.0";
    ASSERT_EQ(winplatform::msi::SeedProduct(product), ERROR_SUCCESS);
    Handle session(OpenSample());
    EXPECT_EQ(Property(session, u"Installed"), u"1");
    EXPECT_EQ(Property(session, u"ProductState"), u"5");
    Handle ignoring;
    // The same package is opened while the product is still installed, so the flag alone accounts
    // for the two empty properties.
    ASSERT_EQ(MsiOpenPackageExW(Sample().windowsPath.c_str(), MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE,
                                ignoring.out()),
              ERROR_SUCCESS);
    EXPECT_EQ(Property(ignoring, u"Installed"), u"");
    EXPECT_EQ(Property(ignoring, u"ProductState"), u"");
}

TEST_F(MsiSession, ThirtyTwoBitMachineRefusesSixtyFourBitPackages)
{
    // The platform is changed in a separate package made from the sample, because the sample
    // itself must still open on the 32-bit machine below.
    const testsupport::Package x64 = Builder().WithQueries(Sample(), {});
    {
        Handle database;
        ASSERT_EQ(MsiOpenDatabaseW(x64.windowsPath.c_str(), MSIDBOPEN_TRANSACT, database.out()),
                  ERROR_SUCCESS);
        Handle summary;
        ASSERT_EQ(MsiGetSummaryInformationW(database, nullptr, 1, summary.out()), ERROR_SUCCESS);
        // The template holds the platform before the semicolon and the language after it.
        ASSERT_EQ(MsiSummaryInfoSetPropertyW(summary, PID_TEMPLATE, VT_LPSTR, 0, nullptr, u"x64;1033"),
                  ERROR_SUCCESS);
        // Persist must come before the commit: it puts the summary into the database, and the
        // commit then writes the database to the file, which is opened by its path below.
        ASSERT_EQ(MsiSummaryInfoPersist(summary), ERROR_SUCCESS);
        ASSERT_EQ(MsiDatabaseCommit(database), ERROR_SUCCESS);
    }
    Handle session;
    // The package opens while the machine is 64-bit, so the refusal below is due to the changed
    // setting and not to the edited summary.
    ASSERT_EQ(MsiOpenPackageW(x64.windowsPath.c_str(), session.out()), ERROR_SUCCESS);
    EXPECT_FALSE(Property(session, u"PackageCode").empty());

    // The setting affects every session opened until it is put back. The check in between uses
    // EXPECT, which carries on after a failure, so the reset is still reached.
    winplatform::Machine::Current().SetSetting("Windows", "Is64Bit", "0");
    MSIHANDLE refused = 0;
    EXPECT_EQ(MsiOpenPackageW(x64.windowsPath.c_str(), &refused),
              static_cast<UINT>(ERROR_INSTALL_PLATFORM_UNSUPPORTED));
    Handle native(OpenSample());
    winplatform::Machine::Current().SetSetting("Windows", "Is64Bit", "1");
    EXPECT_EQ(refused, 0u);
    // The machine is 64-bit again at this point, yet the 32-bit values are expected: a session
    // keeps the properties it was opened with.
    EXPECT_EQ(Property(native, u"VersionNT64"), u"");
    EXPECT_EQ(Property(native, u"ProgramFiles64Folder"), u"");
    EXPECT_EQ(Property(native, u"ProgramFilesFolder"), u"C:\\Program Files\\");
    EXPECT_EQ(Property(native, u"SystemFolder"), u"C:\\Windows\\System32\\");
}

TEST_F(MsiSession, ActiveDatabaseTakesTemporaryRowsButKeepsThePackage)
{
    Handle session(OpenSample());
    Handle database(MsiGetActiveDatabase(session));
    Handle view;
    ASSERT_EQ(MsiDatabaseOpenViewW(
                  database, u"SELECT `Property`, `Value` FROM `Property` WHERE `Property` = ?", view.out()),
              ERROR_SUCCESS);
    // One record serves twice. Its first field fills the single ? of the query, and later both
    // fields form the new row, in the order of the selected columns.
    Handle key(MsiCreateRecord(2));
    MsiRecordSetStringW(key, 1, u"ZTTEMPORARY");
    MsiRecordSetStringW(key, 2, u"added");
    ASSERT_EQ(MsiViewExecute(view, key), ERROR_SUCCESS);
    Handle row;
    // The fetch finds nothing, which shows that the row was not in the package before the insert.
    EXPECT_EQ(MsiViewFetch(view, row.out()), static_cast<UINT>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(MsiViewModify(view, MSIMODIFY_INSERT_TEMPORARY, key), ERROR_SUCCESS);
    EXPECT_EQ(msitest::Rows(database, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ZTTEMPORARY'"),
              std::vector<std::string>{"added"});

    // The row lives in this session only; the package file is as it was.
    Handle again(OpenSample());
    Handle fresh(MsiGetActiveDatabase(again));
    EXPECT_EQ(msitest::Rows(fresh, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ZTTEMPORARY'"),
              std::vector<std::string>{});
}

TEST_F(MsiSession, ModesAndLanguageOfASession)
{
    Handle session(OpenSample());
    EXPECT_EQ(MsiGetLanguage(session), 1033);
    EXPECT_EQ(MsiGetLanguage(0), 0);
    EXPECT_FALSE(MsiGetMode(session, MSIRUNMODE_MAINTENANCE));  // not installed
    EXPECT_FALSE(MsiGetMode(session, MSIRUNMODE_SCHEDULED));
    EXPECT_TRUE(MsiGetMode(session, MSIRUNMODE_ROLLBACKENABLED));
    EXPECT_FALSE(MsiGetMode(session, MSIRUNMODE_REBOOTATEND));
    EXPECT_EQ(MsiSetMode(session, MSIRUNMODE_REBOOTATEND, TRUE), ERROR_SUCCESS);
    EXPECT_TRUE(MsiGetMode(session, MSIRUNMODE_REBOOTATEND));
    // The maintenance mode can be read but not set, while the reboot request above can be both.
    EXPECT_EQ(MsiSetMode(session, MSIRUNMODE_MAINTENANCE, TRUE), static_cast<UINT>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MsiSetMode(0, MSIRUNMODE_REBOOTNOW, TRUE), static_cast<UINT>(ERROR_INVALID_HANDLE));
    // The mode follows a property set after the session was opened, so it is not fixed at opening.
    ASSERT_EQ(MsiSetPropertyW(session, u"SHORTFILENAMES", u"1"), ERROR_SUCCESS);
    EXPECT_TRUE(MsiGetMode(session, MSIRUNMODE_TARGETSHORTNAMES));
    // The same mode is TRUE for the open session above; without a session the answer is FALSE.
    EXPECT_FALSE(MsiGetMode(0, MSIRUNMODE_ROLLBACKENABLED));
}
