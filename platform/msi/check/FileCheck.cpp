/*
 * Reads a package or patch through libmsi in the ways a caller might, and throws the values away:
 * what counts is whether the reading gets to its end. ReadsThrough has the stream check go first,
 * opens the database, gathers table names from a fixed list and from the file, and passes each to
 * ReadTable before it reads the summary. A crash or endless loop in libmsi strikes the process
 * running this, so the check service calls it in a forked child. PrepareForChecks runs the same
 * path on a small package of its own, so that later children start with that work done.
 */
#include "msi/check/FileCheck.h"

#include <fcntl.h>
#include <iconv.h>
#include <libmsi.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "msi/LibmsiOpen.h"
#include "msi/SqlNames.h"
#include "msi/StreamFiles.h"
#include "msi/check/LibmsiAnswers.h"
#include "msi/check/PackageStreams.h"
#include "msi/check/Unref.h"

namespace winplatform::msi
{
namespace
{

// Tables a caller may ask for by name whether or not the file lists them.
constexpr const char* kStandardTables[] = {
    "ActionText",
    "AdminExecuteSequence",
    "AdminUISequence",
    "AdvtExecuteSequence",
    "AdvtUISequence",
    "AppId",
    "AppSearch",
    "BBControl",
    "Billboard",
    "Binary",
    "BindImage",
    "CCPSearch",
    "CheckBox",
    "Class",
    "ComboBox",
    "CompLocator",
    "Complus",
    "Component",
    "Condition",
    "Control",
    "ControlCondition",
    "ControlEvent",
    "CreateFolder",
    "CustomAction",
    "Dialog",
    "Directory",
    "DrLocator",
    "DuplicateFile",
    "Environment",
    "Error",
    "EventMapping",
    "Extension",
    "Feature",
    "FeatureComponents",
    "File",
    "FileSFPCatalog",
    "Font",
    "Icon",
    "IniFile",
    "IniLocator",
    "InstallExecuteSequence",
    "InstallUISequence",
    "IsolatedComponent",
    "LaunchCondition",
    "ListBox",
    "ListView",
    "LockPermissions",
    "Media",
    "MIME",
    "MoveFile",
    "MsiAssembly",
    "MsiAssemblyName",
    "MsiDigitalCertificate",
    "MsiDigitalSignature",
    "MsiEmbeddedChainer",
    "MsiEmbeddedUI",
    "MsiFileHash",
    "MsiLockPermissionsEx",
    "MsiPackageCertificate",
    "MsiPatchCertificate",
    "MsiPatchHeaders",
    "MsiPatchMetadata",
    "MsiPatchOldAssemblyFile",
    "MsiPatchOldAssemblyName",
    "MsiPatchSequence",
    "MsiServiceConfig",
    "MsiServiceConfigFailureActions",
    "MsiSFCBypass",
    "MsiShortcutProperty",
    "ODBCAttribute",
    "ODBCDataSource",
    "ODBCDriver",
    "ODBCSourceAttribute",
    "ODBCTranslator",
    "Patch",
    "PatchPackage",
    "ProgId",
    "Property",
    "PublishComponent",
    "RadioButton",
    "Registry",
    "RegLocator",
    "RemoveFile",
    "RemoveIniFile",
    "RemoveRegistry",
    "ReserveCost",
    "SelfReg",
    "ServiceControl",
    "ServiceInstall",
    "SFPCatalog",
    "Shortcut",
    "Signature",
    "TextStyle",
    "TypeLib",
    "UIText",
    "Upgrade",
    "Verb",
    "_Validation",
    "_Tables",
    "_Columns",
    "_Streams",
    "_Storages",
};

// Reads to the end of the stream, or to the first error, which looks the same here because both
// give a result that is not positive.
void Drain(GInputStream* input)
{
    char chunk[65536];
    while (g_input_stream_read(input, chunk, sizeof chunk, nullptr, nullptr) > 0)
    {
    }
}

// Record fields count from 1 and the result from 0, so column i is at i - 1. A null text becomes
// an empty entry instead of being left out, which would shift the columns after it. Without a
// record the list is empty.
std::vector<std::string> ColumnInfo(LibmsiQuery* query, LibmsiColInfo info)
{
    std::vector<std::string> out;
    Unref<LibmsiRecord> record{ColumnInfoRecord(query, info)};
    if (record.object)
    {
        const guint count = libmsi_record_get_field_count(record.object);
        for (guint i = 1; i <= count; ++i)
        {
            gchar* text = libmsi_record_get_string(record.object, i);
            out.emplace_back(text ? text : "");
            g_free(text);
        }
    }
    return out;
}

// Runs a query and reads each field of each row every way a record can be read. The first row's
// texts go to `firstRow` when asked. False when libmsi refused the query.
bool ReadQuery(LibmsiDatabase* db, const std::string& sql, LibmsiRecord* parameters,
               std::vector<std::string>* names, std::vector<std::string>* firstRow)
{
    Unref<LibmsiQuery> query{libmsi_query_new(db, sql.c_str(), nullptr)};
    if (!query.object)
    {
        return false;
    }
    // Filled before the query runs, so the caller gets the column names even from a table with no
    // rows.
    if (names)
    {
        *names = ColumnInfo(query.object, LIBMSI_COL_INFO_NAMES);
    }
    const std::vector<std::string> types = ColumnInfo(query.object, LIBMSI_COL_INFO_TYPES);
    if (!libmsi_query_execute(query.object, parameters, nullptr))
    {
        // The statement was accepted and only running it failed, so the caller still goes on to
        // its other reads of the table.
        return true;
    }
    bool first = true;
    while (LibmsiRecord* row = libmsi_query_fetch(query.object, nullptr))
    {
        Unref<LibmsiRecord> owned{row};
        const guint count = libmsi_record_get_field_count(row);
        // Starts at 0, the record's own field, which can be asked for like the others but belongs
        // to no column. That is why the uses of firstRow and types below require i > 0.
        for (guint i = 0; i <= count; ++i)
        {
            const bool null = libmsi_record_is_null(row, i);
            libmsi_record_get_int(row, i);
            gchar* text = libmsi_record_get_string(row, i);
            if (first && firstRow && i > 0)
            {
                // Null goes in as empty text, so firstRow[0] is the first column's value whenever
                // a row was read.
                firstRow->emplace_back(text ? text : "");
            }
            g_free(text);
            // The bound on types matters when the type list could not be read: it is then empty,
            // and no field is taken for a stream.
            const bool stream = i > 0 && i - 1 < types.size() && IsStreamColumnType(types[i - 1]);
            if (stream && !null)
            {
                Unref<GInputStream> input{libmsi_record_get_stream(row, i)};
                if (input.object)
                {
                    Drain(input.object);
                }
            }
        }
        first = false;
    }
    libmsi_query_close(query.object, nullptr);
    return true;
}

// Reads one table by query, then by the calls that take its name, then with conditions on its
// columns. The name must hold no backquote, as it goes into the statements between two of them;
// ReadsThrough sees to that.
void ReadTable(LibmsiDatabase* db, const std::string& table)
{
    const std::string from = "SELECT * FROM `" + table + "`";
    std::vector<std::string> names;
    std::vector<std::string> firstRow;
    // Many of the standard names are in no given file, so a refused query is the ordinary case and
    // says nothing against the file.
    if (!ReadQuery(db, from, nullptr, &names, &firstRow))
    {
        return;
    }
    // The calls by name meet only the names the layer passes on: libmsi's export puts the name
    // into a statement unquoted, and some (such as "-") keep its parser busy for ever.
    if (MayNameTable(table))
    {
        Unref<LibmsiRecord> keys{PrimaryKeysRecord(db, table.c_str())};
        libmsi_database_is_table_persistent(db, table.c_str(), nullptr);
        // The layer exports no table whose stream files would leave the folder it is given.
        const int sink = StreamFilesOf(db, table) != StreamFiles::LeaveFolder
                             ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                             : -1;
        // The sink is -1 both when the export is ruled out and when /dev/null could not be opened;
        // either way only the export is left out. The table's text goes to the sink, while its
        // stream files are written below the current folder, which is why a check runs in a
        // scratch folder.
        if (sink >= 0)
        {
            libmsi_database_export(db, table.c_str(), sink, nullptr);
            ::close(sink);
        }
    }
    for (size_t i = 0; i < names.size(); ++i)
    {
        // A backquote in the name would end the quoting early, so the statement would no longer
        // name this column.
        if (names[i].find('`') != std::string::npos)
        {
            continue;
        }
        // Conditions and orders read the values the rows above gave; what is new to them is the
        // parse, which meets each column's name and type. One column runs whole.
        const std::string column = "`" + names[i] + "`";
        // For a column named Key the text ends in WHERE `Key` = ? OR `Key` IS NULL ORDER BY `Key`,
        // which takes one parameter.
        const std::string sql =
            from + " WHERE " + column + " = ? OR " + column + " IS NULL ORDER BY " + column;
        if (i == 0)
        {
            Unref<LibmsiRecord> parameter{libmsi_record_new(1)};
            // The first row's own value makes the condition match at least that row where the
            // comparison holds; a table without rows is asked with empty text.
            libmsi_record_set_string(parameter.object, 1, firstRow.empty() ? "" : firstRow[0].c_str());
            ReadQuery(db, sql, parameter.object, nullptr, nullptr);
        }
        else
        {
            // Creating the query is what parses it. It is released at the end of this block
            // without being run, so a wide table does not cost one full read per column.
            Unref<LibmsiQuery> parsed{libmsi_query_new(db, sql.c_str(), nullptr)};
        }
    }
}

// Collects the first field of each row. Null names are left out, and a query that is refused or
// fails gives an empty list, so the caller goes on with the names it has.
std::vector<std::string> FirstColumn(LibmsiDatabase* db, const char* sql)
{
    std::vector<std::string> out;
    Unref<LibmsiQuery> query{libmsi_query_new(db, sql, nullptr)};
    if (query.object && libmsi_query_execute(query.object, nullptr, nullptr))
    {
        while (LibmsiRecord* row = libmsi_query_fetch(query.object, nullptr))
        {
            Unref<LibmsiRecord> owned{row};
            gchar* name = libmsi_record_get_string(row, 1);
            if (name)
            {
                out.emplace_back(name);
            }
            g_free(name);
        }
        libmsi_query_close(query.object, nullptr);
    }
    return out;
}

// Reads the summary's properties by their ids. A file whose summary cannot be opened is not turned
// down for it.
void ReadSummary(LibmsiDatabase* db)
{
    Unref<LibmsiSummaryInfo> summary{libmsi_summary_info_new(db, 0, nullptr)};
    if (!summary.object)
    {
        return;
    }
    if (GArray* properties = libmsi_summary_info_get_properties(summary.object))
    {
        g_array_unref(properties);
    }
    for (int pid = 0; pid <= 19; ++pid)
    {
        const auto property = static_cast<LibmsiProperty>(pid);
        GError* error = nullptr;
        // The type is asked first because each kind of value has its own getter, and the switch
        // calls only the one that fits. Types without a case have nothing further to read.
        const LibmsiPropertyType type =
            libmsi_summary_info_get_property_type(summary.object, property, &error);
        // Frees the error if one was set and resets the pointer; the type returned alongside it
        // still goes to the switch.
        g_clear_error(&error);
        switch (type)
        {
            case LIBMSI_PROPERTY_TYPE_INT:
                libmsi_summary_info_get_int(summary.object, property, nullptr);
                break;
            case LIBMSI_PROPERTY_TYPE_STRING:
                libmsi_summary_info_get_string(summary.object, property, nullptr);
                break;
            case LIBMSI_PROPERTY_TYPE_FILETIME:
                libmsi_summary_info_get_filetime(summary.object, property, nullptr);
                break;
            default:
                break;
        }
    }
}

// For statements whose rows nobody needs. False means that the statement was either refused or
// failed to run, and the query is released on return in both cases.
bool Execute(LibmsiDatabase* db, const char* sql, LibmsiRecord* parameters)
{
    Unref<LibmsiQuery> query{libmsi_query_new(db, sql, nullptr)};
    return query.object && libmsi_query_execute(query.object, parameters, nullptr);
}

// A table with a text and a stream, one row, and a summary in code page 1252.
bool WritePackage(const std::string& path)
{
    Unref<LibmsiDatabase> db{OpenLibmsiDatabase(path.c_str(), LIBMSI_DB_FLAGS_CREATE, nullptr, nullptr)};
    if (!db.object ||
        !Execute(db.object,
                 "CREATE TABLE `Prepared` (`Key` CHAR(72) NOT NULL, `Data` OBJECT PRIMARY KEY `Key`)",
                 nullptr))
    {
        return false;
    }
    Unref<LibmsiRecord> row{libmsi_record_new(2)};
    // The stream uses the literal's bytes in place, and the null destroy function means that
    // nobody tries to free them. The length of 4 leaves out the closing NUL.
    Unref<GInputStream> data{g_memory_input_stream_new_from_data("data", 4, nullptr)};
    if (!libmsi_record_set_string(row.object, 1, "Key") ||
        !libmsi_record_set_stream(row.object, 2, data.object, 4, nullptr, nullptr) ||
        !Execute(db.object, "INSERT INTO `Prepared` (`Key`, `Data`) VALUES (?, ?)", row.object))
    {
        return false;
    }
    // The 2 is the number of properties that may be changed, which covers the code page and the
    // title set below. Persist puts them into the database and the commit writes the database out,
    // so the order of the chain matters; the first failure ends it.
    Unref<LibmsiSummaryInfo> summary{libmsi_summary_info_new(db.object, 2, nullptr)};
    return summary.object &&
           libmsi_summary_info_set_int(summary.object, LIBMSI_PROPERTY_CODEPAGE, 1252, nullptr) &&
           libmsi_summary_info_set_string(summary.object, LIBMSI_PROPERTY_TITLE, "Prepared", nullptr) &&
           libmsi_summary_info_persist(summary.object, nullptr) && CommitLibmsiDatabase(db.object, nullptr);
}

}  // namespace

// Meant to run once in the service before it forks, so that children inherit libraries and
// converters already loaded. The folder should also be the current one, because reading the sample
// exports a table with a stream.
void PrepareForChecks(const std::string& folder)
{
    const std::string package = folder + "/prepared.msi";
    if (WritePackage(package))
    {
        // WritePackage has released its database by now, so this opens the finished file as a
        // check would. The verdict is dropped: failed preparation only makes later checks slower.
        ReadsThrough(package.c_str(), false);
    }
    // glibc unloads a converter's module some time after its last user closes it.
    static const iconv_t kept = ::iconv_open("UTF-8", "CP1252");
    // The descriptor is never closed, so the converter stays loaded for the life of the process
    // and in the children forked from it. The cast only marks the variable as used.
    static_cast<void>(kept);
}

// False when the stream check or libmsi turns the file down as a whole. Tables or a summary that
// cannot be read do not change the result, so true means that the reading came to its end, not
// that each part was readable.
bool ReadsThrough(const char* hostPath, bool patch)
{
    // Comes before the open, so libmsi never gets to parse a file whose streams fail this check.
    if (!PackageStreamsAreSound(hostPath))
    {
        return false;
    }
    guint flags = LIBMSI_DB_FLAGS_READONLY;
    if (patch)
    {
        flags |= LIBMSI_DB_FLAGS_PATCH;
    }
    Unref<LibmsiDatabase> db{OpenLibmsiDatabase(hostPath, flags, nullptr, nullptr)};
    if (!db.object)
    {
        return false;
    }
    // A set, so a table that is both standard and listed in the file is read once.
    std::set<std::string> tables(std::begin(kStandardTables), std::end(kStandardTables));
    for (const std::string& name : FirstColumn(db.object, "SELECT `Name` FROM `_Tables`"))
    {
        tables.insert(name);
    }
    // The column list can name tables that _Tables leaves out, and those are to be read as well.
    for (const std::string& name : FirstColumn(db.object, "SELECT `Table` FROM `_Columns`"))
    {
        tables.insert(name);
    }
    for (const std::string& table : tables)
    {
        // ReadTable puts the name between backquotes, so a name that holds one is passed over.
        if (table.find('`') == std::string::npos)
        {
            ReadTable(db.object, table);
        }
    }
    ReadSummary(db.object);
    return true;
}

}  // namespace winplatform::msi
