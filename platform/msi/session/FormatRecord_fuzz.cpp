// Any text as formatted text with up to four fields, formatted without a session as a custom
// action's record is: the call answers the size protocol exactly (a short buffer gives 234 and
// the length, a buffer of that length plus one the same text) and never reads past its inputs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "msiquery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // Field 0 (the template) and fields 1..4, separated by NUL characters.
    std::vector<std::u16string> parts(1);
    for (const char16_t c : text)
    {
        if (c == u'\0' && parts.size() < 5)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    const MSIHANDLE record = MsiCreateRecord(4);
    for (std::size_t i = 0; i < parts.size(); ++i)
        MsiRecordSetStringW(record, static_cast<UINT>(i), parts[i].c_str());
    WCHAR small[4] = {};
    DWORD length = 4;
    UINT rc = MsiFormatRecordW(0, record, small, &length);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
        std::abort();
    std::vector<WCHAR> whole(length + 1);
    DWORD wholeLength = length + 1;
    rc = MsiFormatRecordW(0, record, whole.data(), &wholeLength);
    if (rc != ERROR_SUCCESS || wholeLength != length || whole[length] != u'\0')
        std::abort();
    MsiCloseHandle(record);
    return 0;
}
