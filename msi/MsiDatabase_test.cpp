/*
 * Checks opening, handle ownership, table queries, properties, error texts, transforms and merges
 * against a real test package. Reading tests share the fixture's database; a test that needs other
 * content first makes a changed copy and opens that. Names with quotes are passed on purpose, to
 * show that they are treated as values. What must last is committed, closed and read again from
 * the file.
 */
#include "msi/MsiDatabase.h"

#include "msi/MsiRecord.h"
#include "msi/MsiSession.h"
#include "msi/MsiView.h"
#include "msi/WrapperTestSupport.h"

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;
using wrappertest::Text;

class MsiAccessDatabase : public wrappertest::PackageTest
{
protected:
    // Opened without a mode, which is enough for reading; tests that write open a copy with
    // MSIDBOPEN_TRANSACT instead.
    void SetUp() override { m_database = MsiDatabase::Open(PackagePath().c_str()); }

    MsiSmartPtr<MsiDatabase> m_database;
};

TEST_F(MsiAccessDatabase, OpenKeepsPathAndDescribesItself)
{
    // The description is made of the handle number and the path, so both must match those of the
    // open database.
    const std::string expected = "MSI Database Handle: " + std::to_string(m_database->GetHandle()) + " (" +
                                 wrappertest::Narrow(PackagePath()) + ")";
    EXPECT_EQ(Describe(*m_database), expected);
    EXPECT_EQ(wrappertest::Narrow(m_database->GetPath().c_str()), wrappertest::Narrow(PackagePath()));
}

TEST_F(MsiAccessDatabase, FailedOpenRaisesWithTheResult)
{
    const std::u16string missing = testsupport::ZPath(Builder().Folder() / "missing.msi");
    const MsiInstallerError error = CatchMsiError([&] { MsiDatabase::Open(missing.c_str()); });
    EXPECT_NE(error.GetErrorCode(), 0);
}

TEST_F(MsiAccessDatabase, HandlesTakenOverDescribeAnEmptyPath)
{
    // Opened directly through the API, so the wrapper gets a bare handle and has no path to show.
    MSIHANDLE raw = 0;
    ASSERT_EQ(MsiOpenDatabaseW(PackagePath().c_str(), MSIDBOPEN_READONLY, &raw), 0u);
    {
        // False leaves the handle with the caller: the end of this block must not close it.
        MsiSmartPtr<MsiDatabase> borrowed = MsiDatabase::FromHandle(raw, false);
        EXPECT_EQ(Describe(*borrowed), "MSI Database Handle: " + std::to_string(raw) + " ()");
    }
    // Not owned: still open after the wrapper went.
    EXPECT_EQ(MsiGetDatabaseState(raw), MSIDBSTATE_READ);
    {
        // True hands the handle over, so the end of this block closes it and its state can no
        // longer be read.
        MsiSmartPtr<MsiDatabase> owner = MsiDatabase::FromHandle(raw, true);
    }
    EXPECT_EQ(MsiGetDatabaseState(raw), MSIDBSTATE_ERROR);
    // A zero handle can still be wrapped and described, but with a text of its own.
    EXPECT_EQ(Describe(*MsiDatabase::FromHandle(0, false)), "<Null MSI Database Handle>");
}

TEST_F(MsiAccessDatabase, TablesExistAndAreEmptyOrNot)
{
    EXPECT_TRUE(m_database->TableExists(u"Property"));
    EXPECT_FALSE(m_database->TableExists(u"Missing"));
    // A name is a value of the query, never part of its text.
    EXPECT_FALSE(m_database->TableExists(u"x' OR `Name`<>'"));
    EXPECT_FALSE(m_database->IsTableEmpty(u"Property"));

    // A table that exists without rows has to be created, so that empty and absent can be told
    // apart.
    testsupport::Package copy =
        CopyWith({"CREATE TABLE `Nothing` (`Key` CHAR(10) NOT NULL PRIMARY KEY `Key`)"});
    MsiSmartPtr<MsiDatabase> other = MsiDatabase::Open(copy.windowsPath.c_str());
    EXPECT_TRUE(other->IsTableEmpty(u"Nothing"));
    // An absent table is an error and does not count as empty.
    EXPECT_EQ(CatchMsiError([&] { other->IsTableEmpty(u"Absent"); }).GetErrorCode(), ERROR_BAD_QUERY_SYNTAX);
    // A backquote cannot be quoted inside a name: refused before any query is made.
    EXPECT_EQ(CatchMsiError([&] { other->IsTableEmpty(u"Nothing` WHERE `Key`='a"); }).GetErrorCode(),
              ERROR_INVALID_PARAMETER);
}

