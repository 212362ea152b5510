// libFuzzer target over opening a database and querying it: any input gives an error code, never
// a crash. Build with -DZT_FUZZ=ON (clang), then run by hand:
//   build/platform/msi/msi_open_query_fuzz -max_total_time=60 platform/msi/testdata/fuzz-corpus
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "msiquery.h"

namespace
{

// Runs one query and discards what it reads; a table the input lacks ends the walk when the view
// is opened. View and row handles are closed here, as one fuzzing process runs through a great
// many inputs.
void Walk(MSIHANDLE db, const char16_t* sql)
{
    MSIHANDLE view = 0;
    if (MsiDatabaseOpenViewW(db, sql, &view) != ERROR_SUCCESS)
    {
        return;
    }
    if (MsiViewExecute(view, 0) == ERROR_SUCCESS)
    {
        MSIHANDLE row = 0;
        // The cap bounds the time spent on one input: a join can yield up to the product of its
        // tables' row counts.
        for (int i = 0; i < 1000 && MsiViewFetch(view, &row) == ERROR_SUCCESS; ++i)
        {
            WCHAR text[64];
            for (UINT field = 1; field <= MsiRecordGetFieldCount(row); ++field)
            {
                // Reset for each field, because the call overwrites it with the text's length.
                // Longer text is cut to 63 characters and a terminator.
                DWORD length = 64;
                MsiRecordGetStringW(row, field, text, &length);
            }
            MsiCloseHandle(row);
        }
    }
    MsiCloseHandle(view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/zt-msi-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
    {
        return 0;
    }
    // A short write would test a truncated input, so that input is dropped; an empty one goes on
    // as a file of 0 bytes.
    if (write(fd, data, size) != static_cast<ssize_t>(size))
    {
        close(fd);
        unlink(path);
        return 0;
    }
    close(fd);
    std::u16string windowsPath = u"Z:";
    // The host path "/tmp/a" becomes "Z:\tmp\a".
    for (const char* c = path; *c; ++c)
    {
        windowsPath += *c == '/' ? u'\\' : static_cast<char16_t>(*c);
    }
    MSIHANDLE db = 0;
    if (MsiOpenDatabaseW(windowsPath.c_str(), MSIDBOPEN_READONLY, &db) == ERROR_SUCCESS)
    {
        Walk(db, u"SELECT * FROM `_Tables`");
        Walk(db, u"SELECT * FROM `_Columns`");
        Walk(db, u"SELECT * FROM `Property`");
        Walk(db, u"SELECT * FROM `Feature`, `FeatureComponents` WHERE `Feature`.`Feature` = "
                 u"`FeatureComponents`.`Feature_`");
        MSIHANDLE summary = 0;
        if (MsiGetSummaryInformationW(db, nullptr, 0, &summary) == ERROR_SUCCESS)
        {
            UINT count = 0;
            MsiSummaryInfoGetPropertyCount(summary, &count);
            MsiCloseHandle(summary);
        }
        MsiCloseHandle(db);
    }
    unlink(path);
    return 0;
}
