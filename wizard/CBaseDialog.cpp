#include "wizard/CBaseDialog.h"

#include <unordered_set>

#include "config/PageDialogUnits.h"
#include "toolbox/ResourceModule.h"
#include "wizard/DialogFont.h"
#include "wizard/WizardHost.h"

namespace
{

// Windows the layout pass has treated, so a second pass (or a scaled placement) is not scaled
// again. Handles are never reused, so an entry cannot stand for another window.
std::unordered_set<HWND>& ProcessedWindows()
{
    static std::unordered_set<HWND> windows;
    return windows;
}

// The font the program's own template 233 names ("MS Sans Serif" 8 without one), at the screen's
// resolution and normal weight, in the ANSI character set: the resource module's language plays no
// part.
LOGFONTW ReferenceFont()
{
    return BuildDialogFont(GetModuleHandleW(nullptr), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
}

// Page configurations lay their rectangles out as the dialog that shows them does.
BOOL MapPageRect(HWND window, RECT& rect)
{
    if (const auto* dialog = dynamic_cast<const CBaseDialog*>(CWnd::FromHandlePermanent(window)))
    {
        dialog->MapDialogRectScaled(&rect);
        return TRUE;
    }
    return MapDialogRect(window, &rect);
}

LPCDLGTEMPLATEW FindTemplate(LPCWSTR name)
{
    HMODULE module = GetCurrentResourceModule();
    HRSRC resource = FindResourceW(module, name, RT_DIALOG);
    if (resource == nullptr)
    {
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(module, resource);
    return loaded != nullptr ? static_cast<LPCDLGTEMPLATEW>(LockResource(loaded)) : nullptr;
}

// Edits and the first rich edit keep the font their template gave them; a later rich-edit class
// takes ours. A template without a font gives them none, and they would draw in the bold system
// font: those take ours too.
bool KeepsItsFont(HWND window)
{
    if (::SendMessageW(window, WM_GETFONT, 0, 0) == 0)
    {
        return false;
    }
    WCHAR name[64];
    const int length = GetClassNameW(window, name, 64);
    if (length <= 0)
    {
        return false;
    }
    const std::u16string_view className(name, static_cast<size_t>(length));
    return className == u"RICHEDIT" || className == u"Edit";
}

}  // namespace

CBaseDialog::CBaseDialog(UINT templateId, CWnd* parent) : m_templateId(templateId)
{
    SetDialogRectMapper(&MapPageRect);
    m_lpszTemplateName = MAKEINTRESOURCEW(templateId);
    m_pParentWnd = parent;
    if (LPCDLGTEMPLATEW dialogTemplate = FindTemplate(MAKEINTRESOURCEW(templateId)))
    {
        InitModalIndirect(dialogTemplate, parent);
    }
}

CBaseDialog::~CBaseDialog()
{
    for (HWND window : m_processed)
    {
        ProcessedWindows().erase(window);
    }
}

BOOL CBaseDialog::Create(UINT templateId, CWnd* parent)
{
    return Create(MAKEINTRESOURCEW(templateId != 0 ? templateId : m_templateId), parent);
}

BOOL CBaseDialog::Create(LPCWSTR templateName, CWnd* /*parent*/)
{
    LPCDLGTEMPLATEW dialogTemplate = FindTemplate(templateName);
    if (dialogTemplate == nullptr)
    {
        return FALSE;
    }
    return CreateIndirect(dialogTemplate, nullptr);
}

void CBaseDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

void CBaseDialog::MapDialogRectScaled(LPRECT rect) const
{
    MapDialogRect(rect);
    rect->left = MulDiv(rect->left, m_referenceWidth, m_actualWidth);
    rect->right = MulDiv(rect->right, m_referenceWidth, m_actualWidth);
    rect->top = MulDiv(rect->top, m_referenceHeight, m_actualHeight);
    rect->bottom = MulDiv(rect->bottom, m_referenceHeight, m_actualHeight);
}

void CBaseDialog::MapPixelsToDialogUnits(LPRECT rect) const
{
    RECT thousand{0, 0, 1000, 1000};
    ::MapDialogRect(m_hWnd, &thousand);
    if (thousand.right <= 0 || thousand.bottom <= 0)
    {
        return;
    }
    auto x = [&](LONG v) { return MulDiv(MulDiv(v, 1000, thousand.right), m_actualWidth, m_referenceWidth); };
    auto y = [&](LONG v)
    { return MulDiv(MulDiv(v, 1000, thousand.bottom), m_actualHeight, m_referenceHeight); };
    rect->left = x(rect->left);
    rect->right = x(rect->right);
    rect->top = y(rect->top);
    rect->bottom = y(rect->bottom);
}

bool CBaseDialog::ProcessNewChild(HWND child)
{
    if (::GetParent(child) != m_hWnd)
    {
        return false;
    }
    ProcessWindow(child, true);
    return true;
}

void CBaseDialog::AddScaledWindow(HWND window)
{
    if (ProcessedWindows().insert(window).second)
    {
        m_processed.push_back(window);
    }
}

bool CBaseDialog::IsProcessedWindow(HWND window)
{
    return ProcessedWindows().count(window) != 0;
}

LRESULT CBaseDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INITDIALOG:
        {
            MeasureBaseUnits();
            // A template without a font leaves the dialog none; what the page makes with its own
            // font then gets the dialog font, not the system font. Base units stay as measured.
            if (::SendMessageW(m_hWnd, WM_GETFONT, 0, 0) == 0)
            {
                ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetWizardHost().GetDialogFont()),
                               FALSE);
            }
            const LRESULT result = TArdoWnd<CDialog>::GuardedWindowProc(message, wParam, lParam);
            ProcessChildren();
            if ((GetStyle() & WS_CHILD) == 0 && !IsProcessedWindow(m_hWnd))
            {
                ProcessWindow(m_hWnd, false);
            }
            return result;
        }
        case WM_PARENTNOTIFY:
            if (LOWORD(wParam) == WM_DESTROY)
            {
                Forget(reinterpret_cast<HWND>(lParam));
            }
            break;
        case WM_NCDESTROY:
            for (HWND window : m_processed)
            {
                ProcessedWindows().erase(window);
            }
            m_processed.clear();
            break;
        default:
            break;
    }
    return TArdoWnd<CDialog>::GuardedWindowProc(message, wParam, lParam);
}

