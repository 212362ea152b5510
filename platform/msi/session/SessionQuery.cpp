#include "msi/session/SessionQuery.h"

#include "kernel/Utf.h"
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
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { MsiCloseHandle(m_handle); }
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

std::vector<std::shared_ptr<Record>> QueryRows(const std::shared_ptr<Database>& database, std::u16string_view sql,
                                               const std::vector<std::u16string>& parameters)
{
    std::vector<std::shared_ptr<Record>> rows;
    const ScopedHandle db(InsertMsiHandle(database));
    ScopedHandle view;
    const std::u16string statement(sql);
    if (MsiDatabaseOpenViewW(db.get(), statement.c_str(), view.out()) != ERROR_SUCCESS)
    {
        return rows;
    }
    ScopedHandle params;
    if (!parameters.empty())
    {
        *params.out() = MsiCreateRecord(static_cast<UINT>(parameters.size()));
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            MsiRecordSetStringW(params.get(), static_cast<UINT>(i + 1), parameters[i].c_str());
        }
    }
    if (MsiViewExecute(view.get(), params.get()) != ERROR_SUCCESS)
    {
        return rows;
    }
    for (;;)
    {
        ScopedHandle row;
        if (MsiViewFetch(view.get(), row.out()) != ERROR_SUCCESS)
        {
            break;
        }
        if (auto record = LookupMsiHandleAs<Record>(row.get()))
        {
            rows.push_back(std::move(record));
        }
    }
    return rows;
}

}  // namespace winplatform::msi
