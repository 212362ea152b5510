// Open and query any bytes as a package. The helper zt-msicheck checks each input first, as the
// layer has it check every file before libmsi meets it (here without keeping its verdict); every
// file it passes is then opened and read in this process through the API a caller uses: every
// table, each field every way, keys, conditions and orders on each column, a join, the summary
// and an export. Nothing may crash here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msi/FuzzScratch.h"
#include "msi/SafeOpen.h"
#include "msiquery.h"

namespace
{

class Handle
{
public:
    Handle() = default;
    explicit Handle(MSIHANDLE handle) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { MsiCloseHandle(m_handle); }
    MSIHANDLE* out() { return &m_handle; }
    operator MSIHANDLE() const { return m_handle; }

private:
    MSIHANDLE m_handle = 0;
};

std::u16string Text(MSIHANDLE record, UINT field)
{
    WCHAR buffer[256];
    DWORD length = 256;
    if (MsiRecordGetStringW(record, field, buffer, &length) != ERROR_SUCCESS)
    {
        return {};
    }
    return std::u16string(buffer, std::min<DWORD>(length, 255));
}

// Reads each field of up to `limit` rows every way; the first row's texts go to `firstRow`.
void Walk(MSIHANDLE db, const std::u16string& sql, MSIHANDLE parameters,
          std::vector<std::u16string>* firstRow, std::vector<std::u16string>* names)
{
    Handle view;
    if (MsiDatabaseOpenViewW(db, sql.c_str(), view.out()) != ERROR_SUCCESS)
    {
        return;
    }
    for (const MSICOLINFO info : {MSICOLINFO_NAMES, MSICOLINFO_TYPES})
    {
        Handle columns;
        if (MsiViewGetColumnInfo(view, info, columns.out()) == ERROR_SUCCESS && names &&
            info == MSICOLINFO_NAMES)
        {
            for (UINT i = 1; i <= MsiRecordGetFieldCount(columns); ++i)
            {
                names->push_back(Text(columns, i));
            }
        }
    }
    if (MsiViewExecute(view, parameters) != ERROR_SUCCESS)
    {
        return;
    }
    for (int row = 0; row < 100; ++row)
    {
        Handle record;
        if (MsiViewFetch(view, record.out()) != ERROR_SUCCESS)
        {
            break;
        }
        for (UINT field = 0; field <= MsiRecordGetFieldCount(record); ++field)
        {
            MsiRecordIsNull(record, field);
            MsiRecordGetInteger(record, field);
            MsiRecordDataSize(record, field);
            const std::u16string text = Text(record, field);
            if (row == 0 && firstRow && field > 0)
            {
                firstRow->push_back(text);
            }
            char bytes[4096];
            DWORD size = sizeof bytes;
            MsiRecordReadStream(record, field, bytes, &size);
        }
    }
    MsiViewClose(view);
}

void WalkTable(MSIHANDLE db, const std::u16string& table, const std::filesystem::path& exports)
{
    const std::u16string from = u"SELECT * FROM `" + table + u"`";
    std::vector<std::u16string> names;
    std::vector<std::u16string> firstRow;
    Walk(db, from, 0, &firstRow, &names);
    Handle keys;
    MsiDatabaseGetPrimaryKeysW(db, table.c_str(), keys.out());
    for (size_t i = 0; i < names.size() && i < 8; ++i)
    {
        if (names[i].find(u'`') != std::u16string::npos)
        {
            continue;
        }
        const std::u16string column = u"`" + names[i] + u"`";
        Handle parameter(MsiCreateRecord(1));
        MsiRecordSetStringW(parameter, 1, i < firstRow.size() ? firstRow[i].c_str() : u"");
        const std::u16string sql =
            from + u" WHERE " + column + u" = ? OR " + column + u" IS NULL ORDER BY " + column;
        if (i == 0)
        {
            Walk(db, sql, parameter, nullptr, nullptr);
        }
        else
        {
            Handle parsed;
            MsiDatabaseOpenViewW(db, sql.c_str(), parsed.out());
        }
    }
    MsiDatabaseExportW(db, table.c_str(), testsupport::ZPath(exports).c_str(), u"table.idt");
}

void WalkSummary(MSIHANDLE summary)
{
    UINT count = 0;
    MsiSummaryInfoGetPropertyCount(summary, &count);
    for (UINT pid = 0; pid <= 19; ++pid)
    {
        UINT type = 0;
        INT number = 0;
        FILETIME time{};
        WCHAR text[128];
        DWORD length = 128;
        MsiSummaryInfoGetPropertyW(summary, pid, &type, &number, &time, text, &length);
    }
}

std::vector<std::u16string> FirstColumn(MSIHANDLE db, const char16_t* sql)
{
    std::vector<std::u16string> out;
    Handle view;
    if (MsiDatabaseOpenViewW(db, sql, view.out()) == ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS)
    {
        Handle record;
        for (int i = 0; i < 500 && MsiViewFetch(view, record.out()) == ERROR_SUCCESS; ++i)
        {
            out.push_back(Text(record, 1));
            MsiCloseHandle(record);
            *record.out() = 0;
        }
    }
    return out;
}

}  // namespace

