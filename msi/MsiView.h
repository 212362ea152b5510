#pragma once
// One Windows Installer view: a prepared statement on a database. Opened by MsiDatabase::OpenView,
// executed by the caller (with a parameter record for `?` markers), fetched until a null record.
#include "msi/MsiDatabase.h"
#include "msi/MsiObject.h"
#include "msi/MsiRecord.h"

#include <msiquery.h>

class MsiView : public IMsiObject
{
public:
    ~MsiView() override;
    MSIHANDLE GetHandle() const override { return m_handle; }
    IOmegaStringW& Describe(IOmegaStringW& out) const override;

    void Execute(const MsiSmartPtr<MsiRecord>& parameters);
    void Execute();
    // The next row, holding this view; null after the last row.
    MsiSmartPtr<MsiRecord> Fetch();
    // With `tolerate`, a failure whose error record says 2259 (a row that is already there) passes.
    void Modify(MSIMODIFY mode, const MsiSmartPtr<MsiRecord>& record, bool tolerate = false);
    MsiSmartPtr<MsiRecord> GetColumnInfo(MSICOLINFO kind);
    MsiSmartPtr<MsiRecord> GetColumnNames() { return GetColumnInfo(MSICOLINFO_NAMES); }
    MsiSmartPtr<MsiRecord> GetColumnTypes() { return GetColumnInfo(MSICOLINFO_TYPES); }

    const MsiOmegaString& GetQuery() const { return m_query; }

private:
    friend class MsiDatabase;
    MsiView() = default;
    // Opens the statement on the database; keeps a reference to it and the text.
    void Open(const MsiSmartPtr<MsiDatabase>& database, const WCHAR* statement);

    MSIHANDLE m_handle = 0;
    MsiSmartPtr<MsiDatabase> m_database;
    MsiOmegaString m_query;
};
