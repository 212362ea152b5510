/*
 * Turns Windows Installer database calls into methods on one handle, with status codes going
 * through CheckMsiResult. Table access shares one path: OpenView formats the statement and opens a
 * view, Execute runs it, and Fetch or Modify comes after that. Property and table names being
 * looked up travel in a parameter record; a table name after FROM cannot be a parameter, so
 * IsTableEmpty checks it and formats it into the text.
 */
#include "msi/MsiDatabase.h"

#include <cstdarg>

#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "msi/MsiRecord.h"
#include "msi/MsiSession.h"
#include "msi/MsiSummaryInfo.h"
#include "msi/MsiView.h"
#include "msi/OmegaText.h"

using msiaccess::AppendFormat;
using msiaccess::AppendText;

namespace
{

// A table name goes between backquotes; one holding a backquote (or nothing) could end the quoting
// early, and Windows Installer has no escape for it, so it is refused.
void CheckTableName(const WCHAR* table)
{
    // The null test has to come first: building a string_view from a null pointer is undefined.
    if (table == nullptr || *table == 0 || std::u16string_view(table).find(u'`') != std::u16string_view::npos)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
}

// A one-field parameter record holding `text`.
MsiSmartPtr<MsiRecord> TextParameter(const WCHAR* text)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    record->SetString(1, text);
    return record;
}

}  // namespace

MsiDatabase::MsiDatabase(MSIHANDLE handle, const WCHAR* path, bool ownsHandle)
    : m_handle(handle), m_path(path != nullptr ? path : u""), m_ownsHandle(ownsHandle)
{
}

MsiDatabase::~MsiDatabase()
{
    // The handle is closed before the file is deleted, as an open database would keep its file in
    // use. With m_ownsHandle false it stays open for its real owner.
    if (m_handle != 0 && m_ownsHandle)
    {
        msidll::MsiCloseHandle(m_handle);
    }
    // Nothing sets deleteOnClose; were it set, a failed deletion could not be raised from here.
    if (m_deleteOnClose && !m_path.empty())
    {
        DeleteFileW(m_path.c_str());
    }
}

MsiSmartPtr<MsiDatabase> MsiDatabase::Open(const WCHAR* path, LPCWSTR persist)
{
    MSIHANDLE handle = 0;
    CheckMsiResult(msidll::MsiOpenDatabaseW(path, persist, &handle));
    try
    {
        // The constructor copies the path and can throw. The destructor does not run for an object
        // that was never completed, so the catch block closes the handle.
        return MsiSmartPtr<MsiDatabase>(new MsiDatabase(handle, path, true));
    }
    catch (...)
    {
        msidll::MsiCloseHandle(handle);
        throw;
    }
}

MsiSmartPtr<MsiDatabase> MsiDatabase::FromHandle(MSIHANDLE handle, bool ownsHandle)
{
    // The null path is stored as an empty one, so Describe shows empty brackets: handle 5 gives
    // "MSI Database Handle: 5 ()".
    return MsiSmartPtr<MsiDatabase>(new MsiDatabase(handle, nullptr, ownsHandle));
}

TavoToolbox::MfcOmegaString MsiDatabase::GetPropertyString(MsiSmartPtr<MsiDatabase> database,
                                                           const WCHAR* name)
{
    TavoToolbox::MfcOmegaString value;
    database->GetProperty(value, name);
    return value;
}

IOmegaStringW& MsiDatabase::Describe(IOmegaStringW& out) const
{
    if (m_handle == 0)
    {
        AppendText(out, u"<Null MSI Database Handle>");
        return out;
    }
    AppendFormat(out, u"MSI Database Handle: %d (%s)", static_cast<int>(m_handle), m_path.c_str());
    return out;
}