// Opens and reads the file as a caller would; every handle is closed on return.
void OpenAndQuery(const std::filesystem::path& file, const std::filesystem::path& exports)
{
    const std::u16string path = testsupport::ZPath(file);
    Handle db;
    if (MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, db.out()) == ERROR_SUCCESS)
    {
        std::set<std::u16string> tables = {u"Feature",  u"Component", u"Property", u"File",    u"Directory",
                                           u"_Streams", u"_Storages", u"_Tables",  u"_Columns"};
        for (const auto& name : FirstColumn(db, u"SELECT `Name` FROM `_Tables`"))
        {
            tables.insert(name);
        }
        for (const auto& name : FirstColumn(db, u"SELECT `Table` FROM `_Columns`"))
        {
            tables.insert(name);
        }
        int walked = 0;
        for (const auto& table : tables)
        {
            if (table.find(u'`') == std::u16string::npos && ++walked <= 40)
            {
                WalkTable(db, table, exports);
            }
        }
        Walk(db,
             u"SELECT * FROM `Feature`, `FeatureComponents` WHERE `Feature`.`Feature` = "
             u"`FeatureComponents`.`Feature_`",
             0, nullptr, nullptr);
        Handle summary;
        if (MsiGetSummaryInformationW(db, nullptr, 0, summary.out()) == ERROR_SUCCESS)
        {
            WalkSummary(summary);
        }
    }
    Handle byPath;
    if (MsiGetSummaryInformationW(0, path.c_str(), 0, byPath.out()) == ERROR_SUCCESS)
    {
        WalkSummary(byPath);
    }
}

// libmsi keeps each database's file open after the database is freed; the layer closes those
// files. One left open would, over a long run, exhaust the process's descriptors, after which
// nothing opens and every input passes untested.
void ExpectNoDescriptorLeftOn(const std::filesystem::path& file)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == file)
        {
            std::fprintf(stderr, "msi_open_query: descriptor %s left open on %s\n",
                         entry.path().filename().c_str(), file.c_str());
            std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const winplatform::msi::fuzz::Scratch scratch = []
    {
        winplatform::msi::SetFileCheckForFuzzing(winplatform::msi::HelperPasses);
        return winplatform::msi::fuzz::Scratch("zt-msi-open-fuzz-");
    }();
    const std::filesystem::path file = scratch.folder / "input.msi";
    if (!scratch.WriteInput(file, data, size))
    {
        // Counting inputs that were never tried would make the run's figures lie.
        std::fprintf(stderr, "msi_open_query: cannot write the input to %s\n", file.c_str());
        std::abort();
    }
    OpenAndQuery(file, scratch.folder);
    ExpectNoDescriptorLeftOn(file);
    std::filesystem::remove(file);
    return 0;
}
