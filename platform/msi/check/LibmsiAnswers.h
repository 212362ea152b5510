#pragma once
// libmsi answers a failed column or key query with a pointer it never set: only the error tells
// that the answer is no record. These give the record (the caller's to release) or nullptr.
#include <libmsi.h>

namespace winplatform::msi
{

inline LibmsiRecord* ColumnInfoRecord(LibmsiQuery* query, LibmsiColInfo info)
{
    GError* error = nullptr;
    LibmsiRecord* answer = libmsi_query_get_column_info(query, info, &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    return failed ? nullptr : answer;
}

inline LibmsiRecord* PrimaryKeysRecord(LibmsiDatabase* db, const char* table)
{
    GError* error = nullptr;
    LibmsiRecord* answer = libmsi_database_get_primary_keys(db, table, &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    return failed ? nullptr : answer;
}

}  // namespace winplatform::msi
