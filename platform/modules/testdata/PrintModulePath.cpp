// Prints GetModuleFileNameW(NULL) in UTF-8, for the test that starts it through a link.
#include <cstdio>

#include "kernel/Utf.h"
#include "windows.h"

int main()
{
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::fputs(winplatform::ToUtf8(std::u16string_view(path, length)).c_str(), stdout);
    return length ? 0 : 1;
}
