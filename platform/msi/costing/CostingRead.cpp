/*
 * Runs SELECTs on the package database and turns record fields into UTF-16 text or optional
 * integers. ReadRows and Prepares both take the database's mutex first and count a missing table
 * as success. The field readers work on a record such as the one ReadRows hands to its callback,
 * which gives up its reference once the callback returns.
 */
#include "msi/costing/CostingRead.h"

#include "kernel/Utf.h"
#include "msi/MsiDatabase.h"

namespace winplatform::msi
{

bool ReadRows(Database& database, const char* table, const char* sql,
              const std::function<void(LibmsiRecord*)>& row)
{
    std::lock_guard lock(database.mutex);
    if (!database.TableExists(table))
    {
        return true;
    }
    GErrorHolder error;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql, error.out()));
    if (!query || !libmsi_query_execute(query.get(), nullptr, error.out()))
    {
        return false;
    }
    while (GObjectPtr<LibmsiRecord> record{libmsi_query_fetch(query.get(), error.out())})
    {
        row(record.get());
    }
    libmsi_query_close(query.get(), nullptr);
    return true;
}

bool Prepares(Database& database, const char* table, const char* sql)
{
    std::lock_guard lock(database.mutex);
    if (!database.TableExists(table))
    {
        return true;
    }
    GErrorHolder error;
    const GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql, error.out()));
    return static_cast<bool>(query);
}

std::u16string TextOf(LibmsiRecord* row, unsigned i)
{
    std::u16string value;
    TextInto(row, i, value);
    return value;
}

void TextInto(LibmsiRecord* row, unsigned i, std::u16string& out)
{
    out.clear();
    if (libmsi_record_is_null(row, i))
    {
        return;
    }
    gchar* text = libmsi_record_get_string(row, i);
    if (text)
    {
        // Names are ASCII nearly always: widen in place, and decode only what is not.
        const char* end = text;
        // A byte with the top bit set ends the scan: "Comp" reaches the terminator and is widened
        // byte by byte, while "Compé" stops at its fifth byte and is decoded whole.
        while (*end && !(*end & 0x80))
        {
            ++end;
        }
        if (*end)
        {
            out = FromUtf8(text);
        }
        else
        {
            out.assign(static_cast<const char*>(text), end);
        }
    }
    // g_free accepts null, so a string that could not be read needs no separate path.
    g_free(text);
}

std::optional<int> IntegerOf(LibmsiRecord* row, unsigned i)
{
    if (libmsi_record_is_null(row, i))
    {
        return std::nullopt;
    }
    return libmsi_record_get_int(row, i);
}

}  // namespace winplatform::msi
