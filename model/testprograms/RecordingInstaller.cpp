// An outside installer of the part-install tests: appends its command line to the file that
// RECORDING_INSTALLER_LOG names and exits with the number after "/exit" (0 without one).
#include <cwchar>
#include <string>

#include "windows.h"

int main()
{
    const std::u16string line = GetCommandLineW();
    WCHAR log[MAX_PATH] = {};
    GetEnvironmentVariableW(u"RECORDING_INSTALLER_LOG", log, MAX_PATH);
    const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        std::string bytes;
        for (char16_t c : line)
        {
            bytes.push_back(c < 128 ? static_cast<char>(c) : '?');
        }
        bytes += "\n";
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    UINT code = 0;
    const size_t at = line.find(u"/exit ");
    if (at != std::u16string::npos)
    {
        for (size_t i = at + 6; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i)
        {
            code = code * 10 + (line[i] - u'0');
        }
    }
    return winplatform::ExitFromMain(code);
}
