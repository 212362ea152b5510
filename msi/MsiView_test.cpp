/*
 * Runs views and records against a real package: parameters, lifetimes, descriptions, null fields,
 * inserts and streams. Tests that only read share the fixture's way of opening the package, while
 * those that insert rows work on a copy of their own in transacted mode. Most follow the order the
 * wrapper needs: open a view, execute it, fetch, then look at the record.
 */
#include "msi/MsiView.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "msi/MsiRecord.h"
#include "msi/WrapperTestSupport.h"

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;
using wrappertest::Text;

class MsiAccessView : public wrappertest::PackageTest
{
protected:
    void SetUp() override { m_database = MsiDatabase::Open(PackagePath().c_str()); }

    // The text is converted to std::string before the local string it refers to goes away.
    static std::string Field(const MsiSmartPtr<MsiRecord>& record, UINT field)
    {
        MsiOmegaString text;
        return Text(record->GetString(text, field));
    }

    static std::string ReadFile(const std::filesystem::path& hostPath)
    {
        // Binary mode keeps line ends and zero bytes as they are, since the result is compared
        // byte for byte.
        std::ifstream in(hostPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    MsiSmartPtr<MsiDatabase> m_database;
};

TEST_F(MsiAccessView, ParametersAndReExecution)
{
    // The marker takes its value from the record at each Execute, so one view serves all three
    // names.
    MsiSmartPtr<MsiView> view = m_database->OpenView(u"SELECT `Value` FROM `Property` WHERE `Property`=?");
    MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
    const std::pair<const WCHAR*, const char*> cases[] = {
        {u"GREETING", "hello"}, {u"ProductVersion", "2.4.6"}, {u"Manufacturer", "Velmora"}};
    for (const auto& [name, value] : cases)
    {
        parameters->SetString(1, name);
        view->Execute(parameters);
        MsiSmartPtr<MsiRecord> row = view->Fetch();
        ASSERT_TRUE(row);
        EXPECT_EQ(Field(row, 1), value);
        // Fetching past the end must keep giving null instead of raising, hence the second try. It
        // also leaves the view exhausted before the next Execute.
        EXPECT_FALSE(view->Fetch());
        EXPECT_FALSE(view->Fetch());
    }
}

TEST_F(MsiAccessView, RowsKeepTheirViewAndDatabase)
{
    MsiSmartPtr<MsiView> view =
        m_database->OpenView(u"SELECT `Property`,`Value` FROM `Property` WHERE `Property`='%s'", u"GREETING");
    view->Execute();
    MsiSmartPtr<MsiRecord> row = view->Fetch();
    ASSERT_TRUE(row);
    // Noted now, because the pointers to the view and the database are dropped before the expected
    // text is built.
    const MSIHANDLE viewHandle = view->GetHandle();
    const std::string databaseText = Describe(*m_database);
    // From here on only the row keeps the view alive, and only the view keeps the database;
    // describing the row needs both.
    view = MsiSmartPtr<MsiView>();
    m_database = MsiSmartPtr<MsiDatabase>();

    EXPECT_EQ(row->GetFieldCount(), 2u);
    const std::string expected =
        "MSI View Record Handle: " + std::to_string(row->GetHandle()) +
        " ('GREETING' 'hello' ) from MSI View Handle: " + std::to_string(viewHandle) +
        " (Queried \"SELECT `Property`,`Value` FROM `Property` WHERE "
        "`Property`='GREETING'\" on " +
        databaseText + ")";
    EXPECT_EQ(Describe(*row), expected);
    // Describing left the template in field 0, so formatting uses it from now on.
    MsiOmegaString formatted;
    EXPECT_EQ(Text(row->FormatRecord(formatted)), "'GREETING' 'hello' ");
}

TEST_F(MsiAccessView, DescriptionsOfOtherKinds)
{
    EXPECT_EQ(Describe(*MsiRecord::FromHandle(0, MsiRecord::Plain, {})), "<Null Msi Record Handle>");
    MsiSmartPtr<MsiRecord> plain = MsiRecord::Create(1);
    // Field 0 is the template and [1] stands for field 1, so the description shows "value 7".
    plain->SetString(0, u"value [1]");
    plain->SetInteger(1, 7);
    EXPECT_EQ(Describe(*plain), "MSI Record Handle: " + std::to_string(plain->GetHandle()) + " (value 7)");

    MsiSmartPtr<MsiView> view = m_database->OpenView(u"SELECT `Feature`,`Level` FROM `Feature`");
    view->Execute();
    MsiSmartPtr<MsiRecord> names = view->GetColumnNames();
    EXPECT_EQ(names->GetKind(), MsiRecord::ColumnInfo);
    EXPECT_EQ(Field(names, 1), "Feature");
    EXPECT_EQ(Field(names, 2), "Level");
    MsiSmartPtr<MsiRecord> types = view->GetColumnTypes();
    EXPECT_EQ(Field(types, 1), "s38");
    EXPECT_EQ(Field(types, 2), "i2");
    const std::string text = Describe(*names);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("MSI ViewInfo Record Handle: ", 0), 0u) << text;
    EXPECT_NE(text.find("('Feature' 'Level' ) from MSI View Handle: "), std::string::npos) << text;
}

TEST_F(MsiAccessView, FieldValuesAndNulls)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(3);
    record->SetString(1, nullptr);
    EXPECT_EQ(Field(record, 1), "");
    // The field was never set and so is null: the given default comes back, while the call without
    // one raises.
    EXPECT_EQ(record->GetInteger(2, -4), -4);
    EXPECT_EQ(CatchMsiError([&] { record->GetInteger(2); }).GetErrorCode(), ERROR_INVALID_PARAMETER);
    record->SetInteger(2, -123);
    EXPECT_EQ(record->GetInteger(2), -123);
    // Long enough that reading has to follow the real length and not a small fixed buffer.
    const std::u16string longText(5000, u'x');
    record->SetString(3, longText.c_str());
    EXPECT_EQ(Field(record, 3), std::string(5000, 'x'));
    EXPECT_EQ(record->GetFieldCount(), 3u);
    // Field numbers beyond the record raise with Windows Installer's result.
    EXPECT_EQ(CatchMsiError([&] { record->SetString(9, u"x"); }).GetErrorCode(), ERROR_INVALID_PARAMETER);
}

