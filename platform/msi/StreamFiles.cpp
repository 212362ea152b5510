/*
 * Decides whether exporting a table could write stream files outside the export folder.
 * StreamFilesOf first asks HasStreamColumn whether the table has a stream column, then runs the
 * statement KeysQuery builds and looks for '/' in the key values of the rows. A statement that
 * cannot be built or run counts as leaving the folder, so doubt about the keys blocks the export.
 */
#include "msi/StreamFiles.h"

#include <cstring>

#include "msi/SqlNames.h"
#include "msi/check/LibmsiAnswers.h"
#include "msi/check/Unref.h"

namespace winplatform::msi
{
namespace
{

// The query is only prepared, not executed: the column types are known before any row is read. A
// table that cannot be queried counts as having no stream column.
bool HasStreamColumn(LibmsiDatabase* db, const std::string& table)
{
    const std::string sql = "SELECT * FROM `" + table + "`";
    Unref<LibmsiQuery> query{libmsi_query_new(db, sql.c_str(), nullptr)};
    if (!query.object)
    {
        return false;
    }
    Unref<LibmsiRecord> types{ColumnInfoRecord(query.object, LIBMSI_COL_INFO_TYPES)};
    const guint count = types.object ? libmsi_record_get_field_count(types.object) : 0;
    bool streams = false;
    for (guint i = 1; i <= count && !streams; ++i)
    {
        gchar* type = libmsi_record_get_string(types.object, i);
        streams = type && IsStreamColumnType(type);
        g_free(type);
    }
    return streams;
}

// "SELECT `k1`, `k2` FROM `table`", or nothing when the keys cannot be named.
std::string KeysQuery(LibmsiDatabase* db, const std::string& table)
{
    Unref<LibmsiRecord> keys{PrimaryKeysRecord(db, table.c_str())};
    const guint count = keys.object ? libmsi_record_get_field_count(keys.object) : 0;
    std::string columns;
    for (guint i = 1; i <= count; ++i)
    {
        gchar* name = libmsi_record_get_string(keys.object, i);
        // The name is put between backticks, so one that holds a backtick would end the quoting
        // early. One such name gives up the whole statement, since a partial key would leave
        // values unchecked.
        const bool nameable = name && *name && !std::strchr(name, '`');
        if (nameable)
        {
            columns += (columns.empty() ? "`" : ", `") + std::string(name) + "`";
        }
        g_free(name);
        if (!nameable)
        {
            return {};
        }
    }
    return columns.empty() ? std::string() : "SELECT " + columns + " FROM `" + table + "`";
}

}  // namespace

StreamFiles StreamFilesOf(LibmsiDatabase* db, const std::string& table)
{
    if (!HasStreamColumn(db, table))
    {
        return StreamFiles::None;
    }
    const std::string sql = KeysQuery(db, table);
    Unref<LibmsiQuery> query{sql.empty() ? nullptr : libmsi_query_new(db, sql.c_str(), nullptr)};
    if (!query.object || !libmsi_query_execute(query.object, nullptr, nullptr))
    {
        return StreamFiles::LeaveFolder;
    }
    bool inFolder = true;
    while (LibmsiRecord* row = inFolder ? libmsi_query_fetch(query.object, nullptr) : nullptr)
    {
        Unref<LibmsiRecord> owned{row};
        const guint count = libmsi_record_get_field_count(row);
        for (guint i = 1; i <= count && inFolder; ++i)
        {
            gchar* key = libmsi_record_get_string(row, i);
            // A null key part holds no '/'. The first '/' found ends both loops, and no further
            // row is fetched.
            inFolder = !key || !std::strchr(key, '/');
            g_free(key);
        }
    }
    libmsi_query_close(query.object, nullptr);
    return inFolder ? StreamFiles::StayInFolder : StreamFiles::LeaveFolder;
}

}  // namespace winplatform::msi
