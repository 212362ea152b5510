/*
 * Runs the database, view, record and summary calls against real package files. The suite builds
 * its packages once; each fixture test starts with a read-only handle on the shared one and makes
 * its own copy or new file where it needs to write one. Results are read back through queries, and
 * where the file matters through a fresh open, since changes reach it only with a commit. Failures
 * are checked by return code and often by the last error record, which is cleared by reading it.
 * Some tests also look from outside, at raw bytes, compound file streams, process resources or
 * what the msiinfo command prints.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "machine/Machine.h"
#include "msi/CompoundFile.h"
#include "msi/MsiHandles.h"
#include "msi/MsiTestSupport.h"
#include "msi/SafeOpen.h"
#include "msidefs.h"
#include "testsupport/packages/PackageBuilder.h"

using msitest::Exec;
using msitest::Handle;
using msitest::Rows;
using msitest::Text;
using testsupport::Package;
using testsupport::PackageBuilder;

namespace
{

const std::filesystem::path kTestData = ZT_MSI_TESTDATA;

// s_sample is compiled from sample.wxs with language 1033, and s_maker is the same package with
// the ZTSummaryProduct table imported. m_db is a new read-only open of s_maker for each test, so
// temporary rows and tables made through it do not reach the next test. The shared files
// themselves must stay unchanged; WritableCopy gives a test a file of its own.
class MsiDatabaseTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the builder makes both packages, and s_maker is derived from
        // s_sample.
        s_builder = new PackageBuilder;
        s_sample = new Package(
            s_builder->FromWxs(kTestData / "sample.wxs", {{"Lang", "1033"}, {"Title", "Sample Product"}}));
        s_maker = new Package(s_builder->WithIdt(*s_sample, {kTestData / "maker" / "ZTSummaryProduct.idt"}));
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order, the packages before the builder that made them.
        delete s_maker;
        delete s_sample;
        delete s_builder;
    }

    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test's body, so the tests can
        // rely on m_db being open.
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(s_maker->windowsPath.c_str(), MSIDBOPEN_READONLY, m_db.out()));
    }

    // The last error record's field 1, or 0 when there is none; takes the record.
    static int LastError(std::u16string* argument3 = nullptr)
    {
        Handle record(MsiGetLastErrorRecord());
        if (!record)
        {
            return 0;
        }
        // For error 2228 field 3 names the table the query could not find.
        if (argument3)
        {
            *argument3 = Text(record, 3);
        }
        return MsiRecordGetInteger(record, 1);
    }

    // A writable copy of the sample package.
    Package WritableCopy() { return s_builder->WithQueries(*s_maker, {}); }

    static PackageBuilder* s_builder;
    static Package* s_sample;
    static Package* s_maker;
    Handle m_db;
};

PackageBuilder* MsiDatabaseTest::s_builder = nullptr;
Package* MsiDatabaseTest::s_sample = nullptr;
Package* MsiDatabaseTest::s_maker = nullptr;

}  // namespace

TEST_F(MsiDatabaseTest, OpenFailuresGiveErrorCodes)
{
    testsupport::TempDir dir("open");
    std::ofstream(dir.Path() / "text.msi") << "this is not a compound file";
    {
        // The first 1536 bytes of a real package: the file starts like a valid one, but most of
        // what its beginning refers to is cut off. This differs from text.msi, which is wrong from
        // its first byte.
        std::ifstream in(s_sample->path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir.Path() / "truncated.msi", std::ios::binary) << bytes.substr(0, 1536);
    }
    for (const char* name : {"missing.msi", "text.msi", "truncated.msi"})
    {
        Handle db;
        EXPECT_EQ(
            static_cast<UINT>(ERROR_OPEN_FAILED),
            MsiOpenDatabaseW(testsupport::ZPath(dir.Path() / name).c_str(), MSIDBOPEN_READONLY, db.out()))
            << name;
        // A failed open writes no handle, so the variable still holds 0.
        EXPECT_EQ(0u, static_cast<MSIHANDLE>(db));
    }
    // A package with damaged bytes that crash libmsi when it reads them: an error code here.
    const std::u16string corrupt = testsupport::ZPath(kTestData / "corrupt" / "crashes-libmsi.msi");
    Handle damaged;
    EXPECT_EQ(static_cast<UINT>(ERROR_OPEN_FAILED),
              MsiOpenDatabaseW(corrupt.c_str(), MSIDBOPEN_READONLY, damaged.out()));
    // Reading the summary by path, without opening a database first, has to refuse the same file.
    EXPECT_EQ(static_cast<UINT>(ERROR_OPEN_FAILED),
              MsiGetSummaryInformationW(0, corrupt.c_str(), 0, damaged.out()));
    // Damage that libmsi meets only when a query names a table of "" (which the file's tables
    // list): opening it once passed a check that read the listed tables whole.
    // And damage on which libmsi corrupts its heap: whether that crashes depends on the heap it
    // meets, so the helper runs with a fresh one and glibc's checked allocator.
    for (const char* name : {"empty-table-name-1.msi", "heap-corruption-after-check.msi"})
    {
        const std::u16string path =
            testsupport::ZPath(kTestData.parent_path() / "fuzz" / "msi_open_query" / "crashes" / name);
        // The result must be an ordinary error code in this process: a crash would end the whole
        // test run, not just fail one expectation.
        EXPECT_EQ(static_cast<UINT>(ERROR_OPEN_FAILED),
                  MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, damaged.out()))
            << name;
    }

    Handle db;
    // A null path is a mistake in the call and gets its own code, unlike a path that cannot be
    // opened.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER),
              MsiOpenDatabaseW(nullptr, MSIDBOPEN_READONLY, db.out()));
    EXPECT_EQ(MSIDBSTATE_READ, MsiGetDatabaseState(m_db));
    // The state call has no error code to return, so a handle that is no database shows as a state
    // of its own.
    EXPECT_EQ(MSIDBSTATE_ERROR, MsiGetDatabaseState(0));
}

// Calls that libmsi answered with a crash: a parameter query executed without a record (each `?`
// is then null) and the keys of a system table of a file libmsi reads without one.
TEST_F(MsiDatabaseTest, CallsLibmsiCrashedOnGiveResults)
{
    Handle view;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseOpenViewW(m_db, u"SELECT `Value` FROM `Property` WHERE `Property` = ?", view.out()));
    // Executed with record 0, the marker is null. No row has a null `Property`, as it is the
    // table's key, so the fetch below finds the end at once instead of failing.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    Handle row;
    EXPECT_EQ(static_cast<UINT>(ERROR_NO_MORE_ITEMS), MsiViewFetch(view, row.out()));

    // A transform opened as a database: libmsi's key lookup of its system tables crashed.
    const Package changed = s_builder->WithQueries(
        *s_sample, {"INSERT INTO `Property` (`Property`, `Value`) VALUES ('CHANGED', 'yes')"});
    const Package made = s_builder->Transform(*s_sample, changed);
    Handle transform;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(made.windowsPath.c_str(), MSIDBOPEN_READONLY, transform.out()));
    for (const char16_t* table : {u"_Storages", u"_Streams", u"_Tables", u"_Columns"})
    {
        Handle keys;
        // The return code is deliberately left open: the point is that the call comes back for
        // each of these names.
        MsiDatabaseGetPrimaryKeysW(transform, table, keys.out());
    }
}

// The helper's verdict is kept in the machine under the file's identity and under its contents, so
// another process, or a copy of a checked file, is answered without a second check.
TEST_F(MsiDatabaseTest, CheckVerdictsAreKeptByTheMachine)
{
    const std::filesystem::path verdicts = winplatform::Machine::Current().ProcDir() / "msicheck";
    std::filesystem::remove_all(verdicts);  // only this test's verdicts below
    const Package copy = WritableCopy();
    // Kept by identity only once the file has been left alone (IdentitySettled).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // This open runs the check and leaves its verdicts in the folder emptied above.
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    std::filesystem::path byContents;
    int byIdentity = 0;
    for (const auto& entry : std::filesystem::directory_iterator(verdicts))
    {
        const std::string name = entry.path().filename().string();
        // Verdicts found by contents have "-package-" in their names, those found by file identity
        // "-file-". One open of a settled file is expected to leave at least one of each.
        if (name.find("-package-") != std::string::npos)
        {
            std::ifstream in(entry.path());
            std::string word;
            in >> word;
            EXPECT_EQ("safe", word);
            if (std::filesystem::file_size(entry.path()) > 0)
            {
                // Remembered so that the verdict can be rewritten below.
                byContents = entry.path();
            }
        }
        byIdentity += name.find("-file-") != std::string::npos;
    }
    ASSERT_FALSE(byContents.empty());
    EXPECT_GE(byIdentity, 1);

    // A second copy of the same bytes is a new file: its verdict comes from the contents' one.
    std::ofstream(byContents, std::ios::trunc) << "unsafe\n";
    const std::filesystem::path second = copy.path.parent_path() / "second-copy.msi";
    std::filesystem::copy_file(copy.path, second);
    Handle refused;
    // The bytes are sound, and only the kept verdict was changed to say otherwise. That the copy
    // is refused therefore shows that its answer came from the verdict kept for its contents and
    // not from a second check.
    EXPECT_EQ(static_cast<UINT>(ERROR_OPEN_FAILED),
              MsiOpenDatabaseW(testsupport::ZPath(second).c_str(), MSIDBOPEN_READONLY, refused.out()));
    // The true verdict is put back, since it would otherwise refuse any later open of a file with
    // the same bytes.
    std::ofstream(byContents, std::ios::trunc) << "safe\n";
}

// A file changed within the file clock's tick may change again and keep its identity, so its
// verdict goes by contents until it has been left alone.
TEST(MsiCheckVerdicts, IdentityCountsOnlyForAFileLeftAlone)
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Builds a file status whose change and write times both lie `ns` nanoseconds before now; a
    // negative value lies in the future.
    const auto changedAgo = [&](long long ns)
    {
        struct stat status = {};
        // The time is held as one count of nanoseconds so that a subtraction can cross a second.
        // At 10 s and 1,000,000 ns, going back 4,000,000 ns gives 9 s and 997,000,000 ns once it
        // is split again.
        const long long at = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec - ns;
        status.st_ctim = {static_cast<time_t>(at / 1000000000LL), static_cast<long>(at % 1000000000LL)};
        status.st_mtim = status.st_ctim;
        return status;
    };
    EXPECT_FALSE(winplatform::msi::IdentitySettled(changedAgo(-5'000'000'000LL)));  // in the future
    EXPECT_FALSE(winplatform::msi::IdentitySettled(changedAgo(0)));
    // Four milliseconds are too recent to rely on, two seconds are long enough. The exact limit
    // lies in between and is not fixed by this test.
    EXPECT_FALSE(winplatform::msi::IdentitySettled(changedAgo(4'000'000)));
    EXPECT_TRUE(winplatform::msi::IdentitySettled(changedAgo(2'000'000'000LL)));
    struct stat recentContents = changedAgo(2'000'000'000LL);
    // The change time is two seconds old and alone would pass; the write time of one millisecond
    // ago has to be enough to refuse.
    recentContents.st_mtim = changedAgo(1'000'000).st_mtim;  // contents written just now
    EXPECT_FALSE(winplatform::msi::IdentitySettled(recentContents));
}

TEST_F(MsiDatabaseTest, JoinsOfFourTablesOrderedAndFiltered)
{
    const auto rows = Rows(m_db,
                           u"SELECT `Feature`.`Feature`, `Component`.`Component`, `Directory`.`DefaultDir`, "
                           u"`File`.`FileName` FROM `Feature`, `FeatureComponents`, `Component`, `File` "
                           u"WHERE `Feature`.`Feature` = `FeatureComponents`.`Feature_` AND "
                           u"`FeatureComponents`.`Component_` = `Component`.`Component` AND "
                           u"`File`.`Component_` = `Component`.`Component` ORDER BY `Component`.`Component`");
    // Directory is not joined: every row pairs with each of its rows; keep the four-table join honest.
    ASSERT_FALSE(rows.empty());
    // Five tables chained by their keys: feature to component through FeatureComponents, then
    // component to directory and file. Three files give exactly three rows, so a lost condition
    // would show up as extra pairings.
    const auto joined =
        Rows(m_db,
             u"SELECT `Feature`.`Feature`, `Component`.`Component`, `Directory`.`Directory`, `File`.`File` "
             u"FROM `Feature`, `FeatureComponents`, `Component`, `Directory`, `File` "
             u"WHERE `Feature`.`Feature` = `FeatureComponents`.`Feature_` AND "
             u"`FeatureComponents`.`Component_` = `Component`.`Component` AND "
             u"`Component`.`Directory_` = `Directory`.`Directory` AND `File`.`Component_` = "
             u"`Component`.`Component` ORDER BY `File`.`File`");
    EXPECT_EQ(
        (std::vector<std::string>{"Main|Core|INSTALLDIR|CoreTxt", "Documentation|Docs|INSTALLDIR|DocsTxt",
                                  "Documentation|Extra|INSTALLDIR|ExtraTxt"}),
        joined);

    // Main has no parent and Documentation is its child, which the parameter queries below find
    // from the other side.
    EXPECT_EQ((std::vector<std::string>{"Main"}),
              Rows(m_db, u"SELECT `Feature` FROM `Feature` WHERE `Feature_Parent` IS NULL"));
    EXPECT_EQ((std::vector<std::string>{"Main|1", "Documentation|3"}),
              Rows(m_db, u"SELECT `Feature`, `Level` FROM `Feature` ORDER BY `Level`"));

    // A parameter bound to "" finds the null columns.
    Handle parameters(MsiCreateRecord(1));
    MsiRecordSetStringW(parameters, 1, u"");
    EXPECT_EQ((std::vector<std::string>{"Main"}),
              Rows(m_db, u"SELECT `Feature` FROM `Feature` WHERE `Feature_Parent` = ?", parameters));
    // The same query and record object with a real value must match by text again, so the null
    // match above depends on the bound value and not on the statement.
    MsiRecordSetStringW(parameters, 1, u"Main");
    EXPECT_EQ((std::vector<std::string>{"Documentation"}),
              Rows(m_db, u"SELECT `Feature` FROM `Feature` WHERE `Feature_Parent` = ?", parameters));
}

TEST_F(MsiDatabaseTest, ExecutingAgainStartsOverAndFetchPastTheEndIs259)
{
    Handle view;
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(m_db, u"SELECT `Feature` FROM `Feature`", view.out()));
    Handle row;
    // Opening a view only prepares the query. A fetch before the execute is an error and not an
    // empty result.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewFetch(view, row.out()));  // not executed yet
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
    // One row has already been fetched. The second execute has to go back to the start, so the
    // loop counts both features; continuing from the old position would count 1.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    int count = 0;
    while (MsiViewFetch(view, row.out()) == ERROR_SUCCESS)
    {
        ++count;
    }
    EXPECT_EQ(2, count);
    // Asking again past the end gives the same answer, and the next line shows that reaching the
    // end leaves no error record.
    EXPECT_EQ(static_cast<UINT>(ERROR_NO_MORE_ITEMS), MsiViewFetch(view, row.out()));
    EXPECT_EQ(0, LastError());
    ASSERT_EQ(ERROR_SUCCESS, MsiViewClose(view));
    // A closed view is back in the state before its execute and fails in the same way.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewFetch(view, row.out()));
}

TEST_F(MsiDatabaseTest, BadQueriesLeaveTheirErrorRecord)
{
    Handle view;
    std::u16string table;
    EXPECT_EQ(static_cast<UINT>(ERROR_BAD_QUERY_SYNTAX),
              MsiDatabaseOpenViewW(m_db, u"SELECT * FROM `NoSuchTable`", view.out()));
    // Both bad statements return ERROR_BAD_QUERY_SYNTAX, so only the record tells them apart: 2228
    // with the table's name for a missing table, 2232 for text that does not parse.
    EXPECT_EQ(2228, LastError(&table));
    EXPECT_EQ(u"NoSuchTable", table);
    EXPECT_EQ(0, LastError());  // taken once, then cleared

    EXPECT_EQ(static_cast<UINT>(ERROR_BAD_QUERY_SYNTAX),
              MsiDatabaseOpenViewW(m_db, u"SELEC * FROM", view.out()));
    EXPECT_EQ(2232, LastError());
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE),
              MsiDatabaseOpenViewW(0, u"SELECT * FROM `Feature`", view.out()));

    Handle keys;
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_TABLE),
              MsiDatabaseGetPrimaryKeysW(m_db, u"NoSuchTable", keys.out()));
    // The table has a key of two columns: field 0 names the table and the key columns follow in
    // their order. The count of 2 leaves out field 0.
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseGetPrimaryKeysW(m_db, u"FeatureComponents", keys.out()));
    EXPECT_EQ(2u, MsiRecordGetFieldCount(keys));
    EXPECT_EQ(u"FeatureComponents", Text(keys, 0));
    EXPECT_EQ(u"Feature_", Text(keys, 1));
    EXPECT_EQ(u"Component_", Text(keys, 2));
}

TEST_F(MsiDatabaseTest, ColumnTypesAreWindowsInstallerTexts)
{
    // Temporary columns have type letters of their own, and a temporary table can be added to the
    // read-only package for this.
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db,
                   u"CREATE TABLE `Scratch` (`Key` CHAR(72) NOT NULL TEMPORARY, `Count` LONG TEMPORARY, "
                   u"`Small` SHORT NOT NULL TEMPORARY PRIMARY KEY `Key`) HOLD"));
    struct Case
    {
        const char16_t* query;
        std::vector<std::string> names;
        std::vector<std::string> types;
    };
    // The Scratch row shows how a type text is built. `Key` CHAR(72) NOT NULL TEMPORARY gives g72:
    // the letter for a temporary text and its width. `Count` LONG gives J4, in upper case because
    // it may be null, with its size in bytes. `Small` SHORT NOT NULL gives j2.
    const Case cases[] = {
        {u"SELECT * FROM `ZTSummaryProduct`",
         {"ProductCode", "Version", "Title", "Size", "Language", "Notes", "Icon"},
         {"s38", "s72", "L64", "I4", "i2", "S255", "V0"}},
        {u"SELECT `Property`, `Value` FROM `Property`", {"Property", "Value"}, {"s72", "l0"}},
        {u"SELECT * FROM `Scratch`", {"Key", "Count", "Small"}, {"g72", "J4", "j2"}},
    };
    for (const Case& c : cases)
    {
        Handle view;
        // The view is not executed: names and types have to be known as soon as it is open.
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(m_db, c.query, view.out()));
        Handle names;
        Handle types;
        ASSERT_EQ(ERROR_SUCCESS, MsiViewGetColumnInfo(view, MSICOLINFO_NAMES, names.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewGetColumnInfo(view, MSICOLINFO_TYPES, types.out()));
        std::vector<std::string> gotNames;
        std::vector<std::string> gotTypes;
        // Both records have one field per column from 1 on, so one loop reads them side by side.
        for (UINT i = 1; i <= MsiRecordGetFieldCount(types); ++i)
        {
            gotNames.push_back(msitest::Narrow(Text(names, i)));
            gotTypes.push_back(msitest::Narrow(Text(types, i)));
        }
        EXPECT_EQ(c.names, gotNames) << msitest::Narrow(c.query);
        EXPECT_EQ(c.types, gotTypes) << msitest::Narrow(c.query);
        Handle bad;
        // A value that names neither kind of column information must be refused.
        EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER),
                  MsiViewGetColumnInfo(view, static_cast<MSICOLINFO>(5), bad.out()));
    }
}

TEST_F(MsiDatabaseTest, ReadOnlyDatabaseTakesTemporaryTablesColumnsAndRows)
{
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db,
                                  u"CREATE TABLE `Cost` (`Name` CHAR(72) NOT NULL TEMPORARY, `Size` LONG "
                                  u"TEMPORARY PRIMARY KEY `Name`) HOLD"));
    // INSERT needs the word TEMPORARY as well; without it the row would count as a persistent one.
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db, u"INSERT INTO `Cost` (`Name`, `Size`) VALUES ('disk', 42) TEMPORARY"));
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, u"ALTER TABLE `Feature` ADD `Chosen` SHORT TEMPORARY HOLD"));
    // Allowed although `Feature` is a persistent table: the ALTER before it noted `Chosen` as
    // temporary, and the update sets no other column.
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, u"UPDATE `Feature` SET `Chosen` = 1 WHERE `Feature` = 'Main'"));
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db, u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('TEMPPROP', 'x') TEMPORARY"));

    // A second handle of the same database sees them all.
    Handle second(winplatform::msi::DuplicateMsiHandle(m_db));
    ASSERT_NE(0u, static_cast<MSIHANDLE>(second));
    EXPECT_EQ((std::vector<std::string>{"disk|42"}), Rows(second, u"SELECT * FROM `Cost`"));
    // Only Main was updated. The new column is null for Documentation and reads as empty text.
    EXPECT_EQ((std::vector<std::string>{"Main|1", "Documentation|"}),
              Rows(second, u"SELECT `Feature`, `Chosen` FROM `Feature`"));
    EXPECT_EQ((std::vector<std::string>{"x"}),
              Rows(second, u"SELECT `Value` FROM `Property` WHERE `Property` = 'TEMPPROP'"));
    EXPECT_EQ(MSIDBSTATE_READ, MsiGetDatabaseState(second));
    EXPECT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(m_db));  // nothing to write on a read-only database

    // A fresh open of the file knows nothing of them.
    Handle fresh;
    // This opens the file anew while m_db still holds its additions, which shows that they live in
    // the open database and not in the file.
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(s_maker->windowsPath.c_str(), MSIDBOPEN_READONLY, fresh.out()));
    Handle view;
    EXPECT_EQ(static_cast<UINT>(ERROR_BAD_QUERY_SYNTAX),
              MsiDatabaseOpenViewW(fresh, u"SELECT * FROM `Cost`", view.out()));
}

TEST_F(MsiDatabaseTest, ModifyInsertsUpdatesAndDeletesRows)
{
    const Package copy = WritableCopy();
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
    Handle view;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseOpenViewW(db, u"SELECT `Property`, `Value` FROM `Property`", view.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    // A record made by hand and not fetched from a view. INSERT, ASSIGN and DELETE take it by its
    // values, while UPDATE below refuses it.
    Handle row(MsiCreateRecord(2));
    MsiRecordSetStringW(row, 1, u"NEWPROP");
    MsiRecordSetStringW(row, 2, u"one");
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_INSERT, row));

    // Inserting an existing key fails with 2259 in the error record, which callers tolerate.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewModify(view, MSIMODIFY_INSERT, row));
    EXPECT_EQ(2259, LastError());

    // Only a row the view fetched is written back by an update.
    MsiRecordSetStringW(row, 2, u"two");
    // The key NEWPROP exists, so the refusal is due to the record's origin and not to a missing
    // row.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewModify(view, MSIMODIFY_UPDATE, row));
    Handle fetched;
    {
        Handle single;
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db,
                                                      u"SELECT `Property`, `Value` FROM `Property` WHERE "
                                                      u"`Property` = 'NEWPROP'",
                                                      single.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(single, 0));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(single, fetched.out()));
        // The record was fetched by `single`, and `view` must refuse it although both select from
        // the same table. The view that fetched it accepts it two lines further down.
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewModify(view, MSIMODIFY_UPDATE, fetched));
        MsiRecordSetStringW(fetched, 2, u"two");
        ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(single, MSIMODIFY_UPDATE, fetched));
    }
    EXPECT_EQ((std::vector<std::string>{"two"}),
              Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'NEWPROP'"));

    MsiRecordSetStringW(row, 2, u"three");
    // ASSIGN goes by the key: it overwrites the row NEWPROP here and adds the row ASSIGNED below,
    // with neither record ever fetched.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_ASSIGN, row));
    Handle other(MsiCreateRecord(2));
    MsiRecordSetStringW(other, 1, u"ASSIGNED");
    MsiRecordSetStringW(other, 2, u"new");
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_ASSIGN, other));

    // Refresh and seek read the row of the record's key back.
    Handle probe(MsiCreateRecord(2));
    // Only the key is filled in; the seek finds the row and fills in the value.
    MsiRecordSetStringW(probe, 1, u"NEWPROP");
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_SEEK, probe));
    EXPECT_EQ(u"three", Text(probe, 2));
    MsiRecordSetStringW(probe, 2, u"stale");
    // Refresh throws away what the caller put into the record and reads the stored row again.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_REFRESH, probe));
    EXPECT_EQ(u"three", Text(probe, 2));

    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_DELETE, row));
    EXPECT_TRUE(Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'NEWPROP'").empty());
    // The row is already gone. Deleting it again is an error and must not touch another row, which
    // the last check confirms.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewModify(view, MSIMODIFY_DELETE, row));
    EXPECT_EQ((std::vector<std::string>{"new"}),
              Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ASSIGNED'"));
}

// A read-only database can never keep a change: every write that would need a commit fails (1627,
// error record 2259) and leaves the rows as they were; temporary rows, columns and tables stay
// writable, and the commit has nothing to write.
// A view writes back the rows it fetched: also when it selects no key, while it deletes as it goes,
// and never onto another row's key.
TEST_F(MsiDatabaseTest, ModifyThroughAViewWritesTheRowsItFetched)
{
    // The file does not exist yet: MSIDBOPEN_CREATE makes it, in the builder's folder.
    const std::u16string path = testsupport::ZPath(s_builder->Folder() / "phones.msi");
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, db.out()));
    ASSERT_EQ(ERROR_SUCCESS, Exec(db,
                                  u"CREATE TABLE `phone` (`id` INT NOT NULL, `name` CHAR(32), `number` "
                                  u"CHAR(32) PRIMARY KEY `id`)"));
    for (const char16_t* row : {u"1, 'Abe', '8675309'", u"2, 'Bob', '555-1212'", u"3, 'Cy', '911'"})
    {
        ASSERT_EQ(
            ERROR_SUCCESS,
            Exec(db, std::u16string(u"INSERT INTO `phone` (`id`, `name`, `number`) VALUES (") + row + u")"));
    }
    // The rows as first stored, for comparison after each refused change.
    const std::vector<std::string> all = {"1|Abe|8675309", "2|Bob|555-1212", "3|Cy|911"};

    // A key moved onto another row's key is refused, and both rows stay as they were.
    for (const char16_t* sql :
         {u"SELECT * FROM `phone` WHERE `id` = 1", u"SELECT * FROM `phone` ORDER BY `id`"})
    {
        Handle view;
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db, sql, view.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
        Handle row;
        ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
        EXPECT_FALSE(MsiRecordIsNull(row, 0));  // field 0 of a fetched row holds a number
        EXPECT_NE(0, MsiRecordGetInteger(row, 0));
        // Row 1 is given the key of row 2. Writing it would either lose Bob's row or leave two
        // rows with one key.
        MsiRecordSetInteger(row, 1, 2);
        MsiRecordSetStringW(row, 2, u"Moved");
        EXPECT_EQ(UINT(ERROR_FUNCTION_FAILED), MsiViewModify(view, MSIMODIFY_UPDATE, row));
        EXPECT_EQ(all, Rows(db, u"SELECT * FROM `phone` ORDER BY `id`"));
    }

    // Without the key column every fetched row is still its own, also where the table's index
    // answers the select.
    struct KeylessCase
    {
        const char16_t* sql;
        const char16_t* number;
        std::vector<std::string> rows;
    };
    // The cases build on each other: the first changes Bob's number to 7, the second sets all
    // three to 0. Each expected list is the whole table, so a write to a wrong row would show.
    const KeylessCase keyless[] = {
        {u"SELECT `number` FROM `phone` WHERE `name` = 'Bob'",
         u"7",
         {"1|Abe|8675309", "2|Bob|7", "3|Cy|911"}},
        {u"SELECT `number` FROM `phone`", u"0", {"1|Abe|0", "2|Bob|0", "3|Cy|0"}},
    };
    for (const KeylessCase& c : keyless)
    {
        Handle view;
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db, c.sql, view.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
        Handle row;
        // Each row is updated while the view is still stepping, so the writes must not disturb the
        // position of the fetch.
        while (MsiViewFetch(view, row.out()) == ERROR_SUCCESS)
        {
            // The view has to know the key of the row to write it back, but the caller must see
            // just the one column it selected.
            EXPECT_EQ(1u, MsiRecordGetFieldCount(row));
            MsiRecordSetStringW(row, 1, c.number);
            EXPECT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_UPDATE, row));
        }
        EXPECT_EQ(c.rows, Rows(db, u"SELECT * FROM `phone` ORDER BY `id`")) << msitest::Narrow(c.sql);
    }

    // Deleting while stepping: the view's position stays, so every selected row goes.
    {
        Handle view;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiDatabaseOpenViewW(db, u"SELECT * FROM `phone` WHERE `id` <= 2", view.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
        // Two rows match. If the delete of the first moved the view's position, the second fetch
        // would skip a row or find the end.
        for (int i = 0; i < 2; ++i)
        {
            Handle row;
            ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
            EXPECT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_DELETE, row));
        }
        // Past the end the caller's handle variable is cleared.
        MSIHANDLE stale = 12345;
        EXPECT_EQ(UINT(ERROR_NO_MORE_ITEMS), MsiViewFetch(view, &stale));
        EXPECT_EQ(0u, stale);
    }
    // Cy's row was outside the condition and keeps the 0 written by the loop above.
    EXPECT_EQ((std::vector<std::string>{"3|Cy|0"}), Rows(db, u"SELECT * FROM `phone`"));
    // Both arguments are wrong, and the missing place for the result is reported before the handle
    // is.
    EXPECT_EQ(UINT(ERROR_INVALID_PARAMETER), MsiViewFetch(0, nullptr));

    // Which tables are kept in the file.
    ASSERT_EQ(ERROR_SUCCESS, Exec(db, u"CREATE TABLE `held` (`k` CHAR(10) TEMPORARY PRIMARY KEY `k`) HOLD"));
    // The four answers: stored in the file, held in memory only, no such table, and a call that
    // cannot be answered because its name or handle is missing.
    EXPECT_EQ(MSICONDITION_TRUE, MsiDatabaseIsTablePersistentW(db, u"phone"));
    EXPECT_EQ(MSICONDITION_FALSE, MsiDatabaseIsTablePersistentW(db, u"held"));
    EXPECT_EQ(MSICONDITION_NONE, MsiDatabaseIsTablePersistentW(db, u"nosuch"));
    EXPECT_EQ(MSICONDITION_ERROR, MsiDatabaseIsTablePersistentW(db, nullptr));
    EXPECT_EQ(MSICONDITION_ERROR, MsiDatabaseIsTablePersistentW(0, u"phone"));

    // A persistent table cannot be keyed by a temporary column.
    EXPECT_EQ(UINT(ERROR_FUNCTION_FAILED),
              Exec(db, u"CREATE TABLE `bad` (`k` CHAR(10) TEMPORARY, `v` SHORT PRIMARY KEY `k`)"));
    // The mirror image of the refused table: here the key is persistent and the other column
    // temporary, which is allowed.
    EXPECT_EQ(ERROR_SUCCESS,
              Exec(db, u"CREATE TABLE `good` (`k` CHAR(10), `v` SHORT TEMPORARY PRIMARY KEY `k`)"));
}

// A file the open makes exists from the open on and goes unless it was committed.
TEST_F(MsiDatabaseTest, UncommittedNewFilesGoWithTheDatabase)
{
    const auto exists = [](const std::filesystem::path& path) { return std::filesystem::exists(path); };
    const std::filesystem::path created = s_builder->Folder() / "created.msi";
    const std::filesystem::path output = s_builder->Folder() / "output.msi";
    // The round without a commit comes first and leaves both paths free, so the second round
    // starts under the same conditions.
    for (const bool commit : {false, true})
    {
        {
            Handle db;
            ASSERT_EQ(ERROR_SUCCESS,
                      MsiOpenDatabaseW(testsupport::ZPath(created).c_str(), MSIDBOPEN_CREATE, db.out()));
            // The file must be there right after the open, before anything has been committed.
            EXPECT_TRUE(exists(created));
            if (commit)
            {
                ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(db));
            }
        }
        // The handle was closed at the end of the block above, which released the database. The
        // file has to remain exactly when there was a commit.
        EXPECT_EQ(commit, exists(created));
        {
            Handle db;
            // A path in place of a mode: the shared package is only read, and the changes go to
            // `output`, which the open makes as a copy.
            ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(s_maker->windowsPath.c_str(),
                                                      testsupport::ZPath(output).c_str(), db.out()));
            EXPECT_TRUE(exists(output));
            if (commit)
            {
                ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(db));
            }
        }
        EXPECT_EQ(commit, exists(output));
    }
    // What was committed stays, also when a later open of it goes without a commit.
    {
        Handle db;
        // This time the file existed before the open, so closing without a commit must leave it
        // alone, scratch file aside.
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(testsupport::ZPath(created).c_str(), MSIDBOPEN_TRANSACT, db.out()));
    }
    EXPECT_TRUE(exists(created));
}

TEST_F(MsiDatabaseTest, ReadOnlyDatabaseRefusesPersistentWrites)
{
    // Reads the value anew on each call, so the same check works before and after the refused
    // writes.
    const auto value = [&]
    { return Rows(m_db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductLanguage'"); };
    const std::vector<std::string> before = value();
    ASSERT_EQ(1u, before.size());

    Handle view;
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(m_db,
                                                  u"SELECT `Property`, `Value` FROM `Property` WHERE "
                                                  u"`Property` = 'ProductLanguage'",
                                                  view.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    Handle row;
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
    // The row was fetched by this view and really changed, so an update of it would be valid on a
    // writable database. The failures below are due to the read-only open alone.
    MsiRecordSetStringW(row, 2, u"9999");
    Handle fresh(MsiCreateRecord(2));
    MsiRecordSetStringW(fresh, 1, u"FRESHPROP");
    MsiRecordSetStringW(fresh, 2, u"x");
    // Each mode that would write the fetched row. The error record is read in every round, which
    // also clears it, so one mode's record cannot pass for the next one's.
    for (const MSIMODIFY mode :
         {MSIMODIFY_UPDATE, MSIMODIFY_ASSIGN, MSIMODIFY_REPLACE, MSIMODIFY_MERGE, MSIMODIFY_DELETE})
    {
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewModify(view, mode, row)) << mode;
        EXPECT_EQ(2259, LastError()) << mode;
    }
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewModify(view, MSIMODIFY_INSERT, fresh));
    EXPECT_EQ(2259, LastError());
    for (const char16_t* sql :
         {u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('SQLPROP', 'x')",
          u"UPDATE `Property` SET `Value` = '9999' WHERE `Property` = 'ProductLanguage'",
          u"DELETE FROM `Property` WHERE `Property` = 'ProductLanguage'",
          u"CREATE TABLE `Kept` (`Name` CHAR(72) NOT NULL PRIMARY KEY `Name`)", u"DROP TABLE `Property`",
          u"ALTER TABLE `Property` ADD `Extra` SHORT"})
    {
        Handle statement;
        // Opening such a statement succeeds; it is refused when it is executed. Callers therefore
        // have to check the result of the execute as well.
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(m_db, sql, statement.out())) << msitest::Narrow(sql);
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiViewExecute(statement, 0))
            << msitest::Narrow(sql);
        EXPECT_EQ(2259, LastError()) << msitest::Narrow(sql);
    }
    // The error codes alone would not show a write that happened in spite of them, so the rows are
    // compared too.
    EXPECT_EQ(before, value());
    EXPECT_TRUE(Rows(m_db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'SQLPROP'").empty());

    // Temporary rows take every mode, as do temporary columns of a persistent table.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_INSERT_TEMPORARY, fresh));
    EXPECT_EQ((std::vector<std::string>{"x"}),
              Rows(m_db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'FRESHPROP'"));
    // From here on `Property` is a persistent table with one temporary column, and a write is
    // judged by the columns it touches.
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, u"ALTER TABLE `Property` ADD `Mark` SHORT TEMPORARY HOLD"));
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db, u"UPDATE `Property` SET `Mark` = 1 WHERE `Property` = 'ProductLanguage'"));
    Handle marks;
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(m_db,
                                                  u"SELECT `Property`, `Mark` FROM `Property` WHERE "
                                                  u"`Property` = 'ProductLanguage'",
                                                  marks.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(marks, 0));
    Handle marked;
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(marks, marked.out()));
    // The record also carries the persistent key, unchanged. Only the temporary column gets a new
    // value, so the update goes through.
    MsiRecordSetInteger(marked, 2, 2);
    EXPECT_EQ(ERROR_SUCCESS, MsiViewModify(marks, MSIMODIFY_UPDATE, marked));
    EXPECT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(m_db));
    // The temporary changes and the commit leave the persistent value as it was.
    EXPECT_EQ(before, value());
}

TEST_F(MsiDatabaseTest, ValidateReportsTheColumnAtFault)
{
    Handle view;
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(m_db, u"SELECT * FROM `ZTSummaryProduct`", view.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    Handle row;
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
    // As an existing row it is valid. Judged as a new row by the next call it is not, because its
    // own key is already in the table.
    EXPECT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_VALIDATE, row));
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_DATA), MsiViewModify(view, MSIMODIFY_VALIDATE_NEW, row));
    WCHAR column[32];
    DWORD length = 32;
    // The view keeps the finding of the last validation: the code is returned and the column's
    // name is written to the buffer.
    EXPECT_EQ(MSIDBERROR_DUPLICATEKEY, MsiViewGetErrorW(view, column, &length));
    EXPECT_EQ(u"ProductCode", std::u16string(column, length));

    MsiRecordSetStringW(row, 2, u"");  // Version is required
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_DATA), MsiViewModify(view, MSIMODIFY_VALIDATE, row));
    // `length` goes in as the buffer's size and comes back as the length of the name, so it has to
    // be set again before each call.
    length = 32;
    EXPECT_EQ(MSIDBERROR_REQUIRED, MsiViewGetErrorW(view, column, &length));
    EXPECT_EQ(u"Version", std::u16string(column, length));
}

TEST_F(MsiDatabaseTest, ExportThenImportGivesTheSameTable)
{
    testsupport::TempDir dir("idt");
    const std::u16string folder = testsupport::ZPath(dir.Path());
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseExportW(m_db, u"ZTSummaryProduct", folder.c_str(), u"first.idt"));
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseExportW(m_db, u"_ForceCodepage", folder.c_str(), u"codepage.idt"));
    // A table that does not exist is a failed query for the caller and not a problem with the
    // path.
    EXPECT_EQ(static_cast<UINT>(ERROR_BAD_QUERY_SYNTAX),
              MsiDatabaseExportW(m_db, u"NoSuchTable", folder.c_str(), u"none.idt"));

    auto read = [&](const char* name)
    {
        // Binary mode keeps the line ends as they are, since the comparisons below are meant byte
        // for byte.
        std::ifstream in(dir.Path() / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The exact form of the code page file: two empty lines, then the number and the name
    // separated by a tab. The package has code page 0.
    EXPECT_EQ("\r\n\r\n0\t_ForceCodepage\r\n", read("codepage.idt"));

    Handle target;
    const auto created = dir.Path() / "created.msi";
    // A new and empty database, so everything in the second export must have come from the
    // imported file.
    ASSERT_EQ(ERROR_SUCCESS,
              MsiOpenDatabaseW(testsupport::ZPath(created).c_str(), MSIDBOPEN_CREATE, target.out()));
    EXPECT_EQ(MSIDBSTATE_WRITE, MsiGetDatabaseState(target));
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseImportW(target, folder.c_str(), u"first.idt"));
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseImportW(target, folder.c_str(), u"codepage.idt"));
    EXPECT_EQ(static_cast<UINT>(ERROR_BAD_PATHNAME),
              MsiDatabaseImportW(target, folder.c_str(), u"missing.idt"));
    // The import works on the open database; the commit in between checks that the export
    // afterwards still sees the same table.
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(target));
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseExportW(target, u"ZTSummaryProduct", folder.c_str(), u"second.idt"));
    // Equal files show that column types, keys and rows all survived the way out and back in.
    EXPECT_EQ(read("first.idt"), read("second.idt"));

    // The code page goes in and out through _ForceCodepage in its exact form.
    std::ofstream(dir.Path() / "cp1252.idt", std::ios::binary) << "\r\n\r\n1252\t_ForceCodepage\r\n";
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseImportW(target, folder.c_str(), u"cp1252.idt"));
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseExportW(target, u"_ForceCodepage", folder.c_str(), u"cp-out.idt"));
    EXPECT_EQ("\r\n\r\n1252\t_ForceCodepage\r\n", read("cp-out.idt"));
    // The second row has no Size, which is an empty field between two tabs and must not turn into
    // a zero.
    EXPECT_NE(std::string::npos, read("second.idt").find("Other Product\t\t1031\tsecond row"));
}

// A new summary: the dictionary and absent texts read as empty, and the caller's buffer and count
// stay as they were; the dictionary takes no value.
TEST_F(MsiDatabaseTest, EmptySummaryPropertiesReadAsWindowsAnswers)
{
    const std::u16string path = testsupport::ZPath(s_builder->Folder() / "new-summary.msi");
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, db.out()));
    Handle summary;
    // Opened with room for two changes, so that the refused write at the end fails because of the
    // property and not because the summary is read-only.
    ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(db, nullptr, 2, summary.out()));
    // Start values the call would not produce by itself: 99 must be overwritten, while the text
    // and its length must come back unchanged.
    UINT type = 99;
    INT value = 0;
    FILETIME time{};
    WCHAR text[16] = u"kept";
    DWORD length = 16;
    EXPECT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(summary, PID_DICTIONARY, &type, &value, &time, text, &length));
    EXPECT_EQ(static_cast<UINT>(VT_EMPTY), type);
    type = 99;
    EXPECT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(summary, PID_AUTHOR, &type, &value, &time, text, &length));
    EXPECT_EQ(static_cast<UINT>(VT_EMPTY), type);
    EXPECT_EQ(u"kept", std::u16string(text));
    EXPECT_EQ(16u, length);
    // The same text type is accepted for ordinary text properties; the dictionary is refused
    // whatever is written to it.
    EXPECT_EQ(static_cast<UINT>(ERROR_DATATYPE_MISMATCH),
              MsiSummaryInfoSetPropertyW(summary, PID_DICTIONARY, VT_LPSTR, 0, nullptr, u"x"));
}

TEST_F(MsiDatabaseTest, SummaryInformationReadAndWritten)
{
    Handle summary;
    // The count of 0 opens the summary for reading only, which the refused title at the end of
    // this part relies on.
    ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(m_db, nullptr, 0, summary.out()));
    UINT type = 0;
    INT value = 0;
    FILETIME time{};
    WCHAR text[64];
    DWORD length = 64;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(summary, PID_COMMENTS, &type, &value, &time, text, &length));
    EXPECT_EQ(static_cast<UINT>(VT_LPSTR), type);
    EXPECT_EQ(u"Sample package", std::u16string(text, length));
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(summary, PID_PAGECOUNT, &type, &value, &time, nullptr, nullptr));
    EXPECT_EQ(static_cast<UINT>(VT_I4), type);
    EXPECT_EQ(200, value);
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(summary, PID_CREATE_DTM, &type, &value, &time, nullptr, nullptr));
    EXPECT_EQ(static_cast<UINT>(VT_FILETIME), type);
    EXPECT_NE(0u, time.dwHighDateTime);
    // Room for three characters, while the template has ten. The call reports the full length
    // without a terminator, so the caller can make a buffer of the right size and ask again.
    length = 3;
    EXPECT_EQ(static_cast<UINT>(ERROR_MORE_DATA),
              MsiSummaryInfoGetPropertyW(summary, PID_TEMPLATE, &type, &value, &time, text, &length));
    EXPECT_EQ(10u, length);  // "Intel;1033"
    // A number that is no known property is an error, unlike a known property without a value,
    // which reads as empty.
    EXPECT_EQ(static_cast<UINT>(ERROR_UNKNOWN_PROPERTY),
              MsiSummaryInfoGetPropertyW(summary, 99, &type, &value, &time, text, &length));
    UINT count = 0;
    ASSERT_EQ(ERROR_SUCCESS, MsiSummaryInfoGetPropertyCount(summary, &count));
    EXPECT_GE(count, 10u);
    // A null place for the count is accepted and the call still succeeds.
    EXPECT_EQ(ERROR_SUCCESS, MsiSummaryInfoGetPropertyCount(summary, nullptr));
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
              MsiSummaryInfoSetPropertyW(summary, PID_TITLE, VT_LPSTR, 0, nullptr, u"read only"));

    // Written by path, persisted, and read back by a new open.
    const Package copy = WritableCopy();
    {
        Handle writable;
        // Opened by path with room for five changes. Four are made, and the fifth attempt has the
        // wrong type for a title and must be refused without spoiling the others.
        ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(0, copy.windowsPath.c_str(), 5, writable.out()));
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiSummaryInfoSetPropertyW(writable, PID_TITLE, VT_LPSTR, 0, nullptr, u"Retitled"));
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiSummaryInfoSetPropertyW(writable, PID_WORDCOUNT, VT_I4, 3, nullptr, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiSummaryInfoSetPropertyW(writable, PID_CODEPAGE, VT_I2, 1252, nullptr, nullptr));
        FILETIME saved{0x12345678, 0x01D00000};
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiSummaryInfoSetPropertyW(writable, PID_LASTSAVE_DTM, VT_FILETIME, 0, &saved, nullptr));
        EXPECT_EQ(static_cast<UINT>(ERROR_DATATYPE_MISMATCH),
                  MsiSummaryInfoSetPropertyW(writable, PID_TITLE, VT_I4, 1, nullptr, nullptr));
        // Setting values only changes the open summary; this call writes them to the file. The
        // block then closes the handle before the file is read again.
        ASSERT_EQ(ERROR_SUCCESS, MsiSummaryInfoPersist(writable));
    }
    Handle reread;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(0, copy.windowsPath.c_str(), 0, reread.out()));
    length = 64;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(reread, PID_TITLE, &type, &value, &time, text, &length));
    EXPECT_EQ(u"Retitled", std::u16string(text, length));
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(reread, PID_WORDCOUNT, &type, &value, &time, nullptr, nullptr));
    EXPECT_EQ(3, value);
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(reread, PID_CODEPAGE, &type, &value, &time, nullptr, nullptr));
    // The code page was written as a 16-bit number and must keep that type, not become the 32-bit
    // one used for the word count.
    EXPECT_EQ(static_cast<UINT>(VT_I2), type);
    EXPECT_EQ(1252, value);
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(reread, PID_LASTSAVE_DTM, &type, &value, &time, nullptr, nullptr));
    EXPECT_EQ(0x12345678u, time.dwLowDateTime);
    EXPECT_EQ(static_cast<UINT>(ERROR_OPEN_FAILED),
              MsiGetSummaryInformationW(0, u"Z:\\no\\such.msi", 0, reread.out()));
}

// Summary texts are bytes in the summary's code page: written so, and read back through it.
size_t OpenDescriptors()
{
    // Counts the entries Linux lists for this process. The listing holds a descriptor of its own,
    // which is part of every count, so the numbers are meant to be compared with each other and
    // not taken as exact.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// libmsi kept every package file it opened; the layer closes it once the database is gone, and
// not before: a summary outliving its database's handle still reads.
TEST_F(MsiDatabaseTest, ClosedDatabasesLeaveNoOpenFiles)
{
    {
        Handle warm;  // the verdict and the process's one-time objects
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(s_maker->windowsPath.c_str(), MSIDBOPEN_READONLY, warm.out()));
    }
    // Taken after one open has come and gone, so that what the process opens once and keeps is
    // already included.
    const size_t before = OpenDescriptors();
    // Fifty rounds with a view each: a single descriptor kept per open would raise the count by
    // 50. The view is declared after the database and so is closed before it.
    for (int i = 0; i < 50; ++i)
    {
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(s_maker->windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
        Handle view;
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db, u"SELECT * FROM `Feature`", view.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    }
    EXPECT_EQ(before, OpenDescriptors());

    // On the heap so that the summary can be closed at a chosen point, after the handle of its
    // database is gone.
    auto summary = std::make_unique<Handle>();
    {
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(s_maker->windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(db, nullptr, 0, summary->out()));
    }
    UINT type = 0;
    INT value = 0;
    FILETIME time{};
    WCHAR text[64];
    DWORD length = 64;
    // The database's handle was closed at the end of the block above, and the summary must still
    // be able to read.
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(*summary, PID_COMMENTS, &type, &value, &time, text, &length));
    EXPECT_EQ(u"Sample package", std::u16string(text, length));
    // The last user of that database goes here. Its file may stay open until the next open, which
    // is why one more follows before the count.
    summary.reset();
    {
        Handle next;  // an open closes what finalised databases left
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(s_maker->windowsPath.c_str(), MSIDBOPEN_READONLY, next.out()));
    }
    EXPECT_EQ(before, OpenDescriptors());
}

long ResidentKilobytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

// libmsi forgot a reference to each stream of every package it opened (some 20 KB an open, which
// a long run of opens piles up); the layer drops it with the database. Read-only and transacted
// opens alike.
TEST_F(MsiDatabaseTest, OpeningAndClosingAPackageKeepsNoMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's quarantine keeps freed memory resident";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's quarantine keeps freed memory resident";
#endif
#endif
    // Odd rounds open for writing and even rounds for reading, so both kinds take part equally. An
    // ASSERT inside leaves only this lambda.
    const auto cycle = [&](int times)
    {
        for (int i = 0; i < times; ++i)
        {
            Handle db;
            ASSERT_EQ(ERROR_SUCCESS,
                      MsiOpenDatabaseW(s_maker->windowsPath.c_str(),
                                       i % 2 ? MSIDBOPEN_TRANSACT : MSIDBOPEN_READONLY, db.out()));
            Handle view;
            ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db, u"SELECT * FROM `Feature`", view.out()));
            ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
        }
    };
    cycle(200);  // the process's one-time objects and the allocator's arenas
    const long before = ResidentKilobytes();
    cycle(2000);
    const long grown = ResidentKilobytes() - before;
    RecordProperty("grown_kb", static_cast<int>(grown));
    // At some 20 KB an open, 2,000 opens would keep about 40,000 KB. The limit of 1,024 KB is
    // roughly half a kilobyte an open, far below that and still wide enough for ordinary noise.
    EXPECT_LT(grown, 1024) << "kilobytes kept by 2,000 opens";
}

TEST_F(MsiDatabaseTest, SummaryTextsFollowTheirCodePage)
{
    // One title per code page, with the bytes it must have in the file: a single-byte page and one
    // with two bytes per character.
    struct Case
    {
        INT codePage;
        std::u16string title;
        std::string bytes;
    };
    // The first byte string is split in two because a hex escape takes every hex digit that
    // follows: written together, the b and e of "ber" would become part of \xDC.
    const Case cases[] = {
        {1252, u"\u00DCber caf\u00E9",
         "\xDC"
         "ber caf\xE9"},
        {932, u"\u65E5\u672C\u8A9E\u306E\u984C", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x91\xE8"},
    };
    for (const Case& c : cases)
    {
        const Package copy = WritableCopy();
        {
            Handle summary;
            ASSERT_EQ(ERROR_SUCCESS,
                      MsiGetSummaryInformationW(0, copy.windowsPath.c_str(), 5, summary.out()));
            ASSERT_EQ(ERROR_SUCCESS,
                      MsiSummaryInfoSetPropertyW(summary, PID_CODEPAGE, VT_I2, c.codePage, nullptr, nullptr));
            ASSERT_EQ(ERROR_SUCCESS,
                      MsiSummaryInfoSetPropertyW(summary, PID_TITLE, VT_LPSTR, 0, nullptr, c.title.c_str()));
            ASSERT_EQ(ERROR_SUCCESS, MsiSummaryInfoPersist(summary));
        }
        // The file is searched as raw bytes, so this sees what was stored without going through
        // the code that converts it. Text stored as UTF-8 would not match.
        std::ifstream in(copy.path, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, file.find(c.bytes)) << c.codePage;

        Handle summary;
        ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(0, copy.windowsPath.c_str(), 0, summary.out()));
        WCHAR text[64];
        DWORD length = 64;
        UINT type = 0;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiSummaryInfoGetPropertyW(summary, PID_TITLE, &type, nullptr, nullptr, text, &length));
        // The way back: the reader has to take the code page from the summary itself, as it is not
        // told which one was used.
        EXPECT_EQ(c.title, std::u16string(text, length)) << c.codePage;
    }
}

// By path the summary is read from its stream alone and written back into its own sectors; text
// too long for them takes a commit of the whole database. libmsi reads either.
TEST_F(MsiDatabaseTest, SummaryPersistedByPathLeavesTheOtherStreamsAlone)
{
    const Package copy = WritableCopy();
    // The whole file as bytes, read anew each time, for comparisons before and after a persist.
    const auto fileBytes = [&copy]
    {
        std::ifstream in(copy.path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // With a null text nothing is set, so the summary is persisted without a change.
    const auto persist = [&copy](UINT pid, const WCHAR* text)
    {
        Handle summary;
        ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(0, copy.windowsPath.c_str(), 2, summary.out()));
        if (text != nullptr)
        {
            ASSERT_EQ(ERROR_SUCCESS, MsiSummaryInfoSetPropertyW(summary, pid, VT_LPSTR, 0, nullptr, text));
        }
        ASSERT_EQ(ERROR_SUCCESS, MsiSummaryInfoPersist(summary));
    };
    // Reads one property twice, straight from the path and through an opened database, and expects
    // both to agree. This ties the direct writing of the stream to what libmsi reads.
    const auto readBack = [&copy](UINT pid)
    {
        std::u16string byPath;
        std::u16string byDatabase;
        for (const bool throughDatabase : {false, true})
        {
            Handle db;
            Handle summary;
            if (throughDatabase)
            {
                EXPECT_EQ(ERROR_SUCCESS,
                          MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
            }
            EXPECT_EQ(ERROR_SUCCESS,
                      MsiGetSummaryInformationW(db, throughDatabase ? nullptr : copy.windowsPath.c_str(), 0,
                                                summary.out()));
            // Large enough for the 1,500 characters written further down.
            std::vector<WCHAR> text(4096);
            DWORD length = static_cast<DWORD>(text.size());
            UINT type = 0;
            EXPECT_EQ(ERROR_SUCCESS, MsiSummaryInfoGetPropertyW(summary, pid, &type, nullptr, nullptr,
                                                                text.data(), &length));
            (throughDatabase ? byDatabase : byPath).assign(text.data(), length);
        }
        EXPECT_EQ(byPath, byDatabase);
        return byPath;
    };

    // Without a change nothing is written.
    const std::vector<uint8_t> original = fileBytes();
    persist(PID_TEMPLATE, nullptr);
    EXPECT_EQ(fileBytes(), original);

    // The inode number tells a file that was written in place from a new one renamed over the same
    // path, which is how a database commit replaces its output.
    const auto inode = [&copy]
    {
        struct stat status
        {
        };
        return ::stat(copy.path.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const ino_t written = inode();
    const auto before = winplatform::msi::ReadCompoundStreams(original);
    persist(PID_TEMPLATE, u"x64;1033");
    EXPECT_EQ(inode(), written);  // the file itself, not a new one moved over it
    const std::vector<uint8_t> changed = fileBytes();
    // The new text fits into the room the stream already has, so the file neither grows nor
    // shrinks.
    EXPECT_EQ(changed.size(), original.size());
    const auto after = winplatform::msi::ReadCompoundStreams(changed);
    ASSERT_EQ(after.size(), before.size());
    // Each other stream is compared by name and contents; only the summary's own stream may
    // differ.
    for (const auto& [name, data] : before)
    {
        if (name != u"\005SummaryInformation")
        {
            EXPECT_EQ(after.at(name), data);
        }
    }
    EXPECT_EQ(readBack(PID_TEMPLATE), u"x64;1033");

    // Long enough not to fit into the summary's sectors, which forces the other way, through a
    // commit of the whole database.
    const std::u16string longText(1500, u'c');
    persist(PID_COMMENTS, longText.c_str());
    EXPECT_EQ(readBack(PID_COMMENTS), longText);
    // The shorter text written before must survive the rewriting of the file.
    EXPECT_EQ(readBack(PID_TEMPLATE), u"x64;1033");
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    // The tables must still be readable as well, since the whole file has been written anew.
    EXPECT_FALSE(Rows(db, u"SELECT `Property` FROM `Property`").empty());
}

TEST_F(MsiDatabaseTest, ChangesReachTheFileOnlyOnCommit)
{
    const Package copy = WritableCopy();
    {
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
        // The insert succeeds, and the block ends without a commit.
        ASSERT_EQ(ERROR_SUCCESS,
                  Exec(db, u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('LOST', '1')"));
    }
    {
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
        // A new open of the same file must not show the row, which also means that closing the
        // first database has left the original file intact.
        EXPECT_TRUE(Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'LOST'").empty());
        ASSERT_EQ(ERROR_SUCCESS,
                  Exec(db, u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('KEPT', '2')"));
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(db));
    }
    // Opened after the writer is closed, so the row can only come from the file.
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    EXPECT_EQ((std::vector<std::string>{"2"}),
              Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'KEPT'"));
}

TEST_F(MsiDatabaseTest, MergeConflictsGive1627AndFillTheErrorTable)
{
    const Package base = WritableCopy();
    // Two differences from the target: one row with the same key but another value, which
    // conflicts, and one with a new key, which does not.
    const Package other = s_builder->WithQueries(
        *s_maker, {"UPDATE `Property` SET `Value` = 'changed' WHERE `Property` = 'SAMPLEPROP'",
                   "INSERT INTO `Property` (`Property`, `Value`) VALUES ('MERGED', 'yes')"});
    Handle target;
    Handle source;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(base.windowsPath.c_str(), MSIDBOPEN_TRANSACT, target.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(other.windowsPath.c_str(), MSIDBOPEN_READONLY, source.out()));
    // The conflict table is made beforehand with the two columns the merge fills, the table's name
    // and the number of rows in conflict.
    ASSERT_EQ(ERROR_SUCCESS, Exec(target,
                                  u"CREATE TABLE `MergeErrors` (`Table` CHAR(255) NOT NULL, "
                                  u"`NumRowMergeConflicts` SHORT NOT NULL PRIMARY KEY `Table`)"));
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiDatabaseMergeW(target, source, u"MergeErrors"));
    // One table with one conflicting row. The added row is not counted.
    EXPECT_EQ((std::vector<std::string>{"Property|1"}), Rows(target, u"SELECT * FROM `MergeErrors`"));
    // Rows that do not conflict are merged all the same; the changed one keeps the target's value.
    EXPECT_EQ((std::vector<std::string>{"yes"}),
              Rows(target, u"SELECT `Value` FROM `Property` WHERE `Property` = 'MERGED'"));
    EXPECT_NE((std::vector<std::string>{"changed"}),
              Rows(target, u"SELECT `Value` FROM `Property` WHERE `Property` = 'SAMPLEPROP'"));
    // A second merge counts the table once again, in the same row.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiDatabaseMergeW(target, source, u"MergeErrors"));
    // The count is set again and not added up: it stays 1, and there is no second row for the same
    // table.
    EXPECT_EQ((std::vector<std::string>{"Property|1"}), Rows(target, u"SELECT * FROM `MergeErrors`"));
    // The second database's handle is checked as well as the first.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_HANDLE), MsiDatabaseMergeW(target, 0, nullptr));
}

TEST_F(MsiDatabaseTest, LanguageTransformApplies)
{
    // The same source compiled with another language and title, so the two packages differ in
    // ordinary property values.
    const Package german =
        s_builder->FromWxs(kTestData / "sample.wxs", {{"Lang", "1031"}, {"Title", "Beispiel"}});
    // On top of that the target package gains a row, loses a row and gains a whole table, so that
    // the transform holds each of these kinds of change.
    const Package changed = s_builder->WithIdt(
        s_builder->WithQueries(german,
                               {"DELETE FROM `Property` WHERE `Property` = 'SAMPLEPROP'",
                                "INSERT INTO `Property` (`Property`, `Value`) VALUES ('GERMAN', 'ja')"}),
        {kTestData / "maker" / "ZTSummaryProduct.idt"});
    const Package transform = s_builder->Transform(*s_sample, changed, MSITRANSFORM_ERROR_ADDEXISTINGROW,
                                                   MSITRANSFORM_VALIDATE_PRODUCT);

    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(s_sample->windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    // Condition 0 tolerates nothing: on the matching base package every change must apply without
    // a clash. The database is open for reading only, so the result is seen through this handle
    // and the file stays as it is.
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseApplyTransformW(db, transform.windowsPath.c_str(), 0));
    EXPECT_EQ((std::vector<std::string>{"1031"}),
              Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductLanguage'"));
    EXPECT_EQ((std::vector<std::string>{"Beispiel"}),
              Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductName'"));
    EXPECT_EQ((std::vector<std::string>{"ja"}),
              Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'GERMAN'"));
    EXPECT_TRUE(Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'SAMPLEPROP'").empty());
    // The table existed in the changed package alone, so both its definition and its rows came
    // with the transform.
    EXPECT_EQ((std::vector<std::string>{"1.2.3|1024", "2.0|"}),
              Rows(db, u"SELECT `Version`, `Size` FROM `ZTSummaryProduct` ORDER BY `Version`"));

    // Applied again, every change meets rows and tables it already made.
    EXPECT_EQ(static_cast<UINT>(ERROR_INSTALL_TRANSFORM_FAILURE),
              MsiDatabaseApplyTransformW(db, transform.windowsPath.c_str(), 0));
    EXPECT_EQ(ERROR_SUCCESS, MsiDatabaseApplyTransformW(db, transform.windowsPath.c_str(),
                                                        MSITRANSFORM_ERROR_ADDEXISTINGROW |
                                                            MSITRANSFORM_ERROR_DELMISSINGROW |
                                                            MSITRANSFORM_ERROR_ADDEXISTINGTABLE));

    // The transform's summary names both sides and the conditions.
    Handle summary;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(0, transform.windowsPath.c_str(), 0, summary.out()));
    // Reads one text property. The length is set on each call, as the summary call overwrites it
    // with the length of the text.
    auto text = [&](UINT pid)
    {
        WCHAR buffer[256];
        DWORD length = 256;
        UINT type = 0;
        MsiSummaryInfoGetPropertyW(summary, pid, &type, nullptr, nullptr, buffer, &length);
        return std::u16string(buffer, length);
    };
    // The template names the language of the package the transform starts from, the last author
    // field that of the package it leads to.
    EXPECT_EQ(u"Intel;1033", text(PID_TEMPLATE));
    EXPECT_EQ(u"Intel;1031", text(PID_LASTAUTHOR));
    // Product code and version of the starting package, the same for the resulting one, and then a
    // third code by itself, separated by semicolons.
    EXPECT_EQ(
        u"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0001}1.2.3;{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0001}1.2.3;"
        u"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0002}",
        text(PID_REVNUMBER));
    INT flags = 0;
    UINT type = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiSummaryInfoGetPropertyW(summary, PID_CHARCOUNT, &type, &flags, nullptr, nullptr, nullptr));
    // One number holds both settings: the validation flags in the upper 16 bits and the tolerated
    // error conditions in the lower ones, as they were given when the transform was made.
    EXPECT_EQ((MSITRANSFORM_VALIDATE_PRODUCT << 16) | MSITRANSFORM_ERROR_ADDEXISTINGROW, flags);

    // Without a file the call only says whether the databases differ.
    Handle base;
    Handle same;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(s_sample->windowsPath.c_str(), MSIDBOPEN_READONLY, base.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(s_sample->windowsPath.c_str(), MSIDBOPEN_READONLY, same.out()));
    // Two opens of one file have no differences, which is reported as ERROR_NO_DATA.
    EXPECT_EQ(static_cast<UINT>(ERROR_NO_DATA), MsiDatabaseGenerateTransformW(same, base, nullptr, 0, 0));
    // `db` differs from its file only by the transforms applied above, so the comparison has to
    // use the open database's contents. Success here means that there are differences.
    EXPECT_EQ(ERROR_SUCCESS, MsiDatabaseGenerateTransformW(db, base, nullptr, 0, 0));
    EXPECT_EQ(static_cast<UINT>(ERROR_OPEN_FAILED), MsiDatabaseApplyTransformW(db, u"Z:\\no\\such.mst", 0));
}

// Plain joins run in our layer; the same query with its conditions in brackets is libmsi's own.
// Both must give the same rows in the same order.
TEST_F(MsiDatabaseTest, JoinsAgreeWithLibmsi)
{
    // A temporary table takes part in one of the joins, so that the rows held only in memory are
    // compared as well.
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db,
                   u"CREATE TABLE `Pick` (`Feature_` CHAR(38) NOT NULL TEMPORARY, `Rank` SHORT "
                   u"TEMPORARY PRIMARY KEY `Feature_`) HOLD"));
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db, u"INSERT INTO `Pick` (`Feature_`, `Rank`) VALUES ('Documentation', 2) TEMPORARY"));
    // Each query is kept in parts so that brackets can be put around the condition alone.
    struct Case
    {
        const char16_t* columns;
        const char16_t* tables;
        const char16_t* where;
        const char16_t* order;
    };
    // The cases cover a join of all columns, a three-table join with a number to compare, a
    // temporary table, null tests without any joining condition, and a parameter.
    const Case cases[] = {
        {u"*", u"`Feature`, `FeatureComponents`", u"`Feature`.`Feature` = `FeatureComponents`.`Feature_`",
         u""},
        {u"`Component`.`Component`, `Feature`.`Level`", u"`FeatureComponents`, `Component`, `Feature`",
         u"`Feature`.`Feature` = `FeatureComponents`.`Feature_` AND `FeatureComponents`.`Component_` = "
         u"`Component`.`Component` AND `Feature`.`Level` = 3",
         u" ORDER BY `Component`.`Component`"},
        {u"`Feature`.`Feature`, `Pick`.`Rank`", u"`Feature`, `Pick`",
         u"`Pick`.`Feature_` = `Feature`.`Feature`", u""},
        {u"`Feature`.`Feature`, `Directory`.`Directory`", u"`Feature`, `Directory`",
         u"`Feature`.`Feature_Parent` IS NULL AND `Directory`.`Directory_Parent` IS NOT NULL",
         u" ORDER BY `Directory`.`Directory`"},
        {u"`File`.`File`", u"`File`, `Component`",
         u"`File`.`Component_` = `Component`.`Component` AND `Component`.`Component` = ?", u""},
    };
    // The one record is given to every query. Only the last case has a marker, so the others must
    // not mind a field they do not use.
    Handle parameters(MsiCreateRecord(1));
    MsiRecordSetStringW(parameters, 1, u"Docs");
    for (const Case& c : cases)
    {
        const std::u16string head =
            std::u16string(u"SELECT ") + c.columns + u" FROM " + c.tables + u" WHERE ";
        const auto ours = Rows(m_db, head + c.where + c.order, parameters);
        // The brackets do not change the meaning of the condition but decide who runs the query,
        // which makes libmsi's answer the measure for ours.
        const auto theirs = Rows(m_db, head + u"(" + c.where + u")" + c.order, parameters);
        // Two empty results would agree as well and prove nothing.
        EXPECT_FALSE(ours.empty()) << msitest::Narrow(c.where);
        EXPECT_EQ(theirs, ours) << msitest::Narrow(c.where);
    }
}

TEST_F(MsiDatabaseTest, EmbeddedCabinetReadsBackAsAStream)
{
    const auto cabinet =
        s_builder->Cabinet({kTestData / "files" / "core.txt", kTestData / "files" / "docs.txt"}, "extra.cab");
    // The cabinet is stored in a copy of the sample, under the name that the query below looks
    // for.
    const Package package = s_builder->WithCabinet(*s_sample, cabinet, "extra.cab");
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    Handle view;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseOpenViewW(db, u"SELECT `Name`, `Data` FROM `_Streams` WHERE `Name` = 'extra.cab'",
                                   view.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    Handle row;
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
    DWORD size = 0;
    // Without a buffer the call reports the size of the stream and reads nothing, so the next read
    // still starts at the first byte.
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordReadStream(row, 2, nullptr, &size));
    EXPECT_EQ(std::filesystem::file_size(cabinet), size);
    char head[4];
    DWORD count = sizeof head;
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordReadStream(row, 2, head, &count));
    // A cabinet file begins with these four letters. `count` was the buffer's size before the call
    // and is the number of bytes read after it.
    EXPECT_EQ("MSCF", std::string(head, count));
}

TEST_F(MsiDatabaseTest, PatchSummaryNamesItsTargetsAndTransforms)
{
    const Package changed = s_builder->WithQueries(
        *s_sample, {"UPDATE `Property` SET `Value` = 'patched' WHERE `Property` = 'SAMPLEPROP'"});
    const std::u16string patchCode = u"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0100}";
    // The patch carries the difference between the sample and a copy with one changed value, under
    // the code given here.
    const Package patch = s_builder->Patch(*s_sample, changed, patchCode);

    Handle summary;
    ASSERT_EQ(ERROR_SUCCESS, MsiGetSummaryInformationW(0, patch.windowsPath.c_str(), 0, summary.out()));
    auto text = [&](UINT pid)
    {
        WCHAR buffer[256];
        DWORD length = 256;
        UINT type = 0;
        MsiSummaryInfoGetPropertyW(summary, pid, &type, nullptr, nullptr, buffer, &length);
        return std::u16string(buffer, length);
    };
    // The template of a patch names the product code it applies to, the last author field lists
    // the transforms inside, and the revision number is the patch's own code.
    EXPECT_EQ(u"{6B0E7C51-1F1A-4C1E-9B61-2F1D3A6C0001}", text(PID_TEMPLATE));
    EXPECT_EQ(u":RTM.1;:#RTM.1", text(PID_LASTAUTHOR));
    EXPECT_EQ(patchCode, text(PID_REVNUMBER));

    Handle db;
    // Windows code writes MSIDBOPEN_READONLY + MSIDBOPEN_PATCHFILE; the same value made without
    // arithmetic on a null pointer, which C++ leaves undefined.
    const auto readOnlyPatch = reinterpret_cast<LPCWSTR>(reinterpret_cast<ULONG_PTR>(MSIDBOPEN_READONLY) +
                                                         MSIDBOPEN_PATCHFILE * sizeof(WCHAR));
    // The open takes the patch bit off the mode and finds the read-only mode left, which the state
    // below confirms.
    EXPECT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(patch.windowsPath.c_str(), readOnlyPatch, db.out()));
    EXPECT_EQ(MSIDBSTATE_READ, MsiGetDatabaseState(db));
}

TEST_F(MsiDatabaseTest, ThreadsShareOneDatabase)
{
    // libmsi is not thread-safe; the layer serialises each database, so threads may share one.
    std::vector<std::thread> threads;
    // One slot for each thread, so the threads write to different elements and need no lock of
    // their own.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [this, t, &bad]
            {
                for (int i = 0; i < 25; ++i)
                {
                    // A join and a select by key in turn, so that the shared handle is used for
                    // different kinds of queries at the same time.
                    const auto rows =
                        Rows(m_db,
                             u"SELECT `Feature`.`Feature`, `Component`.`Component` FROM `Feature`, "
                             u"`FeatureComponents`, `Component` WHERE `Feature`.`Feature` = "
                             u"`FeatureComponents`.`Feature_` AND `FeatureComponents`.`Component_` "
                             u"= `Component`.`Component`");
                    const auto single =
                        Rows(m_db, u"SELECT `Property` FROM `Property` WHERE `Property` = 'ProductCode'");
                    // Counts the rounds with a wrong number of rows: the join must give 3 and the
                    // select 1. The counts are compared on the main thread.
                    bad[t] += rows.size() != 3 || single.size() != 1;
                }
            });
    }
    for (auto& thread : threads)
    {
        // All threads must have ended before `bad` is read and before the fixture closes the
        // database.
        thread.join();
    }
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), bad);
}

// A DELETE with no condition, or one that matches several rows, removes every row it selects.
TEST_F(MsiDatabaseTest, DeleteRemovesEverySelectedRow)
{
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db,
                                  u"CREATE TABLE `Scratch` (`Name` CHAR(72) NOT NULL TEMPORARY, `Kind` LONG "
                                  u"TEMPORARY PRIMARY KEY `Name`) HOLD"));
    for (const char16_t* insert : {u"INSERT INTO `Scratch` (`Name`, `Kind`) VALUES ('a', 1) TEMPORARY",
                                   u"INSERT INTO `Scratch` (`Name`, `Kind`) VALUES ('b', 2) TEMPORARY",
                                   u"INSERT INTO `Scratch` (`Name`, `Kind`) VALUES ('c', 2) TEMPORARY",
                                   u"INSERT INTO `Scratch` (`Name`, `Kind`) VALUES ('d', 2) TEMPORARY"})
        ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, insert));
    // Three of the four rows match and they are neighbours, so a delete that lost its place after
    // each removal would leave some of them.
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, u"DELETE FROM `Scratch` WHERE `Kind` = 2"));
    EXPECT_EQ((std::vector<std::string>{"a|1"}), Rows(m_db, u"SELECT * FROM `Scratch`"));
    // Adding a row again leaves two of different kinds, and the delete without a condition must
    // take both.
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, u"INSERT INTO `Scratch` (`Name`, `Kind`) VALUES ('e', 3) TEMPORARY"));
    ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, u"DELETE FROM `Scratch`"));
    EXPECT_TRUE(Rows(m_db, u"SELECT * FROM `Scratch`").empty());

    // The same on a stored table of a writable package.
    const Package copy = WritableCopy();
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
    // With more than two rows, a delete that stops after the first would be noticed.
    ASSERT_GT(Rows(db, u"SELECT * FROM `Property`").size(), 2u);
    ASSERT_EQ(ERROR_SUCCESS, Exec(db, u"DELETE FROM `Property`"));
    EXPECT_TRUE(Rows(db, u"SELECT * FROM `Property`").empty());
}

namespace
{

// What a command prints, for reading packages back with msitools.
std::string Output(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
    {
        return text;
    }
    char chunk[4096];
    size_t got = 0;
    // Reads until nothing more comes. The text is appended by its length, so zero bytes in
    // extracted stream data are kept.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    {
        text.append(chunk, got);
    }
    ::pclose(pipe);
    return text;
}

// A record of a stream's name and, unless `data` is null, its data from a file holding `data`.
MSIHANDLE StreamRow(const testsupport::TempDir& dir, const std::u16string& name, const char* data)
{
    // The record belongs to the caller, who has to close it; WithStreamRow does so by holding it
    // in a Handle.
    const MSIHANDLE row = MsiCreateRecord(2);
    MsiRecordSetStringW(row, 1, name.c_str());
    if (data)
    {
        const std::filesystem::path file = dir.Path() / "data.bin";
        // The same file is written again for each record that has data, so the folder never holds
        // more than the latest contents.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
        MsiRecordSetStreamW(row, 2, testsupport::ZPath(file).c_str());
    }
    return row;
}

// MsiViewModify, or MsiViewExecute when `mode` is null, with such a record.
UINT WithStreamRow(MSIHANDLE view, const std::optional<MSIMODIFY> mode, const testsupport::TempDir& dir,
                   const std::u16string& name, const char* data)
{
    // The record stays open until the call below has returned and is closed with the scope.
    Handle row(StreamRow(dir, name, data));
    return mode ? MsiViewModify(view, *mode, row) : MsiViewExecute(view, row);
}

// A table `table` of names and streams, holding one row.
UINT AddStreamTable(MSIHANDLE db, const std::u16string& table, const testsupport::TempDir& dir,
                    const std::u16string& key, const char* data)
{
    // A successful call gives zero, so the branch is taken only on failure and hands the code on.
    // The table stays uncommitted until the caller commits.
    if (const UINT created = Exec(db, u"CREATE TABLE `" + table +
                                          u"` (`Name` CHAR(72) NOT NULL, `Data` OBJECT PRIMARY KEY `Name`)"))
    {
        return created;
    }
    Handle insert;
    // The data can only be given as a parameter, as a stream has no written form in a statement;
    // the name goes the same way.
    const std::u16string sql = u"INSERT INTO `" + table + u"` (`Name`, `Data`) VALUES (?, ?)";
    if (const UINT opened = MsiDatabaseOpenViewW(db, sql.c_str(), insert.out()))
    {
        return opened;
    }
    return WithStreamRow(insert, std::nullopt, dir, key, data);
}

std::string StreamData(MSIHANDLE db, const std::u16string& name)
{
    // The name is bound as a parameter, so names with blanks or other special characters need no
    // quoting.
    Handle parameters(MsiCreateRecord(1));
    MsiRecordSetStringW(parameters, 1, name.c_str());
    Handle view;
    Handle row;
    if (MsiDatabaseOpenViewW(db, u"SELECT `Name`, `Data` FROM `_Streams` WHERE `Name` = ?", view.out()) ||
        MsiViewExecute(view, parameters) || MsiViewFetch(view, row.out()))
    {
        return "<none>";
    }
    // Room for 256 bytes, which is more than the tests here store. The call changes `size` to the
    // number of bytes read, and the text is cut to that.
    std::string data(256, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    MsiRecordReadStream(row, 2, data.data(), &size);
    data.resize(size);
    return data;
}

}  // namespace

TEST_F(MsiDatabaseTest, StreamsInsertedReplacedAndDeletedReachTheFileOnCommit)
{
    const Package copy = WritableCopy();
    testsupport::TempDir dir("streams");
    const std::u16string longest(62, u'x');  // packed two to a unit: the longest name an entry holds
    {
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
        Handle view;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiDatabaseOpenViewW(db, u"SELECT `Name`, `Data` FROM `_Streams`", view.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
        // The first insert takes the name and the second must be refused, as a stream's name
        // serves as its key. ASSIGN is the way to replace the contents.
        ASSERT_EQ(ERROR_SUCCESS, WithStreamRow(view, MSIMODIFY_INSERT, dir, u"Kept.bin", "first"));
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
                  WithStreamRow(view, MSIMODIFY_INSERT, dir, u"Kept.bin", "again"));
        EXPECT_EQ(2259, LastError());
        ASSERT_EQ(ERROR_SUCCESS, WithStreamRow(view, MSIMODIFY_ASSIGN, dir, u"Kept.bin", "replaced"));
        ASSERT_EQ(ERROR_SUCCESS, WithStreamRow(view, MSIMODIFY_ASSIGN, dir, longest, "long"));
        ASSERT_EQ(ERROR_SUCCESS, WithStreamRow(view, MSIMODIFY_ASSIGN, dir, u"Gone", "doomed"));
        // A delete goes by the name alone, so the record needs no data. Repeating it fails because
        // the stream is gone.
        ASSERT_EQ(ERROR_SUCCESS, WithStreamRow(view, MSIMODIFY_DELETE, dir, u"Gone", nullptr));
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
                  WithStreamRow(view, MSIMODIFY_DELETE, dir, u"Gone", nullptr));
        // A statement with a parameter takes the same way.
        Handle insert;
        ASSERT_EQ(
            ERROR_SUCCESS,
            MsiDatabaseOpenViewW(db, u"INSERT INTO `_Streams` (`Name`, `Data`) VALUES (?, ?)", insert.out()));
        ASSERT_EQ(ERROR_SUCCESS, WithStreamRow(insert, std::nullopt, dir, u"By SQL", "sql"));
        // The new contents must already be visible in the open database, before the commit.
        EXPECT_EQ("replaced", StreamData(db, u"Kept.bin"));
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(db));
    }
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    // From here on the file itself is read, through a new open after the writer is closed.
    EXPECT_EQ("replaced", StreamData(db, u"Kept.bin"));
    EXPECT_EQ("long", StreamData(db, longest));
    EXPECT_EQ("sql", StreamData(db, u"By SQL"));
    EXPECT_EQ("<none>", StreamData(db, u"Gone"));

    // msitools reads the file as well.
    const std::string names = Output("msiinfo streams '" + copy.path.string() + "'");
    // The tool prints one name per line, so the line end in the search makes sure that the name is
    // not cut off or extended.
    EXPECT_NE(std::string::npos, names.find("Kept.bin\n")) << names;
    EXPECT_NE(std::string::npos, names.find(std::string(62, 'x') + "\n")) << names;
    EXPECT_EQ(std::string::npos, names.find("Gone")) << names;
    EXPECT_EQ("replaced", Output("msiinfo extract '" + copy.path.string() + "' Kept.bin"));
}

TEST_F(MsiDatabaseTest, StreamsThatCannotBeStoredAreRefused)
{
    const Package copy = WritableCopy();
    testsupport::TempDir dir("streams");
    {
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
        Handle view;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiDatabaseOpenViewW(db, u"SELECT `Name`, `Data` FROM `_Streams`", view.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
        // Characters outside [0-9A-Za-z._] take a unit each: 31 fit, 32 do not.
        const struct
        {
            // Two packable neighbours share a unit and an entry holds 31 units. So 63 times x
            // needs 32 and is too long, while 31 hyphens just fit. In the last case a and b could
            // be packed but have no packable neighbour: 1 + 30 + 1 makes 32.
            std::u16string name;
            bool fits;
        } cases[] = {
            {std::u16string(63, u'x'), false},
            {std::u16string(200, u'x'), false},
            {std::u16string(31, u'-'), true},
            {std::u16string(32, u'-'), false},
            {u"a" + std::u16string(30, u' ') + u"b", false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name.size());
            EXPECT_EQ(c.fits ? ERROR_SUCCESS : static_cast<UINT>(ERROR_FUNCTION_FAILED),
                      WithStreamRow(view, MSIMODIFY_ASSIGN, dir, c.name, "data"));
            if (!c.fits)
            {
                // The refusal has to leave an error record as well, the same as for a name that is
                // already taken.
                EXPECT_EQ(2259, LastError());
            }
        }
        // A table's stream is named "<table>.<key>", which must fit as well.
        ASSERT_EQ(
            ERROR_SUCCESS,
            Exec(db, u"CREATE TABLE `Blobs` (`Name` CHAR(72) NOT NULL, `Data` OBJECT PRIMARY KEY `Name`)"));
        Handle blobs;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiDatabaseOpenViewW(db, u"SELECT `Name`, `Data` FROM `Blobs`", blobs.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(blobs, 0));
        // "Blobs." adds six characters to the key: 56 more make 62, which is the limit, and 57
        // make 63.
        EXPECT_EQ(ERROR_SUCCESS,
                  WithStreamRow(blobs, MSIMODIFY_ASSIGN, dir, std::u16string(56, u'k'), "data"));
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
                  WithStreamRow(blobs, MSIMODIFY_INSERT, dir, std::u16string(57, u'k'), "data"));
        // The column allows 72 characters, so this key is valid for the table. It is the stream's
        // name that does not fit.
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
                  WithStreamRow(blobs, MSIMODIFY_ASSIGN, dir, std::u16string(72, u'k'), "data"));
        Handle blobInsert;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiDatabaseOpenViewW(db, u"INSERT INTO `Blobs` (`Name`, `Data`) VALUES (?, ?)",
                                       blobInsert.out()));
        EXPECT_EQ(ERROR_SUCCESS, WithStreamRow(blobInsert, std::nullopt, dir, u"short", "data"));
        // The same key length through a statement with parameters, which must be checked just like
        // a change through a view.
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
                  WithStreamRow(blobInsert, std::nullopt, dir, std::u16string(72, u'j'), "data"));

        Handle insert;
        ASSERT_EQ(
            ERROR_SUCCESS,
            MsiDatabaseOpenViewW(db, u"INSERT INTO `_Streams` (`Name`, `Data`) VALUES (?, ?)", insert.out()));
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
                  WithStreamRow(insert, std::nullopt, dir, std::u16string(80, u'y'), "data"));
        Handle literal;
        // Here the long name stands in the statement's own text and not in the record, so looking
        // at the parameters alone would not find it.
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db,
                                                      (u"INSERT INTO `_Streams` (`Name`, `Data`) VALUES ('" +
                                                       std::u16string(80, u'z') + u"', ?)")
                                                          .c_str(),
                                                      literal.out()));
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
                  WithStreamRow(literal, std::nullopt, dir, u"", "data"));
        // The refused streams must not have left anything behind that makes the commit fail.
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(db));
    }
    const std::string names = Output("msiinfo streams '" + copy.path.string() + "'");
    // The names that fit are in the file in full, as a separate program reads them.
    EXPECT_NE(std::string::npos, names.find(std::string(31, '-') + "\n")) << names;
    EXPECT_NE(std::string::npos, names.find("Blobs." + std::string(56, 'k') + "\n")) << names;
    EXPECT_NE(std::string::npos, names.find("Blobs.short\n")) << names;
    EXPECT_EQ(std::string::npos, names.find("xxx")) << names;
    EXPECT_EQ(std::string::npos, names.find("\n\n")) << names;  // no stream lost its name

    // A read-only database never takes streams, by either way.
    Handle view;
    // The same two ways, a view and a statement, on the shared read-only package.
    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseOpenViewW(m_db, u"SELECT `Name`, `Data` FROM `_Streams`", view.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
              WithStreamRow(view, MSIMODIFY_ASSIGN, dir, u"Readonly", "data"));
    EXPECT_EQ(2259, LastError());
    Handle insert;
    ASSERT_EQ(
        ERROR_SUCCESS,
        MsiDatabaseOpenViewW(m_db, u"INSERT INTO `_Streams` (`Name`, `Data`) VALUES (?, ?)", insert.out()));
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
              WithStreamRow(insert, std::nullopt, dir, u"Readonly", "data"));
    // Refused also in memory: the stream cannot be found through the handle that tried to add it.
    EXPECT_EQ("<none>", StreamData(m_db, u"Readonly"));
}

TEST_F(MsiDatabaseTest, HeldTemporaryTablesGiveTheirPrimaryKeys)
{
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db,
                   u"CREATE TABLE `Pick` (`Part` CHAR(32) NOT NULL TEMPORARY, `Slot` INT NOT NULL "
                   u"TEMPORARY, `Note` CHAR(0) TEMPORARY PRIMARY KEY `Part`, `Slot`) HOLD"));
    Handle keys;
    // libmsi has no keys to give for this table, so they come from the CREATE statement: the names
    // after PRIMARY KEY up to the parenthesis, Part and Slot. The sized type CHAR(0) before them
    // must not end that search early.
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseGetPrimaryKeysW(m_db, u"Pick", keys.out()));
    EXPECT_EQ(2u, MsiRecordGetFieldCount(keys));
    EXPECT_EQ(u"Pick", Text(keys, 0));
    EXPECT_EQ(u"Part", Text(keys, 1));
    EXPECT_EQ(u"Slot", Text(keys, 2));

    // So rows of the table can be changed through a view.
    Handle view;
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(m_db, u"SELECT * FROM `Pick`", view.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    Handle row(MsiCreateRecord(3));
    MsiRecordSetStringW(row, 1, u"a");
    MsiRecordSetInteger(row, 2, 1);
    MsiRecordSetStringW(row, 3, u"first");
    // The database is read-only, but both the table and the row are temporary.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_INSERT_TEMPORARY, row));
    MsiRecordSetStringW(row, 3, u"second");
    // Finding the row to replace needs the key columns. Part and Slot are the same as before, so
    // the note changes and no second row appears.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_ASSIGN, row));
    EXPECT_EQ((std::vector<std::string>{"a|1|second"}), Rows(m_db, u"SELECT * FROM `Pick`"));

    // Persistent tables keep libmsi's answer; a missing table has none.
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseGetPrimaryKeysW(m_db, u"Property", keys.out()));
    EXPECT_EQ(u"Property", Text(keys, 1));
    // A name that differs by one letter must not be given the keys noted for Pick.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_TABLE), MsiDatabaseGetPrimaryKeysW(m_db, u"Picks", keys.out()));
}

// libmsi writes and reads a table's streams below the process's current folder; a caller names
// the folder, and the current one stays untouched.
TEST_F(MsiDatabaseTest, ATablesStreamsGoOutAndComeBackThroughTheFolderNamed)
{
    testsupport::TempDir dir("idt");
    const std::u16string folder = testsupport::ZPath(dir.Path());
    Handle source;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(testsupport::ZPath(dir.Path() / "source.msi").c_str(),
                                              MSIDBOPEN_CREATE, source.out()));
    // One row with the key Icon, whose data goes to a file of its own when the table is exported.
    ASSERT_EQ(ERROR_SUCCESS, AddStreamTable(source, u"ZTExportedStreams", dir, u"Icon", "icon bytes"));
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(source));

    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseExportW(source, u"ZTExportedStreams", folder.c_str(), u"streams.idt"));
    std::error_code ignored;
    // The stream's folder is named for the table. It must stand below the folder given in the call
    // and not below the one the process runs in.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "ZTExportedStreams", ignored));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "ZTExportedStreams"));
    // A table without streams is exported where the caller is: it must write nothing there either.
    const auto entriesOf = [](const std::filesystem::path& folder)
    {
        std::set<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            entries.insert(entry.path());
        }
        return entries;
    };
    // Taken before the plain export and compared after it, so that any file left in the current
    // folder shows up, whatever its name.
    const auto before = entriesOf(std::filesystem::current_path());
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(source, u"CREATE TABLE `ZTPlain` (`Name` CHAR(72) NOT NULL PRIMARY KEY `Name`)"));
    ASSERT_EQ(ERROR_SUCCESS, Exec(source, u"INSERT INTO `ZTPlain` (`Name`) VALUES ('one')"));
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseExportW(source, u"ZTPlain", folder.c_str(), u"plain.idt"));
    EXPECT_EQ(before, entriesOf(std::filesystem::current_path()));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "plain.idt"));

    Handle target;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(testsupport::ZPath(dir.Path() / "target.msi").c_str(),
                                              MSIDBOPEN_CREATE, target.out()));
    // A different and new database, so the stream's bytes can only come from the exported files.
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseImportW(target, folder.c_str(), u"streams.idt"));
    Handle view;
    Handle row;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseOpenViewW(target, u"SELECT `Data` FROM `ZTExportedStreams`", view.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
    std::string data(64, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    // The view selects the data column alone, so it is field 1 here.
    ASSERT_EQ(ERROR_SUCCESS, MsiRecordReadStream(row, 1, data.data(), &size));
    data.resize(size);
    EXPECT_EQ("icon bytes", data);

    // libmsi names a stream's file for the row's keys: one holding '/' would write outside.
    ASSERT_EQ(ERROR_SUCCESS,
              AddStreamTable(source, u"ZTEscapingStreams", dir, u"x/../../escaped", "outside"));
    // The file would be ZTEscapingStreams/x/../../escaped, which leads out of the table's folder
    // and into the one above it. The export as a whole is refused, and the check below looks for
    // the file exactly there.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
              MsiDatabaseExportW(source, u"ZTEscapingStreams", folder.c_str(), u"escaping.idt"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "escaped"));
}

TEST_F(MsiDatabaseTest, MergeAddsTablesRowsAndStreamsAndRepeatsSafely)
{
    // The target lacks the ZTSummaryProduct table, which the source brings, so the merge has to
    // add a table as well as rows.
    const Package base = s_builder->WithQueries(*s_sample, {});
    const Package other = s_builder->WithQueries(
        *s_maker, {"INSERT INTO `Property` (`Property`, `Value`) VALUES ('MERGED', 'yes')"});
    testsupport::TempDir dir("merge");
    Handle target;
    Handle source;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(base.windowsPath.c_str(), MSIDBOPEN_TRANSACT, target.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(other.windowsPath.c_str(), MSIDBOPEN_TRANSACT, source.out()));
    // This table is added to the open source and not committed. The merge has to read the open
    // database, not its file.
    ASSERT_EQ(ERROR_SUCCESS, AddStreamTable(source, u"ZTBlobs", dir, u"one", "payload"));

    // Merging what is already there finds identical rows; many merges must all come back.
    for (int i = 0; i < 200; ++i)
    {
        // The first round does the work, and all later ones meet rows that are equal to their own.
        // Equal rows are no conflict, so each round has to succeed.
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseMergeW(target, source, u"MergeErrors")) << i;
    }
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(target));
    // Opened again for reading, so the checks below see the file that was committed.
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(base.windowsPath.c_str(), MSIDBOPEN_READONLY, target.out()));
    EXPECT_EQ((std::vector<std::string>{"yes"}),
              Rows(target, u"SELECT `Value` FROM `Property` WHERE `Property` = 'MERGED'"));
    EXPECT_EQ((std::vector<std::string>{"1.2.3|Sample Product|1024", "2.0|Other Product|"}),
              Rows(target, u"SELECT `Version`, `Title`, `Size` FROM `ZTSummaryProduct` ORDER BY `Version`"));
    Handle keys;
    // The added table must have kept its key as well as its columns and rows.
    ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseGetPrimaryKeysW(target, u"ZTSummaryProduct", keys.out()));
    EXPECT_EQ(u"ProductCode", Text(keys, 1));
    // A table's stream is stored under the table's name and the row's key, joined by a dot.
    EXPECT_EQ("payload", StreamData(target, u"ZTBlobs.one"));
    // The table for conflicts was named in every call but none occurred, so it must not have been
    // created.
    EXPECT_TRUE(Rows(target, u"SELECT `Name` FROM `_Tables` WHERE `Name` = 'MergeErrors'").empty());
}

TEST_F(MsiDatabaseTest, MergeRefusalsChangeNothing)
{
    const Package other = s_builder->WithQueries(
        *s_maker, {"INSERT INTO `Property` (`Property`, `Value`) VALUES ('MERGED', 'yes')"});
    Handle source;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(other.windowsPath.c_str(), MSIDBOPEN_READONLY, source.out()));
    // The row that shows whether anything was merged: it exists in the source alone.
    const std::u16string merged = u"SELECT `Value` FROM `Property` WHERE `Property` = 'MERGED'";

    // A table whose columns differ fails the whole merge before any table is written.
    const Package narrow = s_builder->WithQueries(
        *s_sample, {"CREATE TABLE `ZTSummaryProduct` (`ProductCode` CHAR(38) NOT NULL, `Version` SHORT "
                    "PRIMARY KEY `ProductCode`)"});
    Handle target;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(narrow.windowsPath.c_str(), MSIDBOPEN_TRANSACT, target.out()));
    EXPECT_EQ(static_cast<UINT>(ERROR_DATATYPE_MISMATCH), MsiDatabaseMergeW(target, source, nullptr));
    // `Property` itself is the same on both sides and could have been merged, so this shows that
    // the definitions are compared before the first write.
    EXPECT_TRUE(Rows(target, merged).empty());

    // A read-only database keeps nothing, so a merge that would write fails.
    Handle readOnly;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiOpenDatabaseW(s_sample->windowsPath.c_str(), MSIDBOPEN_READONLY, readOnly.out()));
    // The definitions agree here, and the refusal comes from the read-only open alone. The record
    // is the one other refused writes leave.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiDatabaseMergeW(readOnly, source, nullptr));
    EXPECT_EQ(2259, LastError());
    EXPECT_TRUE(Rows(readOnly, merged).empty());

    // The error table's name goes into statements: only a plain name is taken.
    Handle writable;
    const Package base = WritableCopy();
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(base.windowsPath.c_str(), MSIDBOPEN_TRANSACT, writable.out()));
    // The name holds a backquote, which would end the quoted name inside a statement. It has to be
    // refused before the merge begins, as the last check shows.
    EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER), MsiDatabaseMergeW(writable, source, u"Bad` Name"));
    EXPECT_TRUE(Rows(writable, merged).empty());
}

// A parameter record shorter than the statement's markers: the markers past its fields are null,
// as an empty record makes them, for updates and selects alike.
TEST_F(MsiDatabaseTest, MarkersPastTheParameterRecordAreNull)
{
    const Package copy = WritableCopy();
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
    for (const char16_t* sql : {u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('SHORTA', 'a')",
                                u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('SHORTB', 'b')"})
    {
        Handle insert;
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db, sql, insert.out()));
        ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(insert, 0));
    }
    // One field for statements with two markers, so the second marker has no field of its own.
    Handle one(MsiCreateRecord(1));
    MsiRecordSetStringW(one, 1, u"changed");

    Handle update;
    ASSERT_EQ(
        ERROR_SUCCESS,
        MsiDatabaseOpenViewW(db, u"UPDATE `Property` SET `Value` = ? WHERE `Property` = ?", update.out()));
    // The value is bound to "changed" and the key to null. No row has a null key, so the update
    // succeeds without changing anything, and both rows keep their values.
    EXPECT_EQ(ERROR_SUCCESS, MsiViewExecute(update, one));
    EXPECT_EQ(
        (std::vector<std::string>{"a", "b"}),
        Rows(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'SHORTA' OR `Property` = 'SHORTB'"));

    Handle select;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseOpenViewW(db, u"SELECT `Value` FROM `Property` WHERE `Property` = ? OR `Value` = ?",
                                   select.out()));
    Handle first(MsiCreateRecord(1));
    MsiRecordSetStringW(first, 1, u"SHORTB");
    // The first marker finds the row SHORTB. The second is null and adds no row here, so there is
    // one result and then the end.
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(select, first));
    Handle row;
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(select, row.out()));
    EXPECT_EQ(u"b", Text(row, 1));
    EXPECT_EQ(static_cast<UINT>(ERROR_NO_MORE_ITEMS), MsiViewFetch(select, row.out()));
}