TEST_F(MsiAccessView, ModifyToleratesOnlyAnExistingRow)
{
    testsupport::Package copy = CopyWith({});
    MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT);
    MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT `Property`,`Value` FROM `Property`");
    view->Execute();
    MsiSmartPtr<MsiRecord> row = MsiRecord::Create(2);
    // `Property` is the primary key and already has a GREETING row, so inserting this record
    // collides.
    row->SetString(1, u"GREETING");
    row->SetString(2, u"again");
    const MsiInstallerError duplicate = CatchMsiError([&] { view->Modify(MSIMODIFY_INSERT, row); });
    EXPECT_EQ(duplicate.GetRecord()->GetInteger(1), 2259);
    // The same collision passes quietly once it is tolerated.
    view->Modify(MSIMODIFY_INSERT, row, true);
    row->SetString(1, u"FRESH");
    // A temporary row is not saved with the database, but queries on the same open database see
    // it, as the property lookup below shows.
    view->Modify(MSIMODIFY_INSERT_TEMPORARY, row, true);
    EXPECT_EQ(wrappertest::Text(MsiDatabase::GetPropertyString(database, u"FRESH")), "again");

    // A failure without an error record: field 1 is null, which raises 87 in place of the failure.
    MsiSmartPtr<MsiRecord> shortRow = MsiRecord::Create(1);
    EXPECT_EQ(CatchMsiError([&] { view->Modify(MSIMODIFY_INSERT, shortRow, true); }).GetErrorCode(),
              ERROR_INVALID_PARAMETER);
    // Without tolerance Modify throws before it looks at the error record, so the original result
    // comes through.
    EXPECT_EQ(CatchMsiError([&] { view->Modify(MSIMODIFY_INSERT, shortRow); }).GetErrorCode(),
              ERROR_INVALID_DATA);
}

