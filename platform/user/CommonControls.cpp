// What the common controls share: their classes, notifications to the parent, fonts and texts.
#include "user/CommonControls.h"

#include <algorithm>

#include "user/FileDialog.h"
#include "user/Window.h"

namespace winplatform
{

// Registers the control classes and gives their procedures shared helpers for notifications, font
// metrics and text copies. The extra bytes requested here are where a control using
// RunWithControlState keeps its state pointer, so they must not shrink below one LONG_PTR for such
// a class.
void RegisterCommonControlClasses()
{
    RegisterSystemClass(WC_TREEVIEWW, TreeViewProcedure, sizeof(LONG_PTR));
    RegisterSystemClass(WC_LISTVIEWW, ListViewProcedure, sizeof(LONG_PTR));
    RegisterSystemClass(WC_HEADERW, HeaderProcedure, 0);
    RegisterSystemClass(WC_TABCONTROLW, TabControlProcedure, sizeof(LONG_PTR));
    for (const char16_t* name : {u"RichEdit20W", u"RICHEDIT", u"RICHEDIT50W"})
    {
        RegisterSystemClass(name, RichEditProcedure, sizeof(LONG_PTR));
    }
    RegisterSystemClass(u"ComboBox", ComboBoxProcedure, sizeof(LONG_PTR));
    RegisterSystemClass(kFolderViewClass, FolderViewProcedure, 2 * sizeof(LONG_PTR));
}

LRESULT NotifyParent(HWND control, UINT code, NMHDR& header)
{
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header.code = code;
    const HWND parent = GetParent(control);
    // SendMessageW returns only after the parent has answered, so the header may live on the
    // caller's stack, as in FocusChanged.
    return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

void FocusChanged(HWND control, UINT message)
{
    InvalidateRect(control, nullptr, TRUE);
    NMHDR header{};
    NotifyParent(control, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, header);
}

TextMetrics ControlFontMetrics(HFONT font)
{
    // A null font means the GUI font; a handle that finds no font object is measured as a blank
    // LOGFONTW.
    const auto object = FindGdi<FontObject>(font ? font : GetStockObject(DEFAULT_GUI_FONT));
    return MetricsOf(object ? object->font : LOGFONTW{});
}

void CopyText(std::u16string_view text, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
    {
        return;
    }
    // One place is kept for the terminator: "Changed" with a capacity of 4 becomes "Cha".
    const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
}

}  // namespace winplatform
