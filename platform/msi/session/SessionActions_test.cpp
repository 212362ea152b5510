// Actions and sequences: custom actions 19, 35, 51 and 1 (a module in the Binary table), launch
// conditions, AppSearch, FindRelatedProducts, and sessions on installed products.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileapi.h"
#include "handleapi.h"
#include "msi/ProductStore.h"
#include "msi/session/SessionTestSupport.h"
#include "winreg.h"

using msitest::Handle;
using sessiontest::MsiSession;
using sessiontest::Narrow;
using sessiontest::Property;

namespace
{

// The same code is written out in the Upgrade rows below, so the two have to change together, or
// FindRelatedProducts finds nothing.
constexpr char16_t kUpgradeCode[] = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0002}";

// The sample with custom actions, launch conditions, searches and upgrade rows, and the test
// module of DLL actions in its Binary table.
class MsiSessionActions : public MsiSession
{
protected:
    // Both packages are built once and shared by the tests, which change properties in their own
    // sessions rather than in the package. The base class goes first because the packages start
    // from its Sample().
    static void SetUpTestSuite()
    {
        MsiSession::SetUpTestSuite();
        // The type numbers are sums of flags: 65 is a DLL action (1) plus the continue flag (64),
        // and 1025 is a DLL action plus the deferred flag (0x400). In RegLocator, 18 is a raw
        // value (2) read from the 64-bit view (16), and type 0 asks for a folder. The first
        // Upgrade row takes 1.0.0 up to 2.5.0, with 256 making the lower bound inclusive. The
        // second has no upper bound and only detects (2).
        s_actions = std::make_unique<testsupport::Package>(Builder().WithQueries(
            Sample(),
            {
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetProp', 51, "
                "'OUTPROP', '[SAMPLEPROP] copied')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetDir', 35, "
                "'INSTALLDIR', '[WindowsFolder]Elsewhere')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('ShowError', 19, "
                "'', 'Stopped: [SAMPLEPROP]')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllCopy', 1, "
                "'Actions', 'CopyInputProperty')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllFail', 1, "
                "'Actions', 'FailAction')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllFailIgnored', "
                "65, 'Actions', 'FailAction')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllCancel', 1, "
                "'Actions', 'CancelAction')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllNested', 1, "
                "'Actions', 'RunNestedAction')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllMissing', 1, "
                "'Actions', 'NoSuchFunction')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllThrow', 1, "
                "'Actions', 'ThrowAction')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DllNotElf', 1, "
                "'NotElf', 'CopyInputProperty')",
                "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('Deferred', 1025, "
                "'Actions', 'FailAction')",
                "INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('SetProp', '', "
                "1)",
                "INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('DllCopy', "
                "'DLLINPUT', 2)",
                "INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('ShowError', "
                "'STOPHERE', 3)",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('FOUNDRAW', 'RawSig')",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('FOUNDNUM', 'NumSig')",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('FOUND64', 'Sig64')",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('FOUNDDIR', 'DirSig')",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('FOUNDFILE', 'FileSig')",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('MISSING', 'NoSig')",
                "INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Name`, `Type`) VALUES ('RawSig', 2, "
                "'SOFTWARE\\Velmora\\[ProductName]', 'Text', 2)",
                "INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Name`, `Type`) VALUES ('NumSig', 2, "
                "'SOFTWARE\\Velmora\\[ProductName]', 'Count', 2)",
                "INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Name`, `Type`) VALUES ('Sig64', 2, "
                "'SOFTWARE\\Velmora\\[ProductName]', 'Text', 18)",
                "INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Name`, `Type`) VALUES ('DirSig', 2, "
                "'SOFTWARE\\Velmora\\[ProductName]', 'Folder', 0)",
                "INSERT INTO `RegLocator` (`Signature_`, `Root`, `Key`, `Name`, `Type`) VALUES ('NoSig', 2, "
                "'SOFTWARE\\Velmora\\Nothing', 'Text', 2)",
                "CREATE TABLE `DrLocator` (`Signature_` CHAR(72) NOT NULL, `Parent` CHAR(72), `Path` "
                "CHAR(255), `Depth` SHORT PRIMARY KEY `Signature_`, `Parent`, `Path`)",
                "INSERT INTO `DrLocator` (`Signature_`, `Parent`, `Path`, `Depth`) VALUES ('FileSig', '', "
                "'C:\\SampleData', 2)",
                "INSERT INTO `Signature` (`Signature`, `FileName`) VALUES ('FileSig', "
                "'MARKER~1.TXT|marker.txt')",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('TOOSMALL', 'BigSig')",
                "INSERT INTO `DrLocator` (`Signature_`, `Parent`, `Path`, `Depth`) VALUES ('BigSig', '', "
                "'C:\\SampleData', 2)",
                "INSERT INTO `Signature` (`Signature`, `FileName`, `MinSize`) VALUES ('BigSig', "
                "'marker.txt', 100)",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('FOUNDCOMP', 'CompSig')",
                "CREATE TABLE `CompLocator` (`Signature_` CHAR(72) NOT NULL, `ComponentId` CHAR(38) NOT "
                "NULL, `Type` SHORT PRIMARY KEY `Signature_`)",
                "INSERT INTO `CompLocator` (`Signature_`, `ComponentId`, `Type`) VALUES ('CompSig', "
                "'{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0C01}', 0)",
                "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('FOUNDINI', 'IniSig')",
                "CREATE TABLE `IniLocator` (`Signature_` CHAR(72) NOT NULL, `FileName` CHAR(255) NOT NULL, "
                "`Section` CHAR(96) NOT NULL, `Key` CHAR(128) NOT NULL, `Field` SHORT, `Type` SHORT PRIMARY "
                "KEY `Signature_`)",
                "INSERT INTO `IniLocator` (`Signature_`, `FileName`, `Section`, `Key`, `Field`, `Type`) "
                "VALUES ('IniSig', 'SAMPLE~1.INI|sample.ini', 'Paths', 'Home', 2, 2)",
                "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, "
                "`ActionProperty`) VALUES ('{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0002}', '1.0.0', '2.5.0', 256, "
                "'OLDERFOUND')",
                "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `Attributes`, `ActionProperty`) VALUES "
                "('{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0002}', '2.5.0', 2, 'NEWERFOUND')",
            }));
        // The module is a stream, so it is inserted through a record rather than as a query text.
        // NotElf is a plain text file under a module's name, which lets DllNotElf test a module
        // that cannot be loaded.
        AddBinary(*s_actions, u"Actions", ZT_DLLACTION_MODULE);
        AddBinary(*s_actions, u"NotElf", std::string(ZT_SESSION_TESTDATA) + "/files/core.txt");
        // A package of its own, because its second condition fails until a test sets ALLOWED. The
        // first holds on version 6.0 or later, so the error that is expected comes from the second
        // row.
        s_guarded = std::make_unique<testsupport::Package>(
            Builder().WithQueries(Sample(), {
                                                "INSERT INTO `LaunchCondition` (`Condition`, `Description`) "
                                                "VALUES ('VersionNT >= 600', 'Needs Windows Vista')",
                                                "INSERT INTO `LaunchCondition` (`Condition`, `Description`) "
                                                "VALUES ('ALLOWED', 'Not allowed: [SAMPLEPROP]')",
                                            }));
    }
    // Releases the packages before the base class takes down what they were built from.
    static void TearDownTestSuite()
    {
        s_actions.reset();
        s_guarded.reset();
        MsiSession::TearDownTestSuite();
    }
    // The external handler belongs to the process, not the session. Clearing it here keeps one
    // test's handler from answering the messages of the next, also when an assertion ends the test
    // early.
    void TearDown() override { MsiSetExternalUIW(nullptr, 0, nullptr); }