TEST_F(MsiAccessDatabase, PropertiesReadAndWrite)
{
    MsiOmegaString value;
    m_database->GetProperty(value, u"GREETING");
    EXPECT_EQ(Text(value), "hello");
    // An absent property leaves the caller's default.
    MsiOmegaString fallback(u"default");
    m_database->GetProperty(fallback, u"NOSUCHPROPERTY");
    EXPECT_EQ(Text(fallback), "default");
    // The quotes would select other properties if the name were part of the query; as a value it
    // finds nothing and the default stays.
    m_database->GetProperty(fallback, u"x' OR `Property`<>'");
    EXPECT_EQ(Text(fallback), "default");
    EXPECT_EQ(Text(MsiDatabase::GetPropertyString(m_database, u"QUOTED")), "it's [GREETING]");
    EXPECT_EQ(Text(MsiDatabase::GetPropertyString(m_database, u"NOSUCHPROPERTY")), "");

    testsupport::Package copy = CopyWith({});
    MsiSmartPtr<MsiDatabase> writable = MsiDatabase::Open(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT);
    writable->SetProperty(u"GREETING", u"it's new");
    // The Value column holds text, so the number is read back below as "-5".
    writable->SetProperty(u"COUNT", -5);
    writable->Commit();
    // Closes the database before it is opened again, so the values come from the file and not from
    // the open handle.
    writable = MsiSmartPtr<MsiDatabase>();
    MsiSmartPtr<MsiDatabase> reread = MsiDatabase::Open(copy.windowsPath.c_str());
    EXPECT_EQ(Text(MsiDatabase::GetPropertyString(reread, u"GREETING")), "it's new");
    EXPECT_EQ(Text(MsiDatabase::GetPropertyString(reread, u"COUNT")), "-5");
}

TEST_F(MsiAccessDatabase, ErrorRecordsUseThePackagesErrorTable)
{
    // Field 1 holds the error number that selects the message; the fields after it fill the places
    // of the template, so [2] becomes "disk".
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(2);
    record->SetInteger(1, 25000);
    record->SetString(2, u"disk");
    // No Error table: the record is formatted without a template.
    testsupport::Package bare = CopyWith({"DROP TABLE `Error`"});
    MsiSmartPtr<MsiDatabase> withoutErrors = MsiDatabase::Open(bare.windowsPath.c_str());
    ASSERT_FALSE(withoutErrors->TableExists(u"Error"));
    MsiOmegaString plain;
    withoutErrors->FormatErrorRecord(plain, record);
    // Without a template each field is listed with its number and a space behind it, which
    // explains the one at the end.
    EXPECT_EQ(Text(plain), "1: 25000 2: disk ");

    testsupport::Package copy =
        CopyWith({"INSERT INTO `Error` (`Error`, `Message`) VALUES (25000, 'Out of [2] space')"});
    MsiSmartPtr<MsiDatabase> withErrors = MsiDatabase::Open(copy.windowsPath.c_str());
    MsiOmegaString text;
    withErrors->FormatErrorRecord(text, record);
    EXPECT_EQ(Text(text), "Out of disk space");

    // The only field is null, so there is no error number to look up and the call is refused.
    MsiSmartPtr<MsiRecord> nullNumber = MsiRecord::Create(1);
    EXPECT_EQ(CatchMsiError([&] { withErrors->FormatErrorRecord(text, nullNumber); }).GetErrorCode(),
              ERROR_INVALID_PARAMETER);
}

TEST_F(MsiAccessDatabase, TransformsAndMerges)
{
    // The copy differs from the base in one value, which makes the transform easy to check.
    testsupport::Package changed =
        CopyWith({"UPDATE `Property` SET `Value`='changed' WHERE `Property`='GREETING'"});
    MsiSmartPtr<MsiDatabase> target = MsiDatabase::Open(changed.windowsPath.c_str());
    const std::u16string transform = testsupport::ZPath(Builder().Folder() / "wrappers.mst");
    // The transform holds what leads from m_database, the reference, to the changed copy.
    target->GenerateTransform(m_database, transform.c_str());
    // Comes after GenerateTransform because it writes summary information into a transform file
    // that must already exist.
    target->CreateTransformSummaryInfo(m_database, transform.c_str(), 0, 0);

    testsupport::Package base = CopyWith({});
    MsiSmartPtr<MsiDatabase> applied = MsiDatabase::Open(base.windowsPath.c_str(), MSIDBOPEN_TRANSACT);
    applied->ApplyTransform(transform.c_str(), 0);
    // This copy started with "hello", so "changed" must come from the transform.
    EXPECT_EQ(Text(MsiDatabase::GetPropertyString(applied, u"GREETING")), "changed");
    const std::u16string missing = testsupport::ZPath(Builder().Folder() / "none.mst");
    EXPECT_NE(CatchMsiError([&] { applied->ApplyTransform(missing.c_str(), 0); }).GetErrorCode(), 0);

    // Same keys with different values conflict: false, and the error table lists the table.
    EXPECT_FALSE(applied->Merge(m_database, u"MergeErrors"));
    // The conflict is GREETING, which is "changed" here since the transform but "hello" in
    // m_database.
    EXPECT_TRUE(applied->TableExists(u"MergeErrors"));
    const testsupport::Package extra = Builder().FromIdt(wrappertest::kTestData / "merge");
    // The rows merged from this package do not conflict with those here, so the merge succeeds and
    // EXTRA arrives.
    EXPECT_TRUE(applied->Merge(MsiDatabase::Open(extra.windowsPath.c_str()), u"MergeErrors"));
    EXPECT_EQ(Text(MsiDatabase::GetPropertyString(applied, u"EXTRA")), "1");
}

}  // namespace
