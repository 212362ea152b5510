/*
 * Checks the column lookups, the numbering of unique keys and the repair of identifiers. The
 * fixture builds one package with a small `Keys` table for the whole suite and opens it anew
 * before each test. Expected key numbers follow from the three stored rows and from the counter of
 * the object that is asked, so the order of calls within a test matters.
 */
#include "msi/MsiTableInformation.h"

#include "msi/MsiView.h"
#include "msi/WrapperTestSupport.h"

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;
using wrappertest::Narrow;
using wrappertest::Text;

class MsiAccessTableInformation : public wrappertest::PackageTest
{
protected:
    // Hides the base class's static function of the same name, which therefore has to be called by
    // hand.
    static void SetUpTestSuite()
    {
        PackageTest::SetUpTestSuite();
        s_keyed = std::make_unique<testsupport::Package>(
            CopyWith({"CREATE TABLE `Keys` (`Key` CHAR(72) NOT NULL, `Note` CHAR(0) PRIMARY KEY `Key`)",
                      "INSERT INTO `Keys` (`Key`, `Note`) VALUES ('ABC', 'a')",
                      "INSERT INTO `Keys` (`Key`, `Note`) VALUES ('ABC2', 'b')",
                      "INSERT INTO `Keys` (`Key`, `Note`) VALUES ('XYZ', 'c')"}));
    }

    void SetUp() override
    {
        // Transacted, so a test may delete rows: changes last only when committed, and no test
        // here asks for that.
        m_database = MsiDatabase::Open(s_keyed->windowsPath.c_str(), MSIDBOPEN_TRANSACT);
    }

    static inline std::unique_ptr<testsupport::Package> s_keyed;
    MsiSmartPtr<MsiDatabase> m_database;
};

TEST_F(MsiAccessTableInformation, ColumnLayout)
{
    const MsiTableInformation info(m_database, u"Feature");
    EXPECT_EQ(Describe(info), "MsiTableInformation Object for table Feature");
    EXPECT_EQ(info.GetHandle(), 0u);
    EXPECT_EQ(info.GetColumnCount(), 8u);
    EXPECT_EQ(info.GetColumnNumber(u"Feature"), 1);
    EXPECT_EQ(info.GetColumnNumber(u"Level"), 6);
    EXPECT_EQ(Narrow(info.GetColumnName(2)), "Feature_Parent");
    EXPECT_EQ(Narrow(info.GetColumnType(1)), "s38");
    // A lower-case type letter marks a column that takes no nulls; the number is the width.
    EXPECT_EQ(Narrow(info.GetColumnType(6)), "i2");
    EXPECT_TRUE(info.HasColumn(u"Title"));
    EXPECT_FALSE(info.HasColumn(u"title"));
    EXPECT_EQ(CatchMsiError([&] { info.GetColumnNumber(u"title"); }).GetErrorCode(), ERROR_INVALID_PARAMETER);
    // 0 and 9 lie just outside the valid range of 1 to 8.
    EXPECT_EQ(CatchMsiError([&] { info.GetColumnName(0); }).GetErrorCode(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CatchMsiError([&] { info.GetColumnType(9); }).GetErrorCode(), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(CatchMsiError([&] { MsiTableInformation missing(m_database, u"Missing"); }).GetErrorCode(),
              1628);
    EXPECT_EQ(CatchMsiError([&] { MsiTableInformation odd(m_database, u"Keys` WHERE 1"); }).GetErrorCode(),
              1628);
}

TEST_F(MsiAccessTableInformation, UniqueKeysNumberOnAcrossCalls)
{
    MsiTableInformation info(m_database, u"Keys");
    // ABC and ABC2 are taken, so the counter goes from 1 to 3.
    EXPECT_EQ(Narrow(info.GetUniqueKey(m_database, u"Key", u"ABC")), "ABC3");
    // ABC3 was never stored, yet the counter moves on to 4, so two calls in a row do not give the
    // same numbered key.
    EXPECT_EQ(Narrow(info.GetUniqueKey(m_database, u"Key", u"ABC")), "ABC4");
    EXPECT_EQ(Narrow(info.GetUniqueKey(m_database, u"Key", u"XYZ")), "XYZ5");
    // A free base leaves the counter alone and gets no number.
    EXPECT_EQ(Narrow(info.GetUniqueKey(m_database, u"Key", u"NEW")), "NEW");
    // A key holding a quote is a value of the query like any other.
    EXPECT_EQ(Narrow(info.GetUniqueKey(m_database, u"Key", u"it's")), "it's");

    // A fresh object numbers on its own; a free base comes back bare.
    MsiTableInformation other(m_database, u"Keys");
    EXPECT_EQ(Narrow(other.GetUniqueKey(m_database, u"Key", u"XYZ")), "XYZ2");
}

TEST_F(MsiAccessTableInformation, FreedBaseComesBackBare)
{
    MsiTableInformation info(m_database, u"Keys");
    EXPECT_EQ(Narrow(info.GetUniqueKey(m_database, u"Key", u"ABC")), "ABC3");
    m_database->OpenView(u"DELETE FROM `Keys` WHERE `Key`='ABC'")->Execute();
    // The bare base is tried before any number, whatever the counter has reached.
    EXPECT_EQ(Narrow(info.GetUniqueKey(m_database, u"Key", u"ABC")), "ABC");
}

TEST_F(MsiAccessTableInformation, EmptyBaseAndProductKeys)
{
    MsiTableInformation info(m_database, u"Keys");
    const std::string guid = Narrow(info.GetUniqueKey(m_database, u"Key", u""));
    // 32 hexadecimal digits and four underscores in place of the hyphens; the braces are gone.
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_EQ(std::count(guid.begin(), guid.end(), '_'), 4);
    EXPECT_EQ(guid.find_first_of("{}-"), std::string::npos);

    const std::string product = "3C7A1E20_5B44_4D0A_8E21_7A0C5D1B0001";
    EXPECT_EQ(Narrow(info.GetProductUniqueKey(m_database, u"Key", u"cost")), "COST." + product);
    EXPECT_EQ(Narrow(info.GetProductUniqueKey(m_database, u"Key", u"")), product);
    // The prefix becomes "A B." first, and the repair then changes the blank but keeps the full
    // stop.
    EXPECT_EQ(Narrow(info.GetProductUniqueKey(m_database, u"Key", u"a b")), "A_B." + product);
}

TEST(MsiAccessValidIdentifier, RepairsAnyText)
{
    // In the last case the first letter is not ASCII, so '_' is put before it, and then both
    // accented letters are replaced: "__t_".
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"9lives", "_9lives"}, {u"a-b c", "a_b_c"},        {u"Name.Part_2", "Name.Part_2"},
        {u"_x", "_x"},          {u"\u00e9t\u00e9", "__t_"},
    };
    for (const auto& [text, expected] : cases)
    {
        MsiOmegaString value(text);
        EXPECT_EQ(Text(MsiTableInformation::MakeValidIdentifier(value)), expected) << Narrow(text);
    }
}

}  // namespace