    // Returns void because gtest's ASSERT macros leave the function with a plain return. A failure
    // here therefore ends only this function, not the setup that called it.
    static void AddBinary(const testsupport::Package& package, const std::u16string& name,
                          const std::string& file)
    {
        Handle database;
        ASSERT_EQ(MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_TRANSACT, database.out()),
                  ERROR_SUCCESS);
        Handle view;
        // The two markers are filled from fields 1 and 2 of the record given to MsiViewExecute, in
        // that order.
        ASSERT_EQ(MsiDatabaseOpenViewW(database, u"INSERT INTO `Binary` (`Name`, `Data`) VALUES (?, ?)",
                                       view.out()),
                  ERROR_SUCCESS);
        Handle record(MsiCreateRecord(2));
        MsiRecordSetStringW(record, 1, name.c_str());
        ASSERT_EQ(MsiRecordSetStreamW(record, 2, testsupport::ZPath(file).c_str()), ERROR_SUCCESS);
        ASSERT_EQ(MsiViewExecute(view, record), ERROR_SUCCESS);
        // A database opened in transact mode keeps its changes only when committed; without this
        // line the new row would be gone once the handle closes.
        ASSERT_EQ(MsiDatabaseCommit(database), ERROR_SUCCESS);
    }

    static const testsupport::Package& Actions() { return *s_actions; }
    static const testsupport::Package& Guarded() { return *s_guarded; }

