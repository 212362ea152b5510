/*
 * Tests the wrapper exceptions against a real package and the real system texts. Rejected queries
 * supply errors with a record; direct construction supplies those without one. The tests follow a
 * record through copies, threads and replacement, then check the state names and the binding to
 * msi.dll. Since Windows Installer keeps the last error record as state of the thread, the fixture
 * drains it before a test starts.
 */
#include "msi/InstallerError.h"

#include <thread>

#include "msi/MsiBinding.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "msi/WrapperTestSupport.h"
#include "toolbox/ErrorReport.h"

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;

// Needed by the tests that open the package or depend on the thread's last error record; the plain
// TESTs do without it.
class MsiAccessErrors : public wrappertest::PackageTest
{
protected:
    void SetUp() override
    {
        // Start without a stale error record of an earlier test.
        MsiRecord::GetLastErrorRecord();
    }
};

// The values run from -7 to 5 without a gap; 6 and -8 are the nearest neighbours on either side
// and must get the fallback text.
TEST(MsiAccessInstallStateName, NamesEveryStateAndFlagsOthers)
{
    const std::pair<int, const char*> cases[] = {
        {-7, "NotUsed"},
        {-6, "BadConfig"},
        {-5, "Incomplete"},
        {-4, "SourceAbsent"},
        {-3, "MoreData"},
        {-2, "InvalidArgument"},
        {-1, "Unknown"},
        {0, "Broken"},
        {1, "Advertised or Removed"},
        {2, "Absent"},
        {3, "Local"},
        {4, "Source"},
        {5, "Default"},
        {6, "Unrecognized INSTALLSTATE Value"},
        {-8, "Unrecognized INSTALLSTATE Value"},
    };
    for (const auto& [state, name] : cases)
    {
        EXPECT_EQ(wrappertest::Narrow(InstallStateName(state)), name) << state;
    }
}

TEST(MsiAccessWindowsError, DescribesSystemTextOrCodeThenContext)
{
    // 0x2000FFFF is 536936447 in decimal. It has the bit set that Windows reserves for
    // application-defined codes, so the system has no text for it and the number is shown instead.
    const WindowsError unknown(0x2000FFFFu, u"Unable to create temporary file");
    EXPECT_EQ(Describe(unknown), "Windows Error 536936447 Unable to create temporary file");
    EXPECT_EQ(unknown.GetErrorCode(), 0x2000FFFFu);
    EXPECT_STREQ(unknown.what(), "InstallerError");

    // A null context leaves only the separating space after the system's text.
    const WindowsError denied(ERROR_ACCESS_DENIED, nullptr);
    EXPECT_EQ(Describe(denied), "Access is denied.\r\n ");

    const WindowsError copy = unknown;
    EXPECT_EQ(Describe(copy), Describe(unknown));
}

TEST_F(MsiAccessErrors, RejectedQueryCarriesCodeAndRecord)
{
    MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(PackagePath().c_str());
    const MsiInstallerError error = CatchMsiError([&] { database->OpenView(u"SELECT * FROM `Missing`"); });
    EXPECT_EQ(error.GetErrorCode(), ERROR_BAD_QUERY_SYNTAX);
    EXPECT_STREQ(error.what(), "InstallerError");
    const MsiSmartPtr<MsiRecord> record = error.GetRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetKind(), MsiRecord::ErrorRecord);
    // Field 1 of a Windows Installer error record holds the error number; 2228 stands for an
    // unknown table in a query.
    EXPECT_EQ(record->GetInteger(1), 2228);
    // Windows Installer's field-by-field rendering, as no template is set.
    const std::string text = Describe(error);
    EXPECT_NE(text.find("1: 2228"), std::string::npos) << text;
    EXPECT_NE(text.find("Missing"), std::string::npos) << text;
}

TEST_F(MsiAccessErrors, CopiesShareTheRecordUntilTheLastIsGone)
{
    MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(PackagePath().c_str());
    // Created with new so that the original can be destroyed while the copy lives on. Equal
    // handles prove that the record is shared and not duplicated; reading field 1 after the delete
    // proves that it is still open.
    auto* first =
        new MsiInstallerError(CatchMsiError([&] { database->OpenView(u"SELECT * FROM `Missing`"); }));
    const MsiInstallerError copy = *first;
    const MSIHANDLE handle = first->GetRecord()->GetHandle();
    EXPECT_EQ(copy.GetRecord()->GetHandle(), handle);
    delete first;
    EXPECT_EQ(copy.GetRecord()->GetInteger(1), 2228);
    EXPECT_EQ(copy.GetErrorCode(), ERROR_BAD_QUERY_SYNTAX);
}

