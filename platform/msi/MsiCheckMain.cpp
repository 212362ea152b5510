// zt-msicheck FILE [patch]: opens a database with libmsi and reads every table and the summary
// information. libmsi can crash on corrupt files; the layer runs this first, in its own process,
// so that a corrupt file costs an error code instead of the caller's process.
#include <libmsi.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

void ReadAll(LibmsiDatabase* db, const std::string& table)
{
    const std::string sql = "SELECT * FROM `" + table + "`";
    LibmsiQuery* query = libmsi_query_new(db, sql.c_str(), nullptr);
    if (!query)
    {
        return;
    }
    if (libmsi_query_execute(query, nullptr, nullptr))
    {
        while (LibmsiRecord* row = libmsi_query_fetch(query, nullptr))
        {
            const guint count = libmsi_record_get_field_count(row);
            for (guint i = 1; i <= count; ++i)
            {
                g_free(libmsi_record_get_string(row, i));
            }
            g_object_unref(row);
        }
        libmsi_query_close(query, nullptr);
    }
    g_object_unref(query);
}

void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return 2;
    }
    // Only a real crash counts: the caller's G_DEBUG must not turn libmsi's warnings into aborts.
    g_log_set_always_fatal(G_LOG_LEVEL_ERROR);
    g_log_set_fatal_mask(nullptr, G_LOG_LEVEL_ERROR);
    g_log_set_default_handler(Quiet, nullptr);
    guint flags = LIBMSI_DB_FLAGS_READONLY;
    if (argc > 2 && std::strcmp(argv[2], "patch") == 0)
    {
        flags |= LIBMSI_DB_FLAGS_PATCH;
    }
    LibmsiDatabase* db = libmsi_database_new(argv[1], flags, nullptr, nullptr);
    if (!db)
    {
        return 1;
    }
    std::vector<std::string> tables;
    if (LibmsiQuery* query = libmsi_query_new(db, "SELECT `Name` FROM `_Tables`", nullptr))
    {
        if (libmsi_query_execute(query, nullptr, nullptr))
        {
            while (LibmsiRecord* row = libmsi_query_fetch(query, nullptr))
            {
                gchar* name = libmsi_record_get_string(row, 1);
                if (name)
                {
                    tables.emplace_back(name);
                }
                g_free(name);
                g_object_unref(row);
            }
            libmsi_query_close(query, nullptr);
        }
        g_object_unref(query);
    }
    for (const std::string& table : tables)
    {
        ReadAll(db, table);
    }
    ReadAll(db, "_Columns");
    if (LibmsiSummaryInfo* summary = libmsi_summary_info_new(db, 0, nullptr))
    {
        for (int pid = 1; pid <= 19; ++pid)
        {
            libmsi_summary_info_get_property_type(summary, static_cast<LibmsiProperty>(pid), nullptr);
        }
        g_object_unref(summary);
    }
    g_object_unref(db);
    return 0;
}
