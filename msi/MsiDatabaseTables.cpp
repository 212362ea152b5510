// MsiDatabase: table definitions and copies, text archives, the code page and streams.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiTableInformation.h"
#include "msi/MsiView.h"
#include "msi/OmegaText.h"
#include "toolbox/FileHandle.h"

namespace
{

// The export has two empty lines before the number, so 50 bytes are enough to reach it; the buffer
// itself has one byte more for the terminator.
constexpr DWORD kCodepageBytes = 50;

// Names go between backquotes, for which Windows Installer has no escape.
const WCHAR* CheckedName(const WCHAR* name)
{
    // Null is tested first, because a string_view cannot be made from a null pointer. An empty
    // name is refused like one with a backquote.
    if (name == nullptr || *name == 0 || std::u16string_view(name).find(u'`') != std::u16string_view::npos)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    return name;
}

std::u16string Quoted(const WCHAR* name)
{
    return u"`" + std::u16string(CheckedName(name)) + u"`";
}

// A new empty file named "ncp..." in the temporary folder, deleted when this goes.
class TempFile
{
public:
    TempFile()
    {
        WCHAR folder[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH, folder);
        // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so
        // both are failures here.
        if (length == 0 || length > MAX_PATH)
        {
            throw WindowsError(GetLastError(), u"Unable to get temporary folder");
        }
        WCHAR name[MAX_PATH + 1] = {};
        // With 0 as the number Windows picks an unused name and creates the file itself, which
        // reserves the name until the destructor deletes it.
        if (GetTempFileNameW(folder, u"ncp", 0, name) == 0)
        {
            throw WindowsError(GetLastError(), u"Unable to create temporary file");
        }
        m_path = name;
    }
    // A copy would delete the same file a second time, perhaps while the other object still needs
    // it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { DeleteFileW(m_path.c_str()); }
    const WCHAR* Path() const { return m_path.c_str(); }

private:
    std::u16string m_path;
};

}  // namespace

namespace msiaccess
{

// Turns a column code such as "g72" into SQL, here "CHAR(72) NOT NULL TEMPORARY", and appends it
// to what the text already holds. On false nothing has been appended, so the caller can go on with
// the same text.
bool AppendColumnType(std::u16string& text, const WCHAR* type)
{
    if (type == nullptr || *type == 0)
    {
        return false;
    }
    const WCHAR letter = type[0];
    // The case of the letter only says whether nulls are allowed, so the type is chosen from the
    // lower-case form and the original letter is kept for the test below.
    const WCHAR lower = letter >= u'A' && letter <= u'Z' ? static_cast<WCHAR>(letter + 32) : letter;
    unsigned long size = 0;
    for (const WCHAR* digit = type + 1; *digit >= u'0' && *digit <= u'9'; ++digit)
    {
        size = size * 10 + static_cast<unsigned long>(*digit - u'0');
    }
    bool temporary = false;
    bool localizable = false;
    switch (lower)
    {
        case u's':
        case u'l':
        case u'g':
            // Size 0 stands for text without a limit: "S0" gives LONGCHAR, while "s72" gives
            // CHAR(72).
            text += size != 0 ? u"CHAR(" + std::u16string(type + 1) + u")" : std::u16string(u"LONGCHAR");
            localizable = lower == u'l';
            temporary = lower == u'g';
            break;
        case u'i':
        case u'j':
            // Only size 2 is a SHORT; an integer code with another size becomes a LONG.
            text += size == 2 ? u"SHORT" : u"LONG";
            temporary = lower == u'j';
            break;
        case u'v':
            text += u"OBJECT";
            break;
        default:
            return false;
    }
    // A lower-case letter means the column refuses nulls: "i2" gives "SHORT NOT NULL", "I2" just
    // "SHORT".
    if (letter == lower)
    {
        text += u" NOT NULL";
    }
    // The order matters: the SQL grammar of Windows Installer wants NOT NULL, then TEMPORARY, then
    // LOCALIZABLE.
    if (temporary)
    {
        text += u" TEMPORARY";
    }
    if (localizable)
    {
        text += u" LOCALIZABLE";
    }
    return true;
}

// A negative count means that the array ends with an entry whose name is null; otherwise exactly
// count entries are read. Names that cannot be quoted raise an error before any statement exists.
std::u16string CreateTableStatement(const WCHAR* table, const ColumnDefinition* columns, int count, bool hold)
{
    std::u16string statement = u"CREATE TABLE " + Quoted(table) + u" (";
    // Keys are collected apart from the columns, since the PRIMARY KEY clause must follow the last
    // column, and without a comma before it.
    std::u16string keys;
    for (int i = 0; count < 0 ? columns[i].name != nullptr : i < count; ++i)
    {
        const ColumnDefinition& column = columns[i];
        if (i > 0)
        {
            statement += u", ";
        }
        statement += Quoted(column.name);
        // A type code that is not known leaves the column without a type; Windows Installer refuses it.
        std::u16string type;
        if (AppendColumnType(type, column.type))
        {
            statement += u" " + type;
        }
        if (column.isKey)
        {
            // The first key opens the clause and later ones only add a comma, so K1 and K2 give "
            // PRIMARY KEY `K1`, `K2`". Without keys the text stays empty and the clause is absent.
            keys += keys.empty() ? u" PRIMARY KEY " : u", ";
            keys += Quoted(column.name);
        }
    }
    statement += keys + u")";
    // HOLD keeps a temporary table in memory after the view that created it has closed, which in
    // Run happens on return.
    if (hold)
    {
        statement += u" HOLD";
    }
    return statement;
}

// Returns -1 for text that is empty or all white space, and throws when something other than a
// number comes first. The text must end with a zero byte.
int ParseCodepageExport(const char* text)
{
    const char* at = text;
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (*at != 0 && std::isspace(static_cast<unsigned char>(*at)))
    {
        ++at;
    }
    if (*at == 0)
    {
        return -1;
    }
    const char* digits = at;
    if (*digits == '-' || *digits == '+')
    {
        ++digits;
    }
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
    {
        throw WindowsError(0, u"Unexpected idt file format while reading codepage");
    }
    // Parsing starts at the sign, not at the digits, and stops at the first other character:
    // "1252\t_ForceCodepage" gives 1252.
    return static_cast<int>(std::strtol(at, nullptr, 10));
}

// Only a backslash separates: "Z:\dir\a.idt" gives "Z:\dir\" and "a.idt". A path without one is
// taken as a file in the current directory, and null gives an empty file name there.
void SplitFolderAndFile(const WCHAR* path, std::u16string& folder, std::u16string& file)
{
    const std::u16string full(path != nullptr ? path : u"");
    const size_t slash = full.rfind(u'\\');
    if (slash != std::u16string::npos)
    {
        // The backslash stays with the folder, so that "C:\" remains the root and does not become
        // "C:", the current folder of that drive.
        folder = full.substr(0, slash + 1);
        file = full.substr(slash + 1);
        return;
    }
    WCHAR current[MAX_PATH + 1] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
    // A length above MAX_PATH is the size needed, not the count copied, so the folder is then left
    // empty.
    folder.assign(current, length <= MAX_PATH ? length : 0);
    file = full;
}

}  // namespace msiaccess