// Windows Installer keeps the last error record per thread; the error takes the failing thread's.
TEST_F(MsiAccessErrors, RecordComesFromTheFailingThread)
{
    MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(PackagePath().c_str());
    int number = 0;
    std::thread worker(
        [&]
        {
            // The query fails on the worker, so the record is taken there as the error is
            // constructed.
            const MsiInstallerError error =
                CatchMsiError([&] { database->OpenView(u"SELECT * FROM `Elsewhere`"); });
            number = error.GetRecord()->GetInteger(1, 0);
        });
    // Joining first makes it valid to read `number` here without a lock.
    worker.join();
    EXPECT_EQ(number, 2228);
    // The calling thread saw no failure, so its own last error record is empty: a wrapper is
    // returned, but its handle is 0.
    EXPECT_EQ(MsiRecord::GetLastErrorRecord()->GetHandle(), 0u);
}

TEST_F(MsiAccessErrors, WithoutErrorRecordTheDescriptionSaysSo)
{
    // Constructed without a failed call before it. The code is kept, yet it plays no part in the
    // description, which comes from the record alone.
    const MsiInstallerError error(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(error.GetRecord()->GetHandle(), 0u);
    EXPECT_EQ(Describe(error), "<Unable to format error record.>");
}

TEST_F(MsiAccessErrors, SetRecordReplacesTheDescription)
{
    MsiInstallerError error(ERROR_INVALID_PARAMETER);
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    // Field 0 is the template and [1] refers to field 1, so formatting gives "failed with 42"
    // instead of the fallback text.
    record->SetString(0, u"failed with [1]");
    record->SetInteger(1, 42);
    error.SetRecord(record);
    EXPECT_EQ(Describe(error), "failed with 42");
}

TEST(MsiAccessWindowsFlavour, DescribesSystemTextAndContext)
{
    const MsiInstallerError error(ERROR_ACCESS_DENIED, u"deleting a file");
    EXPECT_EQ(error.GetErrorCode(), ERROR_ACCESS_DENIED);
    // The Win32 flavour has no record at all, a null pointer, where the other flavour holds a
    // record whose handle is 0.
    EXPECT_FALSE(error.GetRecord());
    // The system's text brings its own line end and Describe adds a further newline before the
    // context, hence "\r\n\n".
    EXPECT_EQ(Describe(error), "Access is denied.\r\n\noccured while deleting a file");
}

// The ordinals the wrappers import stand for the same functions as the names msi.dll exports.
TEST(MsiAccessBinding, OrdinalsMatchTheExportedNames)
{
    const HMODULE module = LoadLibraryW(u"msi.dll");
    ASSERT_NE(module, nullptr);
    for (size_t i = 0; i < msidll::kImportedFunctionCount; ++i)
    {
        const msidll::ImportedFunction& function = msidll::kImportedFunctions[i];
        const FARPROC byName = GetProcAddress(module, function.name);
        const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(function.ordinal));
        // A function that this msi.dll offers under neither name nor ordinal is skipped. If just
        // one lookup succeeds, the comparison with null fails the test.
        if (byName != nullptr || byOrdinal != nullptr)
        {
            EXPECT_EQ(byName, byOrdinal) << function.name << " @" << function.ordinal;
        }
    }
}

TEST(MsiAccessBinding, MissingOrdinalRaisesTheDelayLoadFailure)
{
    // 9999 serves as an ordinal that cannot be resolved; the name passed along does not help to
    // find the function.
    EXPECT_THROW(msidll::Resolve(9999, "MsiNothing"), TavoToolbox::TavoOutput::PrivateException);
    // The exception is accompanied by a queued error record. The null arguments leave out the
    // details not wanted here, and just the code is fetched.
    LONG code = 0;
    ASSERT_TRUE(TavoToolbox::GetNextErrorRecord(nullptr, nullptr, nullptr, &code));
    EXPECT_EQ(code, TavoToolbox::ErrorCodes::StructuredException);
}

}  // namespace
