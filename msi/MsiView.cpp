/*
 * Wraps a Windows Installer view handle from opening to closing. Open prepares the statement,
 * Execute runs it, and Fetch then hands out rows until it returns null. Rows and column records
 * hold a reference to the view, and the view holds its database, so a record can still describe
 * its origin after the caller has let go of both.
 */
#include "msi/MsiView.h"

#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "msi/OmegaText.h"

using msiaccess::AppendFormat;
using msiaccess::AppendText;

namespace
{
// Looked for in field 1 of the error record, not in the result of MsiViewModify.
constexpr int kRowAlreadyExists = 2259;
}

MsiView::~MsiView()
{
    // Zero when Open failed. The body runs before the members are destroyed, so the database
    // reference is still held while the view closes.
    if (m_handle != 0)
    {
        msidll::MsiViewClose(m_handle);
        msidll::MsiCloseHandle(m_handle);
    }
}

IOmegaStringW& MsiView::Describe(IOmegaStringW& out) const
{
    if (m_handle == 0)
    {
        AppendText(out, u"<Null MSI View Handle>");
        return out;
    }
    AppendFormat(out, u"MSI View Handle: %u", static_cast<unsigned>(m_handle));
    AppendText(out, u" (Queried \"");
    AppendText(out, m_query.c_str());
    AppendText(out, u"\" on ");
    if (m_database)
    {
        m_database->Describe(out);
    }
    AppendText(out, u")");
    return out;
}

void MsiView::Open(const MsiSmartPtr<MsiDatabase>& database, const WCHAR* statement)
{
    MSIHANDLE handle = 0;
    CheckMsiResult(msidll::MsiDatabaseOpenViewW(database ? database->GetHandle() : 0, statement, &handle));
    // The members are set only after the call succeeded, so a failed Open leaves no handle to
    // close.
    m_handle = handle;
    m_database = database;
    m_query = statement;
}

void MsiView::Execute(const MsiSmartPtr<MsiRecord>& parameters)
{
    CheckMsiResult(msidll::MsiViewExecute(m_handle, parameters ? parameters->GetHandle() : 0));
}

void MsiView::Execute()
{
    CheckMsiResult(msidll::MsiViewExecute(m_handle, 0));
}

MsiSmartPtr<MsiRecord> MsiView::Fetch()
{
    MSIHANDLE row = 0;
    const UINT result = msidll::MsiViewFetch(m_handle, &row);
    if (result == ERROR_NO_MORE_ITEMS)
    {
        // Running out of rows is the normal end of a loop, so it is told apart from real failures
        // before the result is checked.
        return {};
    }
    CheckMsiResult(result);
    return MsiRecord::FromHandle(row, MsiRecord::ViewRow, MsiSmartPtr<MsiView>(this));
}

void MsiView::Modify(MSIMODIFY mode, const MsiSmartPtr<MsiRecord>& record, bool tolerate)
{
    const UINT result = msidll::MsiViewModify(m_handle, mode, record ? record->GetHandle() : 0);
    if (result == ERROR_SUCCESS)
    {
        return;
    }
    MsiInstallerError error(static_cast<LONG>(result));
    if (!tolerate)
    {
        throw error;
    }
    const MsiSmartPtr<MsiRecord> errorRecord = error.GetRecord();
    if (errorRecord->GetInteger(1) == kRowAlreadyExists)
    {
        return;
    }
    throw error;
}

MsiSmartPtr<MsiRecord> MsiView::GetColumnInfo(MSICOLINFO kind)
{
    MSIHANDLE info = 0;
    CheckMsiResult(msidll::MsiViewGetColumnInfo(m_handle, kind, &info));
    return MsiRecord::FromHandle(info, MsiRecord::ColumnInfo, MsiSmartPtr<MsiView>(this));
}
