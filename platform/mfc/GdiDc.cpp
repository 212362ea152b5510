// The class library's device contexts: the owning wrapper, the paint and client contexts, and the
// thread's temporary wrappers for contexts they do not own.
#include <map>
#include <memory>

#include "afxgdi.h"

namespace
{

// Holds one wrapper for each foreign handle. A CDC deletes its context when destroyed, so the
// wrappers must be emptied before the map lets them go; the destructor goes through Clear for that
// reason.
struct TempDcs
{
    std::map<HDC, std::unique_ptr<CDC>> objects;
    ~TempDcs() { Clear(); }
    void Clear()
    {
        for (auto& [handle, object] : objects)
        {
            object->Detach();
        }
        objects.clear();
    }
};

// One map for each thread, so no lock is needed; a pointer from FromHandle belongs to the thread
// that asked.
thread_local TempDcs t_dcs;

}  // namespace

// Deletes the context with DeleteDC, which suits created contexts only. The paint and client
// contexts detach in their own destructors, which run first, so nothing is left to delete here.
CDC::~CDC()
{
    if (m_hDC)
    {
        ::DeleteDC(Detach());
    }
}

// A null handle gives FALSE, so the Create functions can pass on a failed call's result directly.
// A context already held is overwritten, not deleted; attach to an empty object.
BOOL CDC::Attach(HDC hDC)
{
    if (!hDC)
    {
        return FALSE;
    }
    m_hDC = m_hAttribDC = hDC;
    return TRUE;
}

HDC CDC::Detach()
{
    const HDC hdc = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    return hdc;
}

// Repeated calls with one handle give the same pointer until DeleteTempMap. The lookup inserts an
// empty slot for a new handle, which is filled at once.
CDC* CDC::FromHandle(HDC hDC)
{
    if (!hDC)
    {
        return nullptr;
    }
    auto& slot = t_dcs.objects[hDC];
    if (!slot)
    {
        slot = std::make_unique<CDC>();
        slot->Attach(hDC);
    }
    return slot.get();
}

// Ends the life of every wrapper FromHandle gave out on this thread; the contexts themselves stay.
void CDC::DeleteTempMap()
{
    t_dcs.Clear();
}

BOOL CDC::CreateDC(LPCWSTR lpszDriverName, LPCWSTR lpszDeviceName, LPCWSTR lpszOutput, const void* lpInitData)
{
    return Attach(::CreateDCW(lpszDriverName, lpszDeviceName, lpszOutput, lpInitData));
}

// Without a source context the new one is compatible with the screen.
BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
}

// The handle is cleared before the deletion, so neither a second call nor the destructor deletes
// it again.
BOOL CDC::DeleteDC()
{
    if (!m_hDC)
    {
        return FALSE;
    }
    return ::DeleteDC(Detach());
}

// The previous pen comes back as the thread's temporary wrapper, even if the caller has an object
// of its own for it. Use it to restore the selection before the temporary map is cleared. The
// brush, font and bitmap overloads work the same way.
CPen* CDC::SelectObject(CPen* pPen)
{
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pPen ? pPen->m_hObject : nullptr)));
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return CBrush::FromHandle(
        static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush ? pBrush->m_hObject : nullptr)));
}

CFont* CDC::SelectObject(CFont* pFont)
{
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, pFont ? pFont->m_hObject : nullptr)));
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return CBitmap::FromHandle(
        static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap ? pBitmap->m_hObject : nullptr)));
}

CGdiObject* CDC::SelectObject(CGdiObject* pObject)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, pObject ? pObject->m_hObject : nullptr));
}

// The result is a plain CGdiObject if the handle had no wrapper yet. Asking later for the same
// handle as a CFont or CPen replaces that wrapper and ends this pointer's life.
CGdiObject* CDC::SelectStockObject(int nIndex)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
}

CFont* CDC::GetCurrentFont() const
{
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

CPen* CDC::GetCurrentPen() const
{
    return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN)));
}

CBrush* CDC::GetCurrentBrush() const
{
    return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
}

CBitmap* CDC::GetCurrentBitmap() const
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

// Answers the origin before the change, or (0, 0) if the call fails, as the structure starts
// zeroed.
POINT CDC::SetViewportOrg(int x, int y)
{
    POINT previous{};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

POINT CDC::SetWindowOrg(int x, int y)
{
    POINT previous{};
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
    return previous;
}

POINT CDC::GetViewportOrg() const
{
    POINT origin{};
    ::GetViewportOrgEx(m_hDC, &origin);
    return origin;
}

POINT CDC::MoveTo(int x, int y)
{
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

// Draws no characters at all: the opaque option alone fills the rectangle with the background
// colour, so no brush has to be made. The context keeps that background colour afterwards.
void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr)
{
    ::SetBkColor(m_hDC, clr);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    const RECT rect{x, y, x + cx, y + cy};
    FillSolidRect(&rect, clr);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
               clrTopLeft, clrBottomRight);
}

// The strips of the second colour use negative sizes to grow inward from the far edges. For 8 by 8
// at (0, 0) the right strip runs from x 8 back to 7, which is column 7, and the bottom one is row
// 7. The first two strips stop one pixel short, so the corners (7, 0) and (0, 7) take the second
// colour.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

// The overload supplies the image type, so nFlags should carry only the state to draw.
BOOL CDC::DrawState(POINT pt, SIZE size, HICON hIcon, UINT nFlags, HBRUSH hBrush)
{
    return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hIcon), 0, pt.x, pt.y, size.cx,
                        size.cy, nFlags | DST_ICON);
}

BOOL CDC::DrawState(POINT pt, SIZE size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush)
{
    return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hBitmap), 0, pt.x, pt.y, size.cx,
                        size.cy, nFlags | DST_BITMAP);
}

// With bPrefixText an ampersand underlines the next character; otherwise it is drawn as it stands.
// A length of 0 has the text measured up to its NUL.
BOOL CDC::DrawState(POINT pt, SIZE size, LPCWSTR lpszText, UINT nFlags, BOOL bPrefixText, int nTextLen,
                    HBRUSH hBrush)
{
    return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(lpszText),
                        static_cast<WPARAM>(nTextLen), pt.x, pt.y, size.cx, size.cy,
                        nFlags | (bPrefixText ? DST_PREFIXTEXT : DST_TEXT));
}

SIZE CDC::GetTextExtent(LPCWSTR lpszString, int nCount) const
{
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, lpszString, nCount, &size);
    return size;
}

// The paint structure stays in the object because EndPaint needs the one BeginPaint filled.
CPaintDC::CPaintDC(HWND hWnd) : m_hWnd(hWnd)
{
    Attach(::BeginPaint(hWnd, &m_ps));
}

// EndPaint gives the context back, so the handle is dropped here before the base destructor could
// delete it.
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

CClientDC::CClientDC(HWND hWnd) : m_hWnd(hWnd)
{
    Attach(::GetDC(hWnd));
}

// A context from GetDC is released, not deleted; Detach passes the handle on and empties the base
// in one step.
CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