private:
    // Inline members need no definition outside the class. They are pointers so that the packages
    // can be released in TearDownTestSuite instead of at program exit.
    static inline std::unique_ptr<testsupport::Package> s_actions;
    static inline std::unique_ptr<testsupport::Package> s_guarded;
};

// Points at a vector local to the running test, so each test that sets it puts it back to null
// before the vector goes away. While it is null, CollectErrors drops what it gets.
std::vector<std::string>* g_errors = nullptr;

int WINAPI CollectErrors(LPVOID, UINT type, LPCWSTR message)
{
    // The message kind is in the top byte; the lower bits carry button and icon flags, which would
    // make a plain comparison fail.
    if ((type & 0xFF000000) == INSTALLMESSAGE_ERROR && g_errors)
    {
        g_errors->push_back(Narrow(message));
    }
    // 1 is IDOK: the message counts as handled and the install goes on.
    return 1;
}

// Writes one value under the key that the RegLocator rows name with [ProductName]. The last part
// of the path must therefore equal the sample's product name, or the searches look elsewhere.
void SetRegistryText(REGSAM view, const char16_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    // `view` selects the 32-bit or 64-bit side of the registry, so the same value name can hold
    // different data in each. The call opens the key if it exists and creates it otherwise.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Session Sample", 0, nullptr, 0,
                              KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetRegistryString(REGSAM view, const char16_t* name, const std::u16string& value)
{
    // The size is in bytes and includes the terminating null: "native view" has 11 characters, so
    // (11 + 1) * 2 = 24.
    SetRegistryText(view, name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

// Walks through the ways DoAction can settle a name: a CustomAction row, a built-in action, a
// standard action that does nothing here, and a name nobody knows.
TEST_F(MsiSessionActions, CustomActionsSetPropertiesAndDirectoriesAndReportErrors)
{
    Handle session(Open(Actions()));
    EXPECT_EQ(MsiDoActionW(session, u"SetProp"), ERROR_SUCCESS);
    // SAMPLEPROP holds "sample value" in the sample, and the row's target adds " copied" after it.
    EXPECT_EQ(Property(session, u"OUTPROP"), u"sample value copied");
    EXPECT_EQ(MsiDoActionW(session, u"SetDir"), ERROR_SUCCESS);  // before costing: the directory's property
    // WindowsFolder already ends in a backslash, so the target "[WindowsFolder]Elsewhere" needs
    // none of its own.
    EXPECT_EQ(Property(session, u"INSTALLDIR"), u"C:\\Windows\\Elsewhere");

    std::vector<std::string> errors;
    g_errors = &errors;
    // The filter lets only error messages through to the handler; action starts would otherwise
    // reach it as well.
    MsiSetExternalUIW(&CollectErrors, INSTALLLOGMODE_ERROR, nullptr);
    EXPECT_EQ(MsiDoActionW(session, u"ShowError"), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    g_errors = nullptr;
    // Comparing the whole vector also proves that the message was sent exactly once.
    EXPECT_EQ(errors, std::vector<std::string>{"Stopped: sample value"});

    // No CustomAction row, not in the list of standard names and no dialog, which leaves the "not
    // called" answer.
    EXPECT_EQ(MsiDoActionW(session, u"NoSuchAction"), static_cast<UINT>(ERROR_FUNCTION_NOT_CALLED));
    EXPECT_EQ(MsiDoActionW(session, u"InstallFiles"),
              ERROR_SUCCESS);  // the install engine's, not a session's
    EXPECT_EQ(MsiDoActionW(session, u"ResolveSource"), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"SOURCEDIR"), Property(session, u"SourceDir"));
    EXPECT_EQ(MsiDoActionW(session, u"Deferred"), ERROR_SUCCESS);  // runs only from an install script
    EXPECT_EQ(MsiDoActionW(session, nullptr), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MsiDoActionW(0, u"SetProp"), static_cast<UINT>(ERROR_INVALID_HANDLE));
}

// Covers actions loaded from the Binary table: that they can read and set properties through the
// session handle, how their results are translated, and what happens when they call back into the
// session.
TEST_F(MsiSessionActions, DllActionsRunWithTheSessionHandle)
{
    Handle session(Open(Actions()));
    // The copy action reads DLLINPUT and writes DLLOUTPUT, so the check below shows that the
    // handle works in both directions.
    MsiSetPropertyW(session, u"DLLINPUT", u"hello");
    EXPECT_EQ(MsiDoActionW(session, u"DllCopy"), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"DLLOUTPUT"), u"seen hello");

    struct Case
    {
        const char16_t* action;
        UINT expected;
    };
    // Only the cancelling action keeps a code of its own. A function that fails, a missing export,
    // a thrown exception and a file that is not a module all end as ERROR_INSTALL_FAILURE.
    const Case cases[] = {
        {u"DllFail", ERROR_INSTALL_FAILURE},
        {u"DllFailIgnored", ERROR_SUCCESS},  // the continue flag ignores the result
        {u"DllCancel", ERROR_INSTALL_USEREXIT},
        {u"DllMissing", ERROR_INSTALL_FAILURE},
        {u"DllThrow", ERROR_INSTALL_FAILURE},
        {u"DllNotElf", ERROR_INSTALL_FAILURE},
    };
    for (const Case& c : cases)
    {
        // The action's name is added to the failure text, since all cases share this line.
        EXPECT_EQ(MsiDoActionW(session, c.action), c.expected) << Narrow(c.action);
    }

    // An action may run actions of its own session; one that runs itself is stopped, not a crash.
    MsiSetPropertyW(session, u"NESTEDACTION", u"SetProp");
    // Empties the property first, so that its value afterwards can only come from the nested
    // SetProp.
    MsiSetPropertyW(session, u"OUTPROP", u"");
    EXPECT_EQ(MsiDoActionW(session, u"DllNested"), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"OUTPROP"), u"sample value copied");
    MsiSetPropertyW(session, u"NESTEDACTION", u"DllNested");
    // DllNested now names itself. Each round adds a level until DoAction refuses the 33rd, and
    // that failure travels back through all the callers to this one.
    EXPECT_EQ(MsiDoActionW(session, u"DllNested"), static_cast<UINT>(ERROR_INSTALL_FAILURE));
}

// The sequence has three rows: SetProp without a condition, DllCopy if DLLINPUT is set, and
// ShowError if STOPHERE is set.
TEST_F(MsiSessionActions, SequencesRunActionsInOrderByTheirConditions)
{
    Handle session(Open(Actions()));
    // With neither property set, rows 2 and 3 are skipped, and skipped rows do not keep the
    // sequence from succeeding.
    EXPECT_EQ(MsiSequenceW(session, u"InstallUISequence", 0), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"OUTPROP"), u"sample value copied");
    EXPECT_EQ(Property(session, u"DLLOUTPUT"), u"");  // DLLINPUT unset: skipped

    MsiSetPropertyW(session, u"DLLINPUT", u"x");
    MsiSetPropertyW(session, u"STOPHERE", u"1");
    // Row 3 now runs and fails the sequence. DLLOUTPUT, checked next, shows that row 2 had run
    // before it.
    EXPECT_EQ(MsiSequenceW(session, u"InstallUISequence", 0), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_EQ(Property(session, u"DLLOUTPUT"), u"seen x");

    // A well-formed name without a table and a name that is not an identifier get different codes.
    // The second is refused before it can become part of a statement.
    EXPECT_EQ(MsiSequenceW(session, u"NoSuchSequence", 0), static_cast<UINT>(ERROR_BAD_QUERY_SYNTAX));
    EXPECT_EQ(MsiSequenceW(session, u"Install` WHERE 1", 0), static_cast<UINT>(ERROR_INVALID_PARAMETER));
}

// Runs the same action twice in one session, before and after the missing property is set, to show
// that conditions are evaluated afresh each time.
TEST_F(MsiSessionActions, LaunchConditionsStopWithTheirDescription)
{
    Handle session(Open(Guarded()));
    std::vector<std::string> errors;
    g_errors = &errors;
    MsiSetExternalUIW(&CollectErrors, INSTALLLOGMODE_ERROR, nullptr);
    EXPECT_EQ(MsiDoActionW(session, u"LaunchConditions"), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    MsiSetPropertyW(session, u"ALLOWED", u"1");
    EXPECT_EQ(MsiDoActionW(session, u"LaunchConditions"), ERROR_SUCCESS);
    g_errors = nullptr;
    // One entry for two runs: the passing run sent nothing, and the version condition did not fail
    // in either.
    EXPECT_EQ(errors, std::vector<std::string>{"Not allowed: sample value"});
}

// Each AppSearch row fills one property from one kind of locator. The registry values, files and
// the product have to exist before the action runs, as it searches the machine at that moment.
TEST_F(MsiSessionActions, AppSearchReadsTheRegistryAndFolders)
{
    // The same value name gets a different text in each registry view, so the result tells which
    // view a search has read.
    SetRegistryString(KEY_WOW64_32KEY, u"Text", u"#starts with a hash");
    SetRegistryString(KEY_WOW64_64KEY, u"Text", u"native view");
    const DWORD count = 42;
    SetRegistryText(KEY_WOW64_32KEY, u"Count", REG_DWORD, &count, sizeof count);
    SetRegistryString(KEY_WOW64_32KEY, u"Folder", u"C:\\SampleData");
    // CreateDirectoryW fails for a folder that exists, so this test needs a machine without
    // C:\SampleData; CREATE_NEW below asks the same of the file.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\SampleData", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\SampleData\\Inner", nullptr));
    // Nothing is written to the file. Its size of 0 bytes suits FileSig, which sets no limits, but
    // not BigSig, which wants at least 100. It lies one folder below the search path, within the
    // depth of 2.
    const HANDLE file = CreateFileW(u"C:\\SampleData\\Inner\\marker.txt", GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    // The result is not checked because the folder may already be there.
    CreateDirectoryW(u"C:\\Windows", nullptr);
    const HANDLE ini = CreateFileW(u"C:\\Windows\\sample.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ini, INVALID_HANDLE_VALUE);
    const char iniText[] = "[Paths]\r\nHome=first,second,third\r\n";
    DWORD written = 0;
    // One byte less than the array, so that the terminating null does not end up in the file.
    WriteFile(ini, iniText, sizeof iniText - 1, &written, nullptr);
    CloseHandle(ini);
    winplatform::msi::SeededProduct owner;
    owner.productCode = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0C00}";
    owner.productName = u"Owner";
    // The component's key file is the marker. CompLocator type 0 asks for a folder, so the search
    // is expected to give the file's folder rather than its path.
    owner.components = {{u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0C01}", u"C:\\SampleData\\Inner\\marker.txt"}};
    ASSERT_EQ(winplatform::msi::SeedProduct(owner), ERROR_SUCCESS);

    Handle session(Open(Actions()));
    ASSERT_EQ(MsiDoActionW(session, u"AppSearch"), ERROR_SUCCESS);
    EXPECT_EQ(Property(session, u"FOUNDCOMP"), u"C:\\SampleData\\Inner\\");
    // Field 2 of "first,second,third"; fields are counted from 1.
    EXPECT_EQ(Property(session, u"FOUNDINI"), u"second");
    EXPECT_EQ(Property(session, u"TOOSMALL"), u"");  // the signature wants 100 bytes at least
    // A text that starts with # gets a second one, which keeps it apart from a number: the DWORD
    // 42 comes back as "#42".
    EXPECT_EQ(Property(session, u"FOUNDRAW"), u"##starts with a hash");
    EXPECT_EQ(Property(session, u"FOUND64"), u"native view");
    EXPECT_EQ(Property(session, u"FOUNDNUM"), u"#42");
    // The registry value has no trailing backslash; the search for a folder adds it.
    EXPECT_EQ(Property(session, u"FOUNDDIR"), u"C:\\SampleData\\");
    EXPECT_EQ(Property(session, u"FOUNDFILE"), u"C:\\SampleData\\Inner\\marker.txt");
    // The key of this row was never created, so the property stays unset and AppSearch still
    // succeeds.
    EXPECT_EQ(Property(session, u"MISSING"), u"");
}

// Seeds four products that differ from each other in version or upgrade code and checks which of
// the two Upgrade rows picks up each.
TEST_F(MsiSessionActions, FindRelatedProductsByVersionRangeAndOpenProduct)
{
    using winplatform::msi::SeededProduct;
    // Version 1.5.0 lies inside the first row's range of 1.0.0 to 2.5.0. The other three are
    // copies, so each differs only in the fields set after the copy.
    SeededProduct older;
    older.productCode = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0101}";
    older.upgradeCode = kUpgradeCode;
    older.productName = u"Session Sample";
    older.versionString = u"1.5.0";
    older.localPackage = Actions().windowsPath;
    SeededProduct newer = older;
    newer.productCode = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0102}";
    // Above the first row's maximum of 2.5.0, so only the second row, which has no upper bound,
    // matches it.
    newer.versionString = u"3.0.0";
    SeededProduct tooOld = older;
    tooOld.productCode = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0103}";
    tooOld.versionString = u"1.0.0";  // the row makes VersionMin inclusive
    // Its version 1.5.0 would match the first row, so only the foreign upgrade code can keep it
    // out of OLDERFOUND.
    SeededProduct other = older;
    other.productCode = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0104}";
    other.upgradeCode = u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0999}";
    for (const SeededProduct* product : {&older, &newer, &tooOld, &other})
    {
        ASSERT_EQ(winplatform::msi::SeedProduct(*product), ERROR_SUCCESS);
    }

    Handle session(Open(Actions()));
    ASSERT_EQ(MsiDoActionW(session, u"FindRelatedProducts"), ERROR_SUCCESS);
    ASSERT_EQ(MsiDoActionW(session, u"FindRelatedProducts"), ERROR_SUCCESS);  // lists each product once
    // Several matches are joined with semicolons. Both sides are narrowed so that a mismatch is
    // printed as readable text.
    EXPECT_EQ(Narrow(Property(session, u"OLDERFOUND")),
              Narrow(older.productCode + u";" + tooOld.productCode));
    EXPECT_EQ(Narrow(Property(session, u"NEWERFOUND")), Narrow(newer.productCode));

    // A session on an installed product opens its cached package.
    Handle product;
    // The seeded product's local package is the package with the custom actions, so SAMPLEPROP can
    // be read from its Property table.
    ASSERT_EQ(MsiOpenProductW(older.productCode.c_str(), product.out()), ERROR_SUCCESS);
    EXPECT_EQ(Property(product, u"SAMPLEPROP"), u"sample value");
    MSIHANDLE none = 0;
    EXPECT_EQ(MsiOpenProductW(u"{3C9A1E20-5B7D-4F11-8E2A-7A1B0C0D0F0F}", &none),
              static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
    EXPECT_EQ(MsiOpenProductW(u"not a code", &none), static_cast<UINT>(ERROR_INVALID_PARAMETER));
    // Both failed calls must leave the caller's handle untouched.
    EXPECT_EQ(none, 0u);
}