void MsiDatabase::Run(const WCHAR* statement)
{
    // The statement is passed as an argument and not as the format, so a percent sign in it is
    // kept as it is.
    MsiSmartPtr<MsiView> view = OpenView(u"%s", statement);
    view->Execute();
}

void MsiDatabase::CreateTable(const WCHAR* table, const ColumnDefinition* columns, int count, bool hold)
{
    Run(msiaccess::CreateTableStatement(table, columns, count, hold).c_str());
}

// Rebuilds the definition from the column names and type codes of the source; no rows are copied.
// A null newName keeps the name of the source table.
void MsiDatabase::CreateTableLike(const MsiSmartPtr<MsiDatabase>& source, const WCHAR* table,
                                  const WCHAR* newName)
{
    const MsiTableInformation layout(source, table);
    std::u16string statement = u"CREATE TABLE " + Quoted(newName != nullptr ? newName : table) + u" (";
    for (UINT column = 1; column <= layout.GetColumnCount(); ++column)
    {
        if (column > 1)
        {
            statement += u", ";
        }
        statement += Quoted(layout.GetColumnName(column)) + u" ";
        msiaccess::AppendColumnType(statement, layout.GetColumnType(column));
    }
    MsiOmegaString keys;
    // AppendPrimaryKeys has already put the names between backquotes and commas, so its text goes
    // in unchanged.
    if (source->AppendPrimaryKeys(table, keys) > 0)
    {
        statement += u" PRIMARY KEY ";
        statement += keys.c_str();
    }
    statement += u")";
    Run(statement.c_str());
}

// Rows go over by column position, since both views select every column; a target that exists
// already must therefore have its columns in the same order.
void MsiDatabase::CopyTable(const MsiSmartPtr<MsiDatabase>& source, const WCHAR* table, const WCHAR* newName)
{
    const WCHAR* target = newName != nullptr ? newName : table;
    if (!TableExists(target))
    {
        CreateTableLike(source, table, target);
    }
    MsiSmartPtr<MsiView> from = source->OpenView(u"SELECT * FROM %s", Quoted(table).c_str());
    MsiSmartPtr<MsiView> to = OpenView(u"SELECT * FROM %s", Quoted(target).c_str());
    from->Execute();
    to->Execute();
    while (const MsiSmartPtr<MsiRecord> row = from->Fetch())
    {
        // The result of Modify is not looked at, so a row whose key the target already holds is
        // passed over and the loop goes on.
        to->Modify(MSIMODIFY_INSERT, row, true);
    }
}

