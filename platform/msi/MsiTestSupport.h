/*
 * Runs SQL against an MSI database for tests and turns the answers into plain strings and status
 * codes to compare. Rows opens a view, executes it and fetches until a fetch fails, with Text and
 * Narrow making a string of each field, while Exec gives back just the status. Handle closes what
 * the two of them open.
 */
#pragma once
// Helpers shared by the msi tests: owned handles, texts out of records and views.
#include <string>
#include <vector>

#include "msiquery.h"

namespace msitest
{

class Handle
{
public:
    Handle() = default;
    explicit Handle(MSIHANDLE handle) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { MsiCloseHandle(m_handle); }
    MSIHANDLE* out()
    {
        // Closing first lets one Handle be filled again and again, as the fetch loop in Rows does.
        MsiCloseHandle(m_handle);
        m_handle = 0;
        return &m_handle;
    }
    operator MSIHANDLE() const { return m_handle; }

private:
    MSIHANDLE m_handle = 0;
};

inline std::u16string Text(MSIHANDLE record, UINT field)
{
    DWORD length = 0;
    WCHAR empty[1] = {};
    // The zero capacity makes this call report the length only, without the terminator: "abc"
    // gives 3, so the buffer below holds 4 units.
    MsiRecordGetStringW(record, field, empty, &length);
    std::u16string text(length + 1, u'\0');
    ++length;
    if (MsiRecordGetStringW(record, field, text.data(), &length) != ERROR_SUCCESS)
    {
        return u"<error>";
    }
    text.resize(length);
    return text;
}

inline std::string Narrow(const std::u16string& text)
{
    // Each UTF-16 unit is cut to one char, so this suits ASCII text only.
    return std::string(text.begin(), text.end());
}

// Every row of a query, its fields joined by '|'.
inline std::vector<std::string> Rows(MSIHANDLE database, const std::u16string& sql, MSIHANDLE parameters = 0)
{
    std::vector<std::string> rows;
    Handle view;
    if (MsiDatabaseOpenViewW(database, sql.c_str(), view.out()) != ERROR_SUCCESS ||
        MsiViewExecute(view, parameters) != ERROR_SUCCESS)
    {
        rows.push_back("<failed>");
        return rows;
    }
    Handle row;
    while (MsiViewFetch(view, row.out()) == ERROR_SUCCESS)
    {
        std::string line;
        for (UINT i = 1; i <= MsiRecordGetFieldCount(row); ++i)
        {
            line += (i > 1 ? "|" : "") + Narrow(Text(row, i));
        }
        rows.push_back(line);
    }
    return rows;
}

inline UINT Exec(MSIHANDLE database, const std::u16string& sql)
{
    Handle view;
    const UINT opened = MsiDatabaseOpenViewW(database, sql.c_str(), view.out());
    return opened != ERROR_SUCCESS ? opened : MsiViewExecute(view, 0);
}

}  // namespace msitest
