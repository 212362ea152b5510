/*
 * Checks that the selects our layer answers from its index give the same rows, in the same order,
 * as libmsi gives. Both tests put each question twice, once plainly and once through LibmsiRows,
 * whose bracketed condition goes to libmsi, and compare the two lists. The first test varies the
 * conditions and parameters; the second writes to the table between two queries, so an index kept
 * too long would show as a stale answer. The suite builds one package with a `Part` table for all
 * tests, which open it read-only or work on copies.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "msi/MsiTestSupport.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

using msitest::Exec;
using msitest::Handle;
using msitest::Narrow;
using msitest::Rows;
using testsupport::Package;
using testsupport::PackageBuilder;

namespace
{

const std::filesystem::path kTestData = ZT_MSI_TESTDATA;

// The sample package with a `Part` table whose rows were inserted out of key order, some of them
// with nulls, several sharing a group and a number.
class TableIndexTest : public testing::Test
{
protected:
    // Built once for the suite and shared, so a test that writes for good must do so on a copy.
    static void SetUpTestSuite()
    {
        s_builder = new PackageBuilder;
        const Package sample =
            s_builder->FromWxs(kTestData / "sample.wxs", {{"Lang", "1033"}, {"Title", "Sample Product"}});
        s_parts = new Package(s_builder->WithQueries(sample, PartQueries()));
    }
    static void TearDownTestSuite()
    {
        delete s_parts;
        delete s_builder;
    }

    // Rows follow from the key number: the group from its remainder by 4, the number from its
    // remainder by 3, with nulls at fixed places. Changing the formulas changes which rows the
    // conditions in the tests find.
    static std::vector<std::string> PartQueries()
    {
        std::vector<std::string> queries = {
            "CREATE TABLE `Part` (`Part` CHAR(32) NOT NULL, `Grp` CHAR(16), `Num` SHORT, `Note` CHAR(64) "
            "PRIMARY KEY `Part`)"};
        const char* groups[] = {"a", "b", "c", ""};
        for (int i = 0; i < 40; ++i)
        {
            // 17 and 40 have no common factor, so each key from 0 to 39 comes up exactly once: 0,
            // 17, 34, 11, 28 and so on.
            const int key = (i * 17) % 40;  // out of order
            const std::string group = groups[key % 4];
            std::string columns = "`Part`, `Note`";
            // Keys have two digits, as in 'p07', while the note holds the insertion number: key 17
            // is inserted second and carries 'note 1'.
            std::string values = "'p" + std::string(key < 10 ? "0" : "") + std::to_string(key) + "', 'note " +
                                 std::to_string(i) + "'";
            // Keys with remainder 3, such as 7, leave the column out of the statement, so `Grp` is
            // null there.
            if (!group.empty())
            {
                columns += ", `Grp`";
                values += ", '" + group + "'";
            }
            // Keys ending in 4 or 9 get no number. That makes p04 a row of group 'a' with a null
            // `Num`, although 4 % 3 is 1.
            if (key % 5 != 4)
            {
                columns += ", `Num`";
                values += ", " + std::to_string(key % 3);
            }
            queries.push_back("INSERT INTO `Part` (" + columns + ") VALUES (" + values + ")");
        }
        return queries;
    }

    // libmsi's own answer: conditions in brackets are never run by our layer.
    static std::vector<std::string> LibmsiRows(MSIHANDLE db, const std::u16string& head,
                                               const std::u16string& where, MSIHANDLE parameters = 0)
    {
        return Rows(db, head + u" WHERE (" + where + u")", parameters);
    }

    static PackageBuilder* s_builder;
    static Package* s_parts;
};

PackageBuilder* TableIndexTest::s_builder = nullptr;
Package* TableIndexTest::s_parts = nullptr;

using Value = std::variant<std::u16string, int>;

// Builds the record for the "?" markers, in order from field 1; the caller must close the handle.
// An empty list gives a record without fields rather than no record.
MSIHANDLE Parameters(const std::vector<Value>& values)
{
    const MSIHANDLE record = MsiCreateRecord(static_cast<UINT>(values.size()));
    for (UINT i = 0; i < values.size(); ++i)
    {
        if (const auto* text = std::get_if<std::u16string>(&values[i]))
        {
            MsiRecordSetStringW(record, i + 1, text->c_str());
        }
        else
        {
            MsiRecordSetInteger(record, i + 1, std::get<int>(values[i]));
        }
    }
    return record;
}

}  // namespace

TEST_F(TableIndexTest, EqualitySelectsGiveLibmsisRowsInLibmsisOrder)
{
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(s_parts->windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    // A temporary row can be added although the database is open read-only. It belongs to group
    // 'a' with number 1, so several of the cases must return it along with the stored rows p16 and
    // p28.
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(db, u"INSERT INTO `Part` (`Part`, `Grp`, `Num`) VALUES ('t1', 'a', 1) TEMPORARY"));
    struct Case
    {
        const char16_t* head;
        const char16_t* where;
        std::vector<Value> parameters;
        // Set where rows must come back, because two empty lists would also compare equal. False
        // asks for nothing more than agreement with libmsi.
        bool someRows;
    };
    // Among the cases are one pair of conditions in both orders, columns selected out of table
    // order, and a qualified name. `Grp` = 'b' AND `Num` = 2, for instance, finds p05 and p17; p29
    // would fit too but has no number.
    const Case cases[] = {
        {u"SELECT * FROM `Part`", u"`Grp` = ?", {u"a"}, true},
        {u"SELECT `Part`, `Note` FROM `Part`", u"`Grp` = 'b' AND `Num` = 2", {}, true},
        {u"SELECT `Note`, `Part` FROM `Part`", u"`Num` = 1", {}, true},
        {u"SELECT `Part` FROM `Part`", u"`Num` = ?", {0}, true},
        {u"SELECT `Part` FROM `Part`", u"`Num` = ? AND `Grp` = ?", {1, u"a"}, true},
        {u"SELECT `Part` FROM `Part`", u"`Grp` = ? AND `Num` = ?", {u"a", 1}, true},
        {u"SELECT `Part`.`Part`, `Grp` FROM `Part`", u"`Part`.`Part` = 'p07'", {}, true},
        {u"SELECT `Part` FROM `Part`", u"`Grp` = 'a' AND `Grp` = 'b'", {}, false},
        {u"SELECT `Part` FROM `Part`", u"`Grp` = 'A'", {}, false},
        {u"SELECT `Part` FROM `Part`", u"`Grp` = 'zzz'", {}, false},
        // What the index leaves to libmsi: nulls, empty texts, missing parameters, mixed kinds.
        {u"SELECT `Part` FROM `Part`", u"`Grp` = ''", {}, false},
        {u"SELECT `Part` FROM `Part`", u"`Grp` = ?", {u""}, false},
        {u"SELECT `Part` FROM `Part`", u"`Grp` = ? AND `Num` = ?", {u"a"}, false},
        {u"SELECT `Part` FROM `Part`", u"`Num` = ?", {u"1"}, false},
        {u"SELECT `Part` FROM `Part`", u"`Grp` = 1", {}, false},
        // The feature tree's own question.
        {u"SELECT `Component_` FROM `FeatureComponents`", u"`Feature_` = ?", {u"Documentation"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.where));
        const Handle parameters(Parameters(c.parameters));
        const auto ours = Rows(db, std::u16string(c.head) + u" WHERE " + c.where, parameters);
        // The lists are compared as they stand, so a difference in row order fails as well.
        EXPECT_EQ(LibmsiRows(db, c.head, c.where, parameters), ours);
        if (c.someRows)
        {
            EXPECT_FALSE(ours.empty());
        }
        // Asked again, the index answers the same.
        EXPECT_EQ(ours, Rows(db, std::u16string(c.head) + u" WHERE " + c.where, parameters));
    }
}

TEST_F(TableIndexTest, EveryKindOfWriteDropsTheIndex)
{
    testsupport::TempDir dir("tableindex");
    const std::u16string folder = testsupport::ZPath(dir.Path());
    // An import file starts with three lines: column names, column types, then the table and its
    // key. The single row p90 is in group 'a', so the import changes what the query below returns.
    std::ofstream(dir.Path() / "Part.idt", std::ios::binary)
        << "Part\tGrp\tNum\tNote\r\ns32\tS16\tI2\tS64\r\nPart\tPart\r\np90\ta\t1\timported\r\n";
    // Holds the rows of the shared package plus m1, also in group 'a', which the merge must bring
    // in.
    const Package other =
        s_builder->WithQueries(*s_parts, {"INSERT INTO `Part` (`Part`, `Grp`, `Num`) VALUES ('m1', 'a', 2)"});
    // The transform carries one difference, the note of p00. That row is in group 'a', so applying
    // it shows in the query.
    const Package transform = s_builder->Transform(
        *s_parts,
        s_builder->WithQueries(*s_parts, {"UPDATE `Part` SET `Note` = 'moved' WHERE `Part` = 'p00'"}));

    // Each write changes the rows of group 'a' after a query of them built the index.
    auto modify = [](MSIMODIFY mode, const char16_t* key, const char16_t* note)
    {
        // The parameters are captured by value, as the function is called long after modify has
        // returned; the two pointers refer to string literals, which outlive it.
        return [=](MSIHANDLE db)
        {
            Handle view;
            ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db, u"SELECT * FROM `Part`", view.out()));
            ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
            // The four fields follow the table's column order: `Part`, `Grp`, `Num`, `Note`.
            Handle row(MsiCreateRecord(4));
            MsiRecordSetStringW(row, 1, key);
            MsiRecordSetStringW(row, 2, u"a");
            MsiRecordSetInteger(row, 3, 1);
            MsiRecordSetStringW(row, 4, note);
            ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, mode, row));
        };
    };
    auto sql = [](const char16_t* statement)
    { return [=](MSIHANDLE db) { ASSERT_EQ(ERROR_SUCCESS, Exec(db, statement)); }; };
    // Every entry must change the result of SELECT * for group 'a', or the check for a difference
    // fails. That is why the keys used are new ones or multiples of 4, and why an added column
    // counts: it widens each row.
    const std::vector<std::pair<const char*, std::function<void(MSIHANDLE)>>> writes = {
        {"insert", sql(u"INSERT INTO `Part` (`Part`, `Grp`, `Num`) VALUES ('n1', 'a', 1)")},
        {"temporary insert",
         sql(u"INSERT INTO `Part` (`Part`, `Grp`, `Num`) VALUES ('n2', 'a', 1) TEMPORARY")},
        {"update", sql(u"UPDATE `Part` SET `Note` = 'changed' WHERE `Part` = 'p00'")},
        {"delete", sql(u"DELETE FROM `Part` WHERE `Part` = 'p04'")},
        {"added column", sql(u"ALTER TABLE `Part` ADD `Extra` SHORT TEMPORARY")},
        {"modify insert", modify(MSIMODIFY_INSERT, u"n3", u"inserted")},
        {"modify temporary", modify(MSIMODIFY_INSERT_TEMPORARY, u"n4", u"temporary")},
        {"modify update",
         [](MSIHANDLE db)
         {
             // An update changes a row the view fetched.
             Handle view;
             ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db, u"SELECT * FROM `Part`", view.out()));
             ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(view, 0));
             Handle row;
             char16_t key[16];
             do
             {
                 ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(view, row.out()));
                 // The call overwrites the size with the length of the text, so it is set again
                 // for each row. It counts the terminating null, which the three-character keys
                 // leave ample room for.
                 DWORD size = 16;
                 // The loop has no end test of its own: if p08 were absent, the fetch after the
                 // last row would return something other than ERROR_SUCCESS and the assertion
                 // above would leave the function.
                 ASSERT_EQ(ERROR_SUCCESS, MsiRecordGetStringW(row, 1, key, &size));
             } while (std::u16string_view(key) != u"p08");
             MsiRecordSetStringW(row, 4, u"updated");
             ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(view, MSIMODIFY_UPDATE, row));
         }},
        {"modify assign", modify(MSIMODIFY_ASSIGN, u"p12", u"assigned")},
        {"modify replace", modify(MSIMODIFY_REPLACE, u"n5", u"replaced")},
        {"modify merge", modify(MSIMODIFY_MERGE, u"n6", u"merged")},
        {"modify delete", modify(MSIMODIFY_DELETE, u"p16", u"")},
        {"transform", [&](MSIHANDLE db)
         { ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseApplyTransformW(db, transform.windowsPath.c_str(), 0)); }},
        {"import", [&](MSIHANDLE db)
         { ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseImportW(db, folder.c_str(), u"Part.idt")); }},
        {"merge",
         [&](MSIHANDLE db)
         {
             Handle source;
             ASSERT_EQ(ERROR_SUCCESS,
                       MsiOpenDatabaseW(other.windowsPath.c_str(), MSIDBOPEN_READONLY, source.out()));
             ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseMergeW(db, source, nullptr));
         }},
    };
    const std::u16string head = u"SELECT * FROM `Part`";
    const std::u16string where = u"`Grp` = 'a'";
    for (const auto& [name, write] : writes)
    {
        SCOPED_TRACE(name);
        // No queries are added; the call serves to get a fresh copy, so each write starts from the
        // same rows and none sees the effect of another.
        const Package copy = s_builder->WithQueries(*s_parts, {});
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
        // This query must come before the write: it gives the index a chance to be built, without
        // which there would be nothing to drop.
        const auto before = Rows(db, head + u" WHERE " + where);
        // An assertion that fails inside the write returns from that function only, so the
        // comparisons below still run.
        write(db);
        const auto after = Rows(db, head + u" WHERE " + where);
        // Guards the comparison after it: if a write changed nothing in the group, even a stale
        // index would agree with libmsi.
        EXPECT_NE(before, after);
        EXPECT_EQ(LibmsiRows(db, head, where), after);
    }

    // A new column reaches the catalogue too.
    {
        const Package copy = s_builder->WithQueries(*s_parts, {});
        Handle db;
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT, db.out()));
        const std::u16string columns = u"SELECT `Name` FROM `_Columns`";
        // The statement below names `Part`, yet the rows that change are those of `_Columns`, so
        // dropping only the index of the named table would leave this answer one row short.
        const auto before = Rows(db, columns + u" WHERE `Table` = 'Part'");
        ASSERT_EQ(ERROR_SUCCESS, Exec(db, u"ALTER TABLE `Part` ADD `Extra` SHORT"));
        const auto after = Rows(db, columns + u" WHERE `Table` = 'Part'");
        EXPECT_EQ(before.size() + 1, after.size());
        EXPECT_EQ(LibmsiRows(db, columns, u"`Table` = 'Part'"), after);
    }

    // A held temporary table: rows added to it, then the table freed.
    Handle db;
    ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(s_parts->windowsPath.c_str(), MSIDBOPEN_READONLY, db.out()));
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(db,
                   u"CREATE TABLE `Pick` (`Feature_` CHAR(38) NOT NULL TEMPORARY, `Rank` SHORT TEMPORARY "
                   u"PRIMARY KEY `Feature_`) HOLD"));
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(db, u"INSERT INTO `Pick` (`Feature_`, `Rank`) VALUES ('Docs', 1) TEMPORARY"));
    const std::u16string pick = u"SELECT * FROM `Pick`";
    // Fields are joined with "|". This query comes between the two inserts, so the second one must
    // be seen by a table already asked for.
    EXPECT_EQ((std::vector<std::string>{"Docs|1"}), Rows(db, pick + u" WHERE `Rank` = 1"));
    ASSERT_EQ(ERROR_SUCCESS,
              Exec(db, u"INSERT INTO `Pick` (`Feature_`, `Rank`) VALUES ('Main', 1) TEMPORARY"));
    EXPECT_EQ(2u, Rows(db, pick + u" WHERE `Rank` = 1").size());
    EXPECT_EQ(LibmsiRows(db, pick, u"`Rank` = 1"), Rows(db, pick + u" WHERE `Rank` = 1"));
    ASSERT_EQ(ERROR_SUCCESS, Exec(db, u"ALTER TABLE `Pick` FREE"));
    // What remains after FREE is left to libmsi: the test only asks for the same answer, without
    // fixing what it is.
    EXPECT_EQ(LibmsiRows(db, pick, u"`Rank` = 1"), Rows(db, pick + u" WHERE `Rank` = 1"));
}
