#pragma once
// One Windows Installer database handle: a package opened from a file, or the active database of an
// install session.
#include "msi/MsiObject.h"

#include <msiquery.h>

class MsiView;
class MsiRecord;
class MsiSession;
class MsiDatabaseSummaryInfo;

class MsiDatabase : public IMsiObject
{
public:
    // MsiOpenDatabaseW; the system passes MSIDBOPEN_READONLY.
    static MsiSmartPtr<MsiDatabase> Open(const WCHAR* path, LPCWSTR persist = MSIDBOPEN_READONLY);
    // Takes over an open handle; `ownsHandle` decides whether destruction closes it.
    static MsiSmartPtr<MsiDatabase> FromHandle(MSIHANDLE handle, bool ownsHandle);
    // The value of a property of the Property table; empty when the table has no such row.
    static TavoToolbox::MfcOmegaString GetPropertyString(MsiSmartPtr<MsiDatabase> database, const WCHAR* name);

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

    const MsiOmegaString& GetPath() const { return m_path; }

private:
    MsiDatabase(MSIHANDLE handle, const WCHAR* path, bool ownsHandle);

    MSIHANDLE m_handle;
    MsiOmegaString m_path;
    bool m_deleteOnClose = false;
    bool m_ownsHandle;
};