MsiSmartPtr<MsiView> MsiDatabase::OpenView(const WCHAR* format, ...)
{
    MsiOmegaString query;
    va_list args;
    va_start(args, format);
    try
    {
        query.format_v(format, args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
    MsiSmartPtr<MsiView> view(new MsiView);
    view->Open(MsiSmartPtr<MsiDatabase>(this), query.c_str());
    return view;
}

bool MsiDatabase::TableExists(const WCHAR* table)
{
    // The name is compared as a parameter value, so a backquote in it cannot change the statement
    // and CheckTableName is not needed. Null is looked up as an empty name.
    MsiSmartPtr<MsiView> view = OpenView(u"SELECT `Name` FROM `_Tables` WHERE `Name`=?");
    view->Execute(TextParameter(table != nullptr ? table : u""));
    return static_cast<bool>(view->Fetch());
}

bool MsiDatabase::IsTableEmpty(const WCHAR* table)
{
    CheckTableName(table);
    MsiSmartPtr<MsiView> view = OpenView(u"SELECT * FROM `%s`", table);
    view->Execute();
    // One fetch settles it; the remaining rows are not read.
    return !view->Fetch();
}

IOmegaStringW& MsiDatabase::GetProperty(IOmegaStringW& out, const WCHAR* name)
{
    MsiSmartPtr<MsiView> view = OpenView(u"SELECT `Value` FROM `Property` WHERE `Property`=?");
    view->Execute(TextParameter(name != nullptr ? name : u""));
    const MsiSmartPtr<MsiRecord> row = view->Fetch();
    if (row)
    {
        row->GetString(out, 1);
    }
    return out;
}

void MsiDatabase::SetProperty(const WCHAR* name, const WCHAR* value)
{
    MsiSmartPtr<MsiView> view = OpenView(u"SELECT `Property`,`Value` FROM `Property`");
    view->Execute();
    MsiSmartPtr<MsiRecord> row = MsiRecord::Create(2);
    // Fields follow the column order of the SELECT: 1 is Property, 2 is Value. The assign below
    // finds a row to replace by its primary key.
    row->SetString(1, name);
    row->SetString(2, value);
    view->Modify(MSIMODIFY_ASSIGN, row, false);
}

void MsiDatabase::SetProperty(const WCHAR* name, int value)
{
    MsiOmegaString text;
    text.format(u"%d", value);
    SetProperty(name, text.c_str());
}

IOmegaStringW& MsiDatabase::FormatErrorRecord(IOmegaStringW& out, const MsiSmartPtr<MsiRecord>& record)
{
    // Field 1 holds the error number and picks the template: 1720 selects the row with
    // `Error`=1720. It is read outside the try, so a failure here reaches the caller.
    const int number = record->GetInteger(1);
    MsiOmegaString layout;
    try
    {
        MsiSmartPtr<MsiView> view = OpenView(u"SELECT `Message` FROM `Error` WHERE `Error`=%d", number);
        view->Execute();
        const MsiSmartPtr<MsiRecord> row = view->Fetch();
        if (row)
        {
            row->GetString(layout, 1);
        }
    }
    catch (const MsiInstallerError&)
    {
        // No Error table or no usable row: the record is formatted without a template.
        layout.clear();
    }
    // FormatRecord takes its template from field 0. It is set even when the layout is empty, so a
    // template left there earlier is not used.
    record->SetString(0, layout.c_str());
    return record->FormatRecord(out);
}

void MsiDatabase::Commit()
{
    CheckMsiResult(msidll::MsiDatabaseCommit(m_handle));
}

void MsiDatabase::ApplyTransform(const WCHAR* transformPath, int errorConditions)
{
    CheckMsiResult(msidll::MsiDatabaseApplyTransformW(m_handle, transformPath, errorConditions));
}

void MsiDatabase::GenerateTransform(const MsiSmartPtr<MsiDatabase>& reference, const WCHAR* transformPath)
{
    CheckMsiResult(msidll::MsiDatabaseGenerateTransformW(m_handle, reference ? reference->GetHandle() : 0,
                                                         transformPath, 0, 0));
}

void MsiDatabase::CreateTransformSummaryInfo(const MsiSmartPtr<MsiDatabase>& reference,
                                             const WCHAR* transformPath, int errorConditions, int validation)
{
    CheckMsiResult(msidll::MsiCreateTransformSummaryInfoW(m_handle, reference ? reference->GetHandle() : 0,
                                                          transformPath, errorConditions, validation));
}

bool MsiDatabase::Merge(const MsiSmartPtr<MsiDatabase>& other, const WCHAR* errorTable)
{
    const UINT result = msidll::MsiDatabaseMergeW(m_handle, other ? other->GetHandle() : 0, errorTable);
    // Tested before CheckMsiResult so that a conflict comes back as a result and not as an error.
    if (result == ERROR_FUNCTION_FAILED)
    {
        return false;
    }
    CheckMsiResult(result);
    return true;
}

MsiSmartPtr<MsiSession> MsiDatabase::OpenPackage()
{
    // The name is # and the handle number, "#5" for handle 5, which makes Windows Installer use
    // the database already open here instead of a file.
    MsiOmegaString package;
    package.format(u"#%d", static_cast<int>(m_handle));
    return MsiSession::OpenOwned(package.c_str(), u"");
}

MsiSmartPtr<MsiDatabaseSummaryInfo> MsiDatabase::GetSummaryInformation(UINT updateCount)
{
    MSIHANDLE handle = 0;
    // With a null path the summary is taken from the open database handle.
    CheckMsiResult(msidll::MsiGetSummaryInformationW(m_handle, nullptr, updateCount, &handle));
    MsiSmartPtr<MsiDatabaseSummaryInfo> summary;
    try
    {
        // Until Attach below, no object knows the handle, so a failed allocation has to close it
        // here.
        summary = MsiSmartPtr<MsiDatabaseSummaryInfo>(new MsiDatabaseSummaryInfo);
    }
    catch (...)
    {
        msidll::MsiCloseHandle(handle);
        throw;
    }
    summary->Attach(MsiSmartPtr<MsiDatabase>(this), handle, updateCount);
    return summary;
}
