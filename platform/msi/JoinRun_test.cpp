#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msi/MsiTestSupport.h"
#include "testsupport/packages/PackageBuilder.h"

using msitest::Exec;
using msitest::Handle;
using msitest::Narrow;
using msitest::Rows;

namespace
{

// Components and the features that use them, stored so that the order of the strings in the pool
// (procerus, nasalis, mentalis; malar, alveolar, septum, ramus) is not their alphabetical order.
class JoinRunTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::u16string path = testsupport::ZPath(m_builder.Folder() / "joins.msi");
        ASSERT_EQ(ERROR_SUCCESS, MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, m_db.out()));
        ASSERT_EQ(ERROR_SUCCESS,
                  Exec(m_db,
                       u"CREATE TABLE `Component` (`Component` CHAR(72) NOT NULL, `ComponentId` "
                       u"CHAR(38), `Attributes` SHORT PRIMARY KEY `Component`)"));
        ASSERT_EQ(ERROR_SUCCESS,
                  Exec(m_db,
                       u"CREATE TABLE `FeatureComponents` (`Feature_` CHAR(38) NOT NULL, "
                       u"`Component_` CHAR(72) NOT NULL PRIMARY KEY `Feature_`, `Component_`)"));
        for (const char16_t* row : {u"'zygomatic', 'malar', 2", u"'maxilla', 'alveolar', 0",
                                    u"'nasal', 'septum', 2", u"'mandible', 'ramus', 1"})
        {
            ASSERT_EQ(
                ERROR_SUCCESS,
                Exec(m_db, u"INSERT INTO `Component` (`Component`, `ComponentId`, `Attributes`) VALUES (" +
                               std::u16string(row) + u")"));
        }
        for (const char16_t* row :
             {u"'procerus', 'maxilla'", u"'procerus', 'nasal'", u"'nasalis', 'nasal'",
              u"'nasalis', 'mandible'", u"'nasalis', 'notacomponent'", u"'mentalis', 'zygomatic'"})
        {
            ASSERT_EQ(ERROR_SUCCESS,
                      Exec(m_db, u"INSERT INTO `FeatureComponents` (`Feature_`, `Component_`) VALUES (" +
                                     std::u16string(row) + u")"));
        }
    }

    // Labels of features, keyed by the label: their rows are in the order of the labels' strings.
    void AddLabels()
    {
        ASSERT_EQ(ERROR_SUCCESS, Exec(m_db,
                                      u"CREATE TABLE `Label` (`Label` CHAR(64) NOT NULL, `Feature_` CHAR(38) "
                                      u"PRIMARY KEY `Label`)"));
        for (const char16_t* row : {u"'Nose', 'nasalis'", u"'Brow', 'procerus'", u"'Chin', 'mentalis'"})
        {
            ASSERT_EQ(ERROR_SUCCESS, Exec(m_db, u"INSERT INTO `Label` (`Label`, `Feature_`) VALUES (" +
                                                    std::u16string(row) + u")"));
        }
    }

    // Our answer, and libmsi's own (conditions in brackets are never run by our layer).
    void ExpectRows(const std::u16string& head, const std::u16string& where, const std::u16string& order,
                    const std::vector<std::string>& expected)
    {
        EXPECT_EQ(expected, Rows(m_db, head + u" WHERE " + where + order)) << Narrow(where + order);
        EXPECT_EQ(expected, Rows(m_db, head + u" WHERE (" + where + u")" + order))
            << "libmsi: " << Narrow(where + order);
    }

    testsupport::PackageBuilder m_builder;
    Handle m_db;
};

}  // namespace