// Uses the plain sample, whose execute sequence includes the costing actions. File and component
// references and the states in conditions depend on what costing has worked out.
TEST_F(MsiSession, ExecuteSequenceCostsThePackageForFormattedTextAndConditions)
{
    Handle session(OpenSample());
    EXPECT_EQ(MsiEvaluateConditionW(session, u"&Main = 3"), MSICONDITION_FALSE);  // no states before costing
    ASSERT_EQ(MsiSequenceW(session, u"InstallExecuteSequence", 0), ERROR_SUCCESS);

    Handle record(MsiCreateRecord(0));
    // [#CoreTxt] and [!CoreTxt] ask for the file's path and its short path, [$Core] for the
    // component's folder.
    MsiRecordSetStringW(record, 0, u"[#CoreTxt]|[!CoreTxt]|[$Core]|[$Docs]");
    WCHAR text[200];
    // On input the length is the buffer's capacity in characters, and the call replaces it with
    // the length of the text.
    DWORD length = 200;
    ASSERT_EQ(MsiFormatRecordW(session, record, text, &length), ERROR_SUCCESS);
    // The text ends with a bar because [$Docs] is empty: the documentation is not chosen for
    // installation, as the condition below confirms.
    EXPECT_EQ(Narrow(text),
              "C:\\Program Files (x86)\\Sample\\core.txt|C:\\Program Files (x86)\\Sample\\core.txt|"
              "C:\\Program Files (x86)\\Sample\\|");
    // & reads a feature's requested state and $ a component's; 3 is INSTALLSTATE_LOCAL, installed
    // on the local disk.
    EXPECT_EQ(MsiEvaluateConditionW(session, u"&Main = 3 AND $Core = 3 AND NOT &Documentation = 3"),
              MSICONDITION_TRUE);
}

namespace
{

int WINAPI CancelAtActionStart(LPVOID, UINT type, LPCWSTR)
{
    // 2 is IDCANCEL, the answer DoAction looks for after an action start; 0 leaves any other
    // message unanswered.
    return (type & 0xFF000000) == INSTALLMESSAGE_ACTIONSTART ? 2 : 0;
}

}  // namespace

// The cancel code has to come through Sequence as it is, not folded into the general install
// failure.
TEST_F(MsiSessionActions, CancelAtActionStartEndsTheSequence)
{
    Handle session(Open(Actions()));
    MsiSetExternalUIW(&CancelAtActionStart, INSTALLLOGMODE_ACTIONSTART, nullptr);
    EXPECT_EQ(MsiSequenceW(session, u"InstallUISequence", 0), static_cast<UINT>(ERROR_INSTALL_USEREXIT));
    // SetProp is the first row and has no condition, so an unset OUTPROP shows that the cancel
    // took effect before the action's work.
    EXPECT_EQ(Property(session, u"OUTPROP"), u"");  // the first action never ran
}