// The key record has one field for each key column, so its field count is the answer.
UINT MsiDatabase::GetPrimaryKeyCount(const WCHAR* table)
{
    MSIHANDLE keys = 0;
    CheckMsiResult(msidll::MsiDatabaseGetPrimaryKeysW(m_handle, table, &keys));
    return MsiRecord::FromHandle(keys, MsiRecord::Plain, {})->GetFieldCount();
}

// Appends to the caller's text, without clearing it, in the form "`Name`, `Slot`", and returns the
// number of keys.
UINT MsiDatabase::AppendPrimaryKeys(const WCHAR* table, IOmegaStringW& text)
{
    MSIHANDLE handle = 0;
    CheckMsiResult(msidll::MsiDatabaseGetPrimaryKeysW(m_handle, table, &handle));
    const MsiSmartPtr<MsiRecord> keys = MsiRecord::FromHandle(handle, MsiRecord::Plain, {});
    const UINT count = keys->GetFieldCount();
    for (UINT field = 1; field <= count; ++field)
    {
        MsiOmegaString name;
        keys->GetString(name, field);
        msiaccess::AppendText(text, field > 1 ? u", `" : u"`");
        msiaccess::AppendText(text, name.c_str());
        msiaccess::AppendText(text, u"`");
    }
    return count;
}

void MsiDatabase::Export(const WCHAR* table, const WCHAR* filePath)
{
    std::u16string folder;
    std::u16string file;
    msiaccess::SplitFolderAndFile(filePath, folder, file);
    CheckMsiResult(msidll::MsiDatabaseExportW(m_handle, table, folder.c_str(), file.c_str()));
}

void MsiDatabase::Import(const WCHAR* filePath)
{
    std::u16string folder;
    std::u16string file;
    msiaccess::SplitFolderAndFile(filePath, folder, file);
    CheckMsiResult(msidll::MsiDatabaseImportW(m_handle, folder.c_str(), file.c_str()));
}

// Reads the code page by exporting the special table _ForceCodepage to a text file. The temporary
// file is declared before the handle, so the handle is closed first on every way out and the file
// can be deleted.
int MsiDatabase::GetCodepage()
{
    const TempFile temp;
    Export(u"_ForceCodepage", temp.Path());
    TavoToolbox::FileHandle file(
        CreateFileW(temp.Path(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
    {
        throw WindowsError(GetLastError(), u"Unable to open temporary file");
    }
    // Zero-filled and one byte longer than the read, so the parser finds a terminator even when
    // all 50 bytes are used.
    char bytes[kCodepageBytes + 1] = {};
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes, kCodepageBytes, &read, nullptr))
    {
        throw WindowsError(GetLastError(), u"Failed to read temporary file");
    }
    file.Close();
    return msiaccess::ParseCodepageExport(bytes);
}

void MsiDatabase::SetCodepage(int codepage)
{
    const TempFile temp;
    {
        TavoToolbox::FileHandle file(CreateFileW(temp.Path(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!file.IsOpen())
        {
            throw WindowsError(GetLastError(), u"Unable to create temporary file");
        }
        char text[64] = {};
        // The two empty lines stand where an ordinary archive has its column names and types. The
        // longest int takes 11 characters, which makes 32 in all, well within the 64.
        const int length = std::snprintf(text, sizeof text, "\r\n\r\n%d\t_ForceCodepage\r\n", codepage);
        DWORD written = 0;
        if (!WriteFile(file.Get(), text, static_cast<DWORD>(length), &written, nullptr) ||
            written != static_cast<DWORD>(length))
        {
            throw WindowsError(GetLastError(), u"Failed to write temporary file");
        }
    }
    Import(temp.Path());
}

// The entry is bound to the question mark, so quotes in it are plain data; a table name cannot be
// bound and goes through Quoted. Without a matching row the result is false and no file is
// written.
bool MsiDatabase::ExtractStream(const WCHAR* table, const WCHAR* entry, const WCHAR* filePath)
{
    MsiSmartPtr<MsiView> view = OpenView(u"SELECT `Data` FROM %s WHERE `Name`=?", Quoted(table).c_str());
    MsiSmartPtr<MsiRecord> name = MsiRecord::Create(1);
    name->SetString(1, entry);
    view->Execute(name);
    const MsiSmartPtr<MsiRecord> row = view->Fetch();
    if (!row)
    {
        return false;
    }
    row->ReadStreamToFile(1, filePath);
    return true;
}

// The fields of the record follow the order of the SELECT: name first, data second.
void MsiDatabase::StoreStream(const WCHAR* table, const WCHAR* entry, const WCHAR* filePath)
{
    MsiSmartPtr<MsiView> view = OpenView(u"SELECT `Name`, `Data` FROM %s", Quoted(table).c_str());
    view->Execute();
    MsiSmartPtr<MsiRecord> row = MsiRecord::Create(2);
    row->SetString(1, entry);
    row->SetStream(2, filePath);
    // ASSIGN inserts a new row or overwrites the one with the same key, so storing an entry twice
    // keeps the last content.
    view->Modify(MSIMODIFY_ASSIGN, row, false);
}
