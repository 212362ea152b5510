// zt-dialogshot MODULE DIALOGID OUT.png: shows a dialog template of a module (opened as a data file,
// so none of its code runs) and writes its picture, rendered offscreen.
#include <cstdio>
#include <filesystem>
#include <string>

#include "kernel/Utf.h"
#include "qtview/WindowPainter.h"
#include "windows.h"

namespace
{

// Host paths reach the layer through the Z: drive; Windows paths pass as they are.
std::u16string LayerPath(const std::string& path)
{
    const bool windowsPath = path.size() >= 2 && (path[1] == ':' || path.rfind("\\\\", 0) == 0);
    if (windowsPath || path.find('/') == std::string::npos)
    {
        return winplatform::FromUtf8(path);
    }
    std::u16string host = winplatform::FromUtf8(std::filesystem::absolute(path).lexically_normal().string());
    for (char16_t& c : host)
    {
        c = c == u'/' ? u'\\' : c;
    }
    return u"Z:" + host;
}

INT_PTR CALLBACK ShownDialog(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

int Fail(const char* what, const std::string& subject)
{
    std::fprintf(stderr, "zt-dialogshot: %s %s (error %lu)\n", what, subject.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr,
                     "usage: zt-dialogshot MODULE DIALOGID OUT.png\n"
                     "  MODULE    a module with resources (a host path or a Windows path)\n"
                     "  DIALOGID  the dialog's number or name\n");
        return 2;
    }
    const std::string module = argv[1];
    const std::string id = argv[2];
    const HMODULE resources = LoadLibraryExW(LayerPath(module).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!resources)
    {
        return Fail("cannot open the module", module);
    }
    const bool numeric = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    const std::u16string name = winplatform::FromUtf8(id);
    // A number of any length is read without overflowing: a resource id has 16 bits.
    unsigned long number = 0;
    for (const char c : numeric ? id : std::string())
    {
        number = number * 10 + static_cast<unsigned long>(c - '0');
        if (number > 0xFFFF)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return Fail("no dialog numbered", id);
        }
    }
    const LPCWSTR templateName = numeric ? MAKEINTRESOURCEW(number) : name.c_str();
    const HWND dialog = CreateDialogParamW(resources, templateName, nullptr, ShownDialog, 0);
    if (!dialog)
    {
        return Fail("cannot make the dialog", id);
    }
    ShowWindow(dialog, SW_SHOW);
    const std::u16string out = LayerPath(argv[3]);
    const bool saved = zt::qtview::SaveWindowPng(dialog, out.c_str());
    const DWORD error = GetLastError();
    DestroyWindow(dialog);
    FreeLibrary(resources);
    SetLastError(error);
    return saved ? 0 : Fail("cannot write", argv[3]);
}
