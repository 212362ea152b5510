/*
 * Checks table definitions, copies, text archives, the code page and streams in two layers. The
 * first tests call the text functions alone and need no database. The others run on a private,
 * writable copy of a test package, change it through the wrapper and read the result back through
 * a query, an exported file or a reopened database. Failing calls are checked by the error code
 * they raise.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/PathMapping.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiTableInformation.h"
#include "msi/MsiView.h"
#include "msi/WrapperTestSupport.h"

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;
using wrappertest::Narrow;
using wrappertest::Text;

// Binary mode keeps line ends as they are, so contents can be compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MsiAccessTableStatements, ColumnTypeTexts)
{
    // The pairs cover both cases of a letter, sizes with and without a limit, and each suffix.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"s72", "CHAR(72) NOT NULL"},
        {u"L0", "LONGCHAR LOCALIZABLE"},
        {u"i2", "SHORT NOT NULL"},
        {u"j4", "LONG NOT NULL TEMPORARY"},
        {u"g72", "CHAR(72) NOT NULL TEMPORARY"},
        {u"V0", "OBJECT"},
        {u"S0", "LONGCHAR"},
        {u"s255", "CHAR(255) NOT NULL"},
        {u"I4", "LONG"},
        {u"l64", "CHAR(64) NOT NULL LOCALIZABLE"},
    };
    for (const auto& [code, expected] : cases)
    {
        std::u16string text;
        EXPECT_TRUE(msiaccess::AppendColumnType(text, code));
        EXPECT_EQ(Narrow(text), expected) << Narrow(code);
    }
    // An unknown letter must leave the text untouched, because CreateTableStatement relies on the
    // result alone to decide whether a type follows the name.
    std::u16string text;
    EXPECT_FALSE(msiaccess::AppendColumnType(text, u"x9"));
    EXPECT_TRUE(text.empty());
}

TEST(MsiAccessTableStatements, CreateTableText)
{
    // The count passed below is -1, so the entry with the null name ends the list and adds no
    // column.
    const ColumnDefinition columns[] = {
        {u"A", u"g72", true}, {u"B", u"g72", false}, {u"C", u"j4", false}, {nullptr, nullptr, false}};
    EXPECT_EQ(Narrow(msiaccess::CreateTableStatement(u"T", columns, -1, true)),
              "CREATE TABLE `T` (`A` CHAR(72) NOT NULL TEMPORARY, `B` CHAR(72) NOT NULL TEMPORARY, "
              "`C` LONG NOT NULL TEMPORARY PRIMARY KEY `A`) HOLD");
    // The count of 3 ends this list, which has no null entry. X has an unknown code and so appears
    // with its name only, right before the key clause.
    const ColumnDefinition twoKeys[] = {{u"K1", u"s10", true}, {u"K2", u"i2", true}, {u"X", u"x9", false}};
    EXPECT_EQ(Narrow(msiaccess::CreateTableStatement(u"U", twoKeys, 3, false)),
              "CREATE TABLE `U` (`K1` CHAR(10) NOT NULL, `K2` SHORT NOT NULL, `X` PRIMARY KEY `K1`, `K2`)");
    // With no columns the parentheses stay empty; the text is still built, and refusing it is left
    // to Windows Installer.
    const ColumnDefinition none[] = {{nullptr, nullptr, false}};
    EXPECT_EQ(Narrow(msiaccess::CreateTableStatement(u"E", none, -1, true)), "CREATE TABLE `E` () HOLD");
    // The backquote would end the quoted name early and turn the rest into SQL, so the name must
    // be refused and not passed on.
    const ColumnDefinition sneaky[] = {{u"A` CHAR(1))", u"s1", true}};
    EXPECT_EQ(CatchMsiError([&] { msiaccess::CreateTableStatement(u"T", sneaky, 1, false); }).GetErrorCode(),
              ERROR_INVALID_PARAMETER);
}

TEST(MsiAccessTableStatements, CodepageExports)
{
    EXPECT_EQ(msiaccess::ParseCodepageExport("\r\n\r\n1252\t_ForceCodepage\r\n"), 1252);
    // 0 is a real code page value, the neutral one, and must stay distinct from the -1 for an
    // export without a number.
    EXPECT_EQ(msiaccess::ParseCodepageExport("0\t_ForceCodepage"), 0);
    EXPECT_EQ(msiaccess::ParseCodepageExport(" \r\n\t "), -1);
    EXPECT_EQ(msiaccess::ParseCodepageExport(""), -1);
    try
    {
        msiaccess::ParseCodepageExport("\r\n\r\nabc\t_ForceCodepage\r\n");
        ADD_FAILURE() << "no WindowsError";
    }
    catch (const WindowsError& error)
    {
        EXPECT_EQ(error.GetErrorCode(), 0u);
        const std::string text = Describe(error);
        // The message is 49 characters long and comes last in the description, so only the end of
        // the text is compared.
        EXPECT_EQ(text.substr(text.size() - 49), "Unexpected idt file format while reading codepage");
    }
}

// Each test gets its own copy of the package, opened for transactions, so changes never reach the
// package at PackagePath and are dropped unless the test commits.
class MsiAccessTables : public wrappertest::PackageTest
{
protected:
    void SetUp() override
    {
        m_copy = CopyWith({});
        m_database = MsiDatabase::Open(m_copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT);
    }

    // Returns one string for each row with the fields joined by "|", so a row of 'a' and 5 reads
    // "a|5". Rows come in the order in which the view gives them.
    std::vector<std::string> Rows(const MsiSmartPtr<MsiDatabase>& database, const WCHAR* query)
    {
        std::vector<std::string> rows;
        MsiSmartPtr<MsiView> view = database->OpenView(u"%s", query);
        view->Execute();
        while (const MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            std::string line;
            for (UINT field = 1; field <= row->GetFieldCount(); ++field)
            {
                MsiOmegaString text;
                line += (field > 1 ? "|" : "") + Text(row->GetString(text, field));
            }
            rows.push_back(line);
        }
        return rows;
    }

    // Declared before the database, so it is destroyed after it: the handle on the file is closed
    // before the package copy goes.
    testsupport::Package m_copy;
    MsiSmartPtr<MsiDatabase> m_database;
};

TEST_F(MsiAccessTables, CreateHeldTemporaryTable)
{
    const ColumnDefinition columns[] = {
        {u"Name", u"g72", true}, {u"Cost", u"j4", false}, {nullptr, nullptr, false}};
    // The view that creates the table is gone when this returns, so finding the table afterwards
    // shows that HOLD has kept it.
    m_database->CreateTable(u"TempCost", columns, -1, true);
    ASSERT_TRUE(m_database->TableExists(u"TempCost"));
    m_database->OpenView(u"INSERT INTO `TempCost` (`Name`, `Cost`) VALUES ('a', 5) TEMPORARY")->Execute();
    EXPECT_EQ(Rows(m_database, u"SELECT * FROM `TempCost`"), std::vector<std::string>{"a|5"});
    // The list ends at once, which gives a statement without columns that Windows Installer
    // rejects.
    const ColumnDefinition none[] = {{nullptr, nullptr, false}};
    EXPECT_NE(CatchMsiError([&] { m_database->CreateTable(u"Nothing", none, -1, false); }).GetErrorCode(), 0);
}

TEST_F(MsiAccessTables, CopiesTablesBetweenDatabases)
{
    MsiSmartPtr<MsiDatabase> source = MsiDatabase::Open(PackagePath().c_str());
    // Starts with some text to show that the key names are appended and do not replace it.
    MsiOmegaString keys(u"keys: ");
    EXPECT_EQ(source->AppendPrimaryKeys(u"Feature", keys), 1u);
    EXPECT_EQ(Text(keys), "keys: `Feature`");
    EXPECT_EQ(source->GetPrimaryKeyCount(u"FeatureComponents"), 2u);

    // FeatureCopy does not exist yet, so this call also creates it from the layout of Feature.
    m_database->CopyTable(source, u"Feature", u"FeatureCopy");
    const std::vector<std::string> original = Rows(source, u"SELECT * FROM `Feature`");
    EXPECT_EQ(Rows(m_database, u"SELECT * FROM `FeatureCopy`"), original);
    const MsiTableInformation copied(m_database, u"FeatureCopy");
    const MsiTableInformation from(source, u"Feature");
    ASSERT_EQ(copied.GetColumnCount(), from.GetColumnCount());
    for (UINT column = 1; column <= from.GetColumnCount(); ++column)
    {
        // Equal type codes show that the way from code to SQL and back loses neither size nor
        // nullability.
        EXPECT_EQ(Narrow(copied.GetColumnType(column)), Narrow(from.GetColumnType(column)));
    }
    EXPECT_EQ(m_database->GetPrimaryKeyCount(u"FeatureCopy"), 1u);

    // Onto an existing table: not recreated; rows it holds already are skipped, others added.
    m_database->OpenView(u"DELETE FROM `FeatureCopy` WHERE `Feature`='Documentation'")->Execute();
    // A row that the source lacks, to show that copying removes nothing from the target.
    m_database
        ->OpenView(
            u"INSERT INTO `FeatureCopy` (`Feature`, `Display`, `Level`, `Attributes`) "
            u"VALUES ('Own', 0, 1, 0)")
        ->Execute();
    m_database->CopyTable(source, u"Feature", u"FeatureCopy");
    // With N rows in the source, the deletion leaves N - 1 and 'Own' makes it N again; the copy
    // brings back 'Documentation', which gives N + 1. The other rows are not doubled.
    EXPECT_EQ(Rows(m_database, u"SELECT `Feature` FROM `FeatureCopy`").size(), original.size() + 1);
}

TEST_F(MsiAccessTables, ExportImportAndCodepage)
{
    testsupport::TempDir dir("idt");
    // The same file is named in two ways: as a Windows path for the database and as a host path
    // for reading it here.
    const std::u16string idt = testsupport::ZPath(dir.Path() / "Property.idt");
    m_database->Export(u"Property", idt.c_str());
    const std::string text = ReadFile(dir.Path() / "Property.idt");
    EXPECT_NE(text.find("GREETING\thello"), std::string::npos) << text;

    // The package starts with the neutral code page, so the 1252 read later must come from
    // SetCodepage.
    EXPECT_EQ(m_database->GetCodepage(), 0);
    m_database->SetCodepage(1252);
    EXPECT_EQ(m_database->GetCodepage(), 1252);

    // A bare file name comes from the current directory.
    m_database->OpenView(u"DELETE FROM `Property` WHERE `Property`='GREETING'")->Execute();
    // The current directory belongs to the whole process, so it is saved here and put back right
    // after the import.
    WCHAR current[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    const std::u16string folder = testsupport::ZPath(dir.Path());
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    m_database->Import(u"Property.idt");
    SetCurrentDirectoryW(current);
    // GREETING was deleted above, so its value can only have come from the imported file.
    EXPECT_EQ(Text(MsiDatabase::GetPropertyString(m_database, u"GREETING")), "hello");

    // No temporary "ncp" file outlives the code-page operations.
    WCHAR temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    for (const auto& entry :
         std::filesystem::directory_iterator(*winplatform::HostPathFor(std::u16string(temp, length))))
    {
        // Searching backwards from position 0 can match only at the start, so 0 would mean a name
        // that begins with "ncp".
        EXPECT_NE(entry.path().filename().string().rfind("ncp", 0), 0u) << entry.path();
    }
    EXPECT_NE(CatchMsiError([&] { m_database->Export(u"Missing", idt.c_str()); }).GetErrorCode(), 0);
}

TEST_F(MsiAccessTables, StreamsInAndOut)
{
    testsupport::TempDir dir("streams");
    const std::u16string out = testsupport::ZPath(dir.Path() / "blob.out");
    EXPECT_TRUE(m_database->ExtractFromBinary(u"Blob", out.c_str()));
    EXPECT_EQ(ReadFile(dir.Path() / "blob.out"), ReadFile(wrappertest::kTestData / "files" / "blob.bin"));
    const std::u16string none = testsupport::ZPath(dir.Path() / "none.out");
    // Read as SQL, this name would match other rows. As a bound value it matches none, so the
    // result is false and no file appears.
    EXPECT_FALSE(m_database->ExtractFromBinary(u"Missing' OR `Name`<>'", none.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none.out"));

    const std::u16string source = testsupport::ZPath(wrappertest::kTestData / "files" / "docs.txt");
    // Blob exists already, so this must replace its data; the next extraction has to give the text
    // of docs.txt.
    m_database->StoreInBinary(u"Blob", source.c_str());
    const std::u16string again = testsupport::ZPath(dir.Path() / "again.out");
    EXPECT_TRUE(m_database->ExtractFromBinary(u"Blob", again.c_str()));
    EXPECT_EQ(ReadFile(dir.Path() / "again.out"), "docs file\n");
    // Binary rows are streams named after their table and key.
    const std::u16string stream = testsupport::ZPath(dir.Path() / "stream.out");
    EXPECT_TRUE(m_database->ExtractFromStreams(u"Binary.Empty", stream.c_str()));
    // An entry without data still counts as found: the result is true and an empty file is
    // written, unlike the missing name above.
    EXPECT_EQ(std::filesystem::file_size(dir.Path() / "stream.out"), 0u);
}

TEST_F(MsiAccessTables, StoredStreamsReplaceAndOutliveTheDatabase)
{
    testsupport::TempDir dir("streams");
    const std::u16string docs = testsupport::ZPath(wrappertest::kTestData / "files" / "docs.txt");
    const std::u16string blob = testsupport::ZPath(wrappertest::kTestData / "files" / "blob.bin");
    m_database->StoreInStreams(u"Extra.txt", blob.c_str());
    // The same name again with other content: the second store must win and not fail on the
    // duplicate key.
    m_database->StoreInStreams(u"Extra.txt", docs.c_str());
    m_database->Commit();
    // Letting go of the only pointer closes the database, so that the check below reads what
    // Commit has written to the file.
    m_database = MsiSmartPtr<MsiDatabase>();

    const MsiSmartPtr<MsiDatabase> reread = MsiDatabase::Open(m_copy.windowsPath.c_str());
    const std::u16string out = testsupport::ZPath(dir.Path() / "extra.out");
    EXPECT_TRUE(reread->ExtractFromStreams(u"Extra.txt", out.c_str()));
    EXPECT_EQ(ReadFile(dir.Path() / "extra.out"), "docs file\n");
    // A read-only database and a name no stream entry can hold are refused.
    EXPECT_EQ(CatchMsiError([&] { reread->StoreInStreams(u"Other.txt", docs.c_str()); }).GetErrorCode(),
              ERROR_FUNCTION_FAILED);
    // Opened for writing, so the refusal below can only be due to the name.
    const MsiSmartPtr<MsiDatabase> writable =
        MsiDatabase::Open(m_copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT);
    // The Name column of the _Streams table holds 62 characters at most, and this is one more.
    const std::u16string tooLong(63, u'n');
    EXPECT_EQ(CatchMsiError([&] { writable->StoreInStreams(tooLong.c_str(), docs.c_str()); }).GetErrorCode(),
              ERROR_FUNCTION_FAILED);
}

TEST_F(MsiAccessTables, HeldTemporaryTableKeys)
{
    // Two key columns, to check that the names come back in the order of the definition with a
    // comma between them.
    const ColumnDefinition columns[] = {
        {u"Name", u"g72", true}, {u"Slot", u"j4", true}, {u"Cost", u"j4", false}, {nullptr, nullptr, false}};
    m_database->CreateTable(u"TempSlots", columns, -1, true);
    EXPECT_EQ(m_database->GetPrimaryKeyCount(u"TempSlots"), 2u);
    MsiOmegaString keys;
    EXPECT_EQ(m_database->AppendPrimaryKeys(u"TempSlots", keys), 2u);
    EXPECT_EQ(Text(keys), "`Name`, `Slot`");
}

}  // namespace
