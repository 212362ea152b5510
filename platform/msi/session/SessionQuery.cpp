/*
 * Reads rows and summary properties of a session's database through the same handle functions that
 * outside callers use. The shared database gets a temporary handle, the calls run on it, and the
 * results leave as shared records or plain values, so no handle reaches the caller. A query or
 * summary that cannot be read gives an empty result or 0 instead of an error code. The table check
 * alone needs no handle: it asks the database object directly under its lock.
 */
#include "msi/session/SessionQuery.h"

#include "kernel/Utf.h"
#include "msidefs.h"
#include "msiquery.h"

namespace winplatform::msi
{

namespace
{

// A handle that the query alone uses; closed whatever happens.
class ScopedHandle
{
public:
    explicit ScopedHandle(MSIHANDLE handle = 0) : m_handle(handle) {}
    // A copy would close the same handle a second time.
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { MsiCloseHandle(m_handle); }
    // For calls that return a handle through a pointer. What is written replaces the old value
    // without closing it, so use this only while the handle is still 0.
    MSIHANDLE* out() { return &m_handle; }
    MSIHANDLE get() const { return m_handle; }

private:
    MSIHANDLE m_handle;
};

}  // namespace

bool TableExists(const std::shared_ptr<Database>& database, std::u16string_view table)
{
    const std::lock_guard lock(database->mutex);
    return database->TableExists(ToUtf8(table));
}

std::vector<std::shared_ptr<Record>> QueryRows(const std::shared_ptr<Database>& database,
                                               std::u16string_view sql,
                                               const std::vector<std::u16string>& parameters)
{
    std::vector<std::shared_ptr<Record>> rows;
    const ScopedHandle db(InsertMsiHandle(database));
    ScopedHandle view;
    // The view may lack a terminator, which the API needs, so the text is copied.
    const std::u16string statement(sql);
    if (MsiDatabaseOpenViewW(db.get(), statement.c_str(), view.out()) != ERROR_SUCCESS)
    {
        ClearLastErrorRecord();  // our own lookups leave no error record for the caller
        return rows;
    }
    // Stays 0 when there are no parameters, which tells MsiViewExecute that the statement has
    // none.
    ScopedHandle params;
    if (!parameters.empty())
    {
        *params.out() = MsiCreateRecord(static_cast<UINT>(parameters.size()));
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            // Record fields count from 1, so parameters[0] fills field 1 and answers the first
            // `?`. Numbers travel as text too, as the Error table lookup does with "25000".
            MsiRecordSetStringW(params.get(), static_cast<UINT>(i + 1), parameters[i].c_str());
        }
    }
    if (MsiViewExecute(view.get(), params.get()) != ERROR_SUCCESS)
    {
        ClearLastErrorRecord();
        return rows;
    }
    for (;;)
    {
        // A new handle each round, so that each row's handle is closed before the next fetch.
        ScopedHandle row;
        // The end of the rows and a failed fetch both stop the loop, and the rows read so far are
        // returned.
        if (MsiViewFetch(view.get(), row.out()) != ERROR_SUCCESS)
        {
            break;
        }
        // The shared pointer keeps the record alive after its handle is closed.
        if (auto record = LookupMsiHandleAs<Record>(row.get()))
        {
            rows.push_back(std::move(record));
        }
    }
    return rows;
}

int SummaryNumber(const std::shared_ptr<Database>& database, UINT property)
{
    const ScopedHandle db(InsertMsiHandle(database));
    ScopedHandle summary;
    UINT type = 0;
    INT value = 0;
    FILETIME time = {};
    DWORD length = 0;
    // The update count of 0 opens the summary for reading only. The type is tested last because it
    // means something only after a successful read; a property of another type gives 0.
    if (MsiGetSummaryInformationW(db.get(), nullptr, 0, summary.out()) != ERROR_SUCCESS ||
        MsiSummaryInfoGetPropertyW(summary.get(), property, &type, &value, &time, nullptr, &length) !=
            ERROR_SUCCESS ||
        type != VT_I4)
    {
        return 0;
    }
    return value;
}

std::u16string SummaryText(const std::shared_ptr<Database>& database, UINT property)
{
    const ScopedHandle db(InsertMsiHandle(database));
    ScopedHandle summary;
    if (MsiGetSummaryInformationW(db.get(), nullptr, 0, summary.out()) != ERROR_SUCCESS)
    {
        return {};
    }
    UINT type = 0;
    INT value = 0;
    FILETIME time = {};
    WCHAR empty[1] = {};
    DWORD length = 0;
    // Even an empty text answers ERROR_MORE_DATA here, as there is no room for its terminator.
    // Other answers mean there is no text to read.
    if (MsiSummaryInfoGetPropertyW(summary.get(), property, &type, &value, &time, empty, &length) !=
        ERROR_MORE_DATA)
    {
        return {};
    }
    std::u16string text(length + 1, u'\0');
    ++length;
    if (MsiSummaryInfoGetPropertyW(summary.get(), property, &type, &value, &time, text.data(), &length) !=
        ERROR_SUCCESS)
    {
        return {};
    }
    text.resize(length);
    return text;
}

}  // namespace winplatform::msi
