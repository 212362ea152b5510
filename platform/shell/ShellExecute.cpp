// Opening a file, folder or web address with the program the user chose for it: nothing is started
// on the machine; the request is recorded in records/shell.log, one line each (process id, verb,
// file, parameters, folder, show command; tabs, line breaks and backslashes written as \t, \n, \r
// and \\), and answered as a started program would be.
#include <unistd.h>

#include <string>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "shellapi.h"
#include "winerror.h"

namespace
{

std::string Field(LPCWSTR text)
{
    std::string out;
    for (const char c :
         winplatform::ToUtf8(text != nullptr ? std::u16string_view(text) : std::u16string_view()))
    {
        switch (c)
        {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd)
{
    if (lpFile == nullptr || lpFile[0] == u'\0')
    {
        return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(SE_ERR_FNF));
    }
    std::string line = std::to_string(::getpid());
    for (const std::string& field : {Field(lpOperation != nullptr ? lpOperation : u"open"), Field(lpFile),
                                     Field(lpParameters), Field(lpDirectory), std::to_string(nShowCmd)})
    {
        line += '\t';
        line += field;
    }
    winplatform::Machine::Current().AppendRecord("shell", line);
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(42));
}
