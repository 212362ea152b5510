// The End page's text boxes as child windows: a read-only edit with the page's font, and a rich
// edit streamed its RTF from the file's temporary copy.
#include "config/ControlSettings.h"
#include "richedit.h"
#include "winresrc.h"

namespace
{

HWND CreateChild(const WCHAR* className, const RECT& rect, HWND parent, DWORD style)
{
    return CreateWindowExW(0, className, u"", style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
}

// The control's stream reads the open file; a failed read stops it with the system's error.
DWORD CALLBACK ReadFileIntoStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read)
{
    DWORD count = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(cookie), buffer, static_cast<DWORD>(size), &count, nullptr))
    {
        *read = 0;
        return GetLastError();
    }
    *read = static_cast<LONG>(count);
    return 0;
}

void AddStyle(HWND window, DWORD style)
{
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | style);
}

}  // namespace

HWND TextCtrlInfo::CreateControl(const RECT& rect, HWND parent, DWORD style)
{
    HWND control = CreateChild(u"EDIT", rect, parent, style);
    if (control == nullptr)
    {
        return nullptr;
    }
    SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(SendMessageW(parent, WM_GETFONT, 0, 0)), TRUE);
    SendMessageW(control, EM_SETREADONLY, TRUE, 0);
    SetWindowTextW(control, m_text.c_str());
    return control;
}

HWND RTFTextCtrlInfo::CreateControl(const RECT& rect, HWND parent, DWORD style)
{
    HWND control = CreateChild(u"RICHEDIT", rect, parent, style | WS_VSCROLL | ES_AUTOVSCROLL);
    if (control == nullptr)
    {
        return nullptr;
    }
    SendMessageW(control, EM_EXLIMITTEXT, 0, 0);
    // Without its file the box stays empty and editable, as it was made.
    const HANDLE file = m_file.empty() ? INVALID_HANDLE_VALUE
                                       : CreateFileW(m_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return control;
    }
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(file), 0, &ReadFileIntoStream};
    SendMessageW(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    AddStyle(control, WS_VSCROLL | ES_AUTOVSCROLL);
    SendMessageW(control, EM_SETREADONLY, TRUE, 0);
    CloseHandle(file);
    return control;
}