TEST_F(MsiAccessView, StreamsToFilesAndMemory)
{
    MsiSmartPtr<MsiView> view = m_database->OpenView(u"SELECT `Name`,`Data` FROM `Binary` WHERE `Name`=?");
    MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
    parameters->SetString(1, u"Blob");
    view->Execute(parameters);
    MsiSmartPtr<MsiRecord> blob = view->Fetch();
    ASSERT_TRUE(blob);
    const std::string expected = ReadFile(wrappertest::kTestData / "files" / "blob.bin");
    EXPECT_EQ(blob->GetStreamSize(2), expected.size());

    testsupport::TempDir dir("streams");
    const std::u16string out = testsupport::ZPath(dir.Path() / "blob.out");
    blob->ReadStreamToFile(2, out.c_str());
    EXPECT_EQ(ReadFile(dir.Path() / "blob.out"), expected);

    // Reading moves through a stream and the file copy has used it up, so the row is fetched again
    // for a fresh one.
    view->Execute(parameters);
    blob = view->Fetch();
    const std::vector<BYTE> memory = blob->ReadStream(2);
    EXPECT_EQ(std::string(memory.begin(), memory.end()), expected);

    parameters->SetString(1, u"Empty");
    view->Execute(parameters);
    MsiSmartPtr<MsiRecord> empty = view->Fetch();
    ASSERT_TRUE(empty);
    const std::u16string emptyOut = testsupport::ZPath(dir.Path() / "empty.out");
    empty->ReadStreamToFile(2, emptyOut.c_str());
    // A stream of no bytes must still create its file.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "empty.out"));
    EXPECT_EQ(std::filesystem::file_size(dir.Path() / "empty.out"), 0u);

    // A field that is no stream: the read fails and no partial file stays behind.
    const std::u16string bad = testsupport::ZPath(dir.Path() / "name.out");
    // Field 1 is the name, a string column.
    EXPECT_THROW(empty->ReadStreamToFile(1, bad.c_str()), MsiInstallerError);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "name.out"));

    // A file that cannot be created raises WindowsError with the system's code.
    const std::u16string noFolder = testsupport::ZPath(dir.Path() / "missing" / "x.out");
    // A plain try block, because the error code has to be checked and not just the type;
    // ADD_FAILURE catches the case where nothing is thrown.
    try
    {
        empty->ReadStreamToFile(2, noFolder.c_str());
        ADD_FAILURE() << "no WindowsError";
    }
    catch (const WindowsError& error)
    {
        EXPECT_EQ(error.GetErrorCode(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
}

TEST_F(MsiAccessView, SetStreamCarriesAFileIntoARow)
{
    testsupport::Package copy = CopyWith({});
    MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(copy.windowsPath.c_str(), MSIDBOPEN_TRANSACT);
    MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT `Name`,`Data` FROM `Binary`");
    view->Execute();
    MsiSmartPtr<MsiRecord> row = MsiRecord::Create(2);
    row->SetString(1, u"Core");
    const std::u16string source = testsupport::ZPath(wrappertest::kTestData / "files" / "core.txt");
    // The record takes the contents from a file, and the insert below carries them into the table.
    row->SetStream(2, source.c_str());
    view->Modify(MSIMODIFY_INSERT, row);
    // A second view on the same database sees the inserted row without a commit.
    MsiSmartPtr<MsiView> read = database->OpenView(u"SELECT `Data` FROM `Binary` WHERE `Name`='Core'");
    read->Execute();
    MsiSmartPtr<MsiRecord> stored = read->Fetch();
    ASSERT_TRUE(stored);
    const std::vector<BYTE> data = stored->ReadStream(1);
    EXPECT_EQ(std::string(data.begin(), data.end()), "core file\n");
}

}  // namespace
