// The A form of the message box: texts of the machine's ANSI code page.
#include <string>

#include "windows.h"

namespace
{

std::u16string Wide(LPCSTR text)
{
    if (!text)
    {
        return {};
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(length > 0 ? length : 1, u'\0');
    if (length > 0)
    {
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    }
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    const std::u16string text = Wide(lpText);
    const std::u16string caption = Wide(lpCaption);
    return MessageBoxW(hWnd, lpText ? text.c_str() : nullptr, lpCaption ? caption.c_str() : nullptr, uType);
}