void CBaseDialog::MeasureBaseUnits()
{
    RECT units{0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &units);
    const LOGFONTW description = ReferenceFont();
    HFONT font = CreateFontIndirectW(&description);
    HDC dc = ::GetDC(m_hWnd);
    const HGDIOBJ previous = SelectObject(dc, font);
    static const WCHAR letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    const BOOL measured = GetTextExtentPoint32W(dc, letters, 52, &extent);
    SelectObject(dc, previous);
    ::ReleaseDC(m_hWnd, dc);
    DeleteObject(font);
    // A measure that failed keeps the ratio at 1 rather than dividing by nothing.
    if (!measured || units.right <= 0 || units.bottom <= 0 || extent.cx <= 0 || extent.cy <= 0)
    {
        return;
    }
    m_actualWidth = units.right;
    m_actualHeight = units.bottom;
    m_referenceWidth = (extent.cx / 26 + 1) / 2;
    m_referenceHeight = extent.cy;
}

void CBaseDialog::ProcessChildren()
{
    // Direct children only; collected first so a handler that makes windows cannot disturb the walk.
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
    {
        children.push_back(child);
    }
    for (HWND child : children)
    {
        if (::GetParent(child) == m_hWnd && !IsProcessedWindow(child))
        {
            ProcessWindow(child, true);
        }
    }
}

void CBaseDialog::ProcessWindow(HWND window, bool refont)
{
    if (refont && !KeepsItsFont(window))
    {
        ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetWizardHost().GetDialogFont()), TRUE);
    }
    Rescale(window);
    AddScaledWindow(window);
}

void CBaseDialog::Rescale(HWND window) const
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    if ((::GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0)
    {
        ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    }
    rect.left = MulDiv(rect.left, m_referenceWidth, m_actualWidth);
    rect.right = MulDiv(rect.right, m_referenceWidth, m_actualWidth);
    rect.top = MulDiv(rect.top, m_referenceHeight, m_actualHeight);
    rect.bottom = MulDiv(rect.bottom, m_referenceHeight, m_actualHeight);
    ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void CBaseDialog::Forget(HWND window)
{
    ProcessedWindows().erase(window);
    std::erase(m_processed, window);
}