// Without ORDER BY the rows come as nested loops over FROM with the first table innermost; ORDER BY
// ranks strings by their place in the string pool, integers by value, and keeps that order for ties.
TEST_F(JoinRunTest, RowsComeInWindowsOrder)
{
    struct Case
    {
        const char16_t* from;
        const char16_t* where;
        const char16_t* order;
        std::vector<std::string> rows;
    };
    const std::u16string columns = u"SELECT `Component`.`ComponentId`, `FeatureComponents`.`Feature_` FROM ";
    const char16_t* joined = u"`Component`.`Component` = `FeatureComponents`.`Component_`";
    const std::vector<std::string> byFeature = {"alveolar|procerus", "septum|procerus", "septum|nasalis",
                                                "ramus|nasalis", "malar|mentalis"};
    const Case cases[] = {
        {u"`Component`, `FeatureComponents`", joined, u" ORDER BY `Feature_`", byFeature},
        {u"`Component`, `FeatureComponents`", joined, u"", byFeature},
        {u"`FeatureComponents`, `Component`",
         joined,
         u"",
         {"malar|mentalis", "alveolar|procerus", "septum|procerus", "septum|nasalis", "ramus|nasalis"}},
        {u"`FeatureComponents`, `Component`",
         joined,
         u" ORDER BY `Component`.`ComponentId`, `Feature_`",
         {"malar|mentalis", "alveolar|procerus", "septum|procerus", "septum|nasalis", "ramus|nasalis"}},
        {u"`Component`, `FeatureComponents`",
         joined,
         u" ORDER BY `Component`.`Attributes`",
         {"alveolar|procerus", "ramus|nasalis", "septum|procerus", "septum|nasalis", "malar|mentalis"}},
        // One table filtered to fewer rows than the other: the join starts there, the order stays.
        {u"`Component`, `FeatureComponents`",
         u"`Component`.`Component` = 'nasal'",
         u"",
         {"septum|procerus", "septum|procerus", "septum|nasalis", "septum|nasalis", "septum|nasalis",
          "septum|mentalis"}},
        {u"`Component`, `FeatureComponents`",
         u"`FeatureComponents`.`Component_` = 'nasal'",
         u"",
         {"malar|procerus", "alveolar|procerus", "septum|procerus", "ramus|procerus", "malar|nasalis",
          "alveolar|nasalis", "septum|nasalis", "ramus|nasalis"}},
        {u"`Component`, `FeatureComponents`",
         u"`FeatureComponents`.`Component_` = 'nasal' AND `Component`.`Attributes` = 2",
         u" ORDER BY `Component`.`ComponentId`",
         {"malar|procerus", "malar|nasalis", "septum|procerus", "septum|nasalis"}},
    };
    for (const Case& c : cases)
    {
        ExpectRows(columns + c.from, c.where, c.order, c.rows);
    }

    // Three tables, the last joined only to the first: the last varies slowest, then the second.
    AddLabels();
    ExpectRows(
        u"SELECT `Component`.`ComponentId`, `Label`.`Label` FROM `FeatureComponents`, `Label`, `Component`",
        u"`FeatureComponents`.`Component_` = `Component`.`Component` AND `FeatureComponents`.`Feature_` = "
        u"`Label`.`Feature_`",
        u"", {"malar|Chin", "alveolar|Brow", "septum|Nose", "septum|Brow", "ramus|Nose"});
}

// The tables are read once per database; every kind of write is seen by the next execution, and a
// string stored later ranks after the earlier ones however it spells.
TEST_F(JoinRunTest, WritesReachTheNextExecution)
{
    Handle view;
    ASSERT_EQ(
        ERROR_SUCCESS,
        MsiDatabaseOpenViewW(m_db,
                             u"SELECT `FeatureComponents`.`Feature_`, `Component`.`Component` FROM "
                             u"`FeatureComponents`, `Component` WHERE `FeatureComponents`.`Component_` = "
                             u"`Component`.`Component` AND `Component`.`Attributes` = ? ORDER BY `Feature_`",
                             view.out()));
    Handle parameter(MsiCreateRecord(1));
    auto run = [&](int attributes)
    {
        MsiRecordSetInteger(parameter, 1, attributes);
        std::vector<std::string> rows;
        EXPECT_EQ(ERROR_SUCCESS, MsiViewExecute(view, parameter));
        Handle row;
        while (MsiViewFetch(view, row.out()) == ERROR_SUCCESS)
        {
            rows.push_back(Narrow(msitest::Text(row, 1)) + "|" + Narrow(msitest::Text(row, 2)));
        }
        return rows;
    };
    EXPECT_EQ((std::vector<std::string>{"procerus|nasal", "nasalis|nasal", "mentalis|zygomatic"}), run(2));
    EXPECT_EQ((std::vector<std::string>{"nasalis|mandible"}), run(1));

    ASSERT_EQ(
        ERROR_SUCCESS,
        Exec(m_db,
             u"INSERT INTO `FeatureComponents` (`Feature_`, `Component_`) VALUES ('abductor', 'nasal')"));
    EXPECT_EQ(
        (std::vector<std::string>{"procerus|nasal", "nasalis|nasal", "mentalis|zygomatic", "abductor|nasal"}),
        run(2));

    ASSERT_EQ(ERROR_SUCCESS,
              Exec(m_db, u"UPDATE `Component` SET `Attributes` = 1 WHERE `Component` = 'zygomatic'"));
    EXPECT_EQ((std::vector<std::string>{"nasalis|mandible", "mentalis|zygomatic"}), run(1));

    // A row changed through a view of its own table.
    Handle edit;
    ASSERT_EQ(ERROR_SUCCESS,
              MsiDatabaseOpenViewW(
                  m_db, u"SELECT `Component`, `Attributes` FROM `Component` WHERE `Component` = 'mandible'",
                  edit.out()));
    ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(edit, 0));
    Handle row;
    ASSERT_EQ(ERROR_SUCCESS, MsiViewFetch(edit, row.out()));
    MsiRecordSetInteger(row, 2, 2);
    ASSERT_EQ(ERROR_SUCCESS, MsiViewModify(edit, MSIMODIFY_UPDATE, row));
    EXPECT_EQ((std::vector<std::string>{"mentalis|zygomatic"}), run(1));
    EXPECT_EQ(
        (std::vector<std::string>{"procerus|nasal", "nasalis|nasal", "nasalis|mandible", "abductor|nasal"}),
        run(2));
}
