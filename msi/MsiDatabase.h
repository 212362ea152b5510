#pragma once
// One Windows Installer database handle: a package opened from a file, or the active database of an
// install session.
#include <string>

#include "msi/MsiObject.h"

#include <msiquery.h>

class MsiView;
class MsiRecord;
class MsiSession;
class MsiDatabaseSummaryInfo;

// One column of MsiDatabase::CreateTable: its name, its column-type code ("s72", "g72", "j4", ...)
// and whether it belongs to the primary key.
struct ColumnDefinition
{
    const WCHAR* name;
    const WCHAR* type;
    bool isKey;
};

class MsiDatabase : public IMsiObject
{
public:
    // MsiOpenDatabaseW; the system passes MSIDBOPEN_READONLY.
    static MsiSmartPtr<MsiDatabase> Open(const WCHAR* path, LPCWSTR persist = MSIDBOPEN_READONLY);
    // Takes over an open handle; `ownsHandle` decides whether destruction closes it.
    static MsiSmartPtr<MsiDatabase> FromHandle(MSIHANDLE handle, bool ownsHandle);
    // The value of a property of the Property table; empty when the table has no such row.
    static TavoToolbox::MfcOmegaString GetPropertyString(MsiSmartPtr<MsiDatabase> database,
                                                         const WCHAR* name);

    ~MsiDatabase() override;
    MSIHANDLE GetHandle() const override { return m_handle; }
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    // A view of the printf-style statement; not executed. Values from outside belong in `?` markers
    // of a parameter record, not in the format.
    MsiSmartPtr<MsiView> OpenView(const WCHAR* format, ...);
    bool TableExists(const WCHAR* table);
    // Raises MsiInstallerError when the table does not exist.
    bool IsTableEmpty(const WCHAR* table);
    // Leaves `out` unchanged when the property is not in the Property table.
    IOmegaStringW& GetProperty(IOmegaStringW& out, const WCHAR* name);
    // Inserts the row or replaces the existing one.
    void SetProperty(const WCHAR* name, const WCHAR* value);
    void SetProperty(const WCHAR* name, int value);
    // Renders an error record with the template of this package's Error table (field 0 is changed).
    IOmegaStringW& FormatErrorRecord(IOmegaStringW& out, const MsiSmartPtr<MsiRecord>& record);

    void Commit();
    void ApplyTransform(const WCHAR* transformPath, int errorConditions);
    void GenerateTransform(const MsiSmartPtr<MsiDatabase>& reference, const WCHAR* transformPath);
    void CreateTransformSummaryInfo(const MsiSmartPtr<MsiDatabase>& reference, const WCHAR* transformPath,
                                    int errorConditions, int validation);
    // False when the databases conflict (ERROR_FUNCTION_FAILED); the error table then lists them.
    bool Merge(const MsiSmartPtr<MsiDatabase>& other, const WCHAR* errorTable);

    // The database's summary information; a non-zero update count allows that many changes.
    MsiSmartPtr<MsiDatabaseSummaryInfo> GetSummaryInformation(UINT updateCount = 0);

    // An install session on this open database.
    MsiSmartPtr<MsiSession> OpenPackage();

    // Table definitions, copies, text archives, the code page and streams. Names go into statements
    // between backquotes; a name holding a backquote is refused with MsiInstallerError 87.
    // A count of -1 takes the columns up to the first without a name.
    void CreateTable(const WCHAR* table, const ColumnDefinition* columns, int count, bool hold);
    // The columns, types and key of `table` of `source`; a null new name keeps the name.
    void CreateTableLike(const MsiSmartPtr<MsiDatabase>& source, const WCHAR* table, const WCHAR* newName);
    // Creates the table when it is missing, then inserts every row; rows already there are skipped.
    void CopyTable(const MsiSmartPtr<MsiDatabase>& source, const WCHAR* table, const WCHAR* newName);
    UINT GetPrimaryKeyCount(const WCHAR* table);
    // Appends "`A`, `B`" for the key columns; returns their number.
    UINT AppendPrimaryKeys(const WCHAR* table, IOmegaStringW& text);
    void Export(const WCHAR* table, const WCHAR* filePath);
    // A path without a backslash is taken from the current directory.
    void Import(const WCHAR* filePath);
    // The code page of the database through an export of _ForceCodepage; -1 when the export is blank.
    int GetCodepage();
    void SetCodepage(int codepage);
    // Writes the stream of the entry to a file; false (and no file) when the table has no such entry.
    bool ExtractStream(const WCHAR* table, const WCHAR* entry, const WCHAR* filePath);
    // Inserts the file as the entry's stream, or replaces it.
    void StoreStream(const WCHAR* table, const WCHAR* entry, const WCHAR* filePath);
    bool ExtractFromStreams(const WCHAR* entry, const WCHAR* filePath)
    {
        return ExtractStream(u"_Streams", entry, filePath);
    }
    void StoreInStreams(const WCHAR* entry, const WCHAR* filePath)
    {
        StoreStream(u"_Streams", entry, filePath);
    }
    bool ExtractFromBinary(const WCHAR* entry, const WCHAR* filePath)
    {
        return ExtractStream(u"Binary", entry, filePath);
    }
    void StoreInBinary(const WCHAR* entry, const WCHAR* filePath) { StoreStream(u"Binary", entry, filePath); }

    const MsiOmegaString& GetPath() const { return m_path; }

private:
    MsiDatabase(MSIHANDLE handle, const WCHAR* path, bool ownsHandle);
    // Opens and executes a statement without parameters, then lets the view go.
    void Run(const WCHAR* statement);

    MSIHANDLE m_handle;
    MsiOmegaString m_path;
    bool m_deleteOnClose = false;
    bool m_ownsHandle;
};

namespace msiaccess
{
// The CREATE TABLE statement of MsiDatabase::CreateTable.
std::u16string CreateTableStatement(const WCHAR* table, const ColumnDefinition* columns, int count,
                                    bool hold);
// Appends the CREATE TABLE text of a column-type code; false (and nothing) for a code it does not know.
bool AppendColumnType(std::u16string& text, const WCHAR* type);
// The code page in the text of a _ForceCodepage export; -1 when it is blank. Anything else raises
// WindowsError 0 "Unexpected idt file format while reading codepage".
int ParseCodepageExport(const char* text);
// The folder (up to and including the last backslash, else the current directory) and the file name.
void SplitFolderAndFile(const WCHAR* path, std::u16string& folder, std::u16string& file);
}  // namespace msiaccess
