// The class library's GDI objects and menus: owning wrappers over handles, and the thread's
// temporary objects for handles they do not own.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include <unordered_map>

#include "AfxState.h"
#include "afxgdi.h"

namespace
{

// Temporary wrappers of the calling thread, by handle; they never delete their handle.
template <class T>
struct TempMap
{
    std::map<const void*, std::unique_ptr<T>> objects;
    ~TempMap() { Clear(); }
    // Each wrapper is detached first, since its destructor would otherwise delete a handle that
    // belongs to someone else.
    void Clear()
    {
        for (auto& [handle, object] : objects)
        {
            object->Detach();
        }
        objects.clear();
    }
};

// Pens, brushes, fonts and bitmaps share this one map, so a handle may be found under another
// wrapper type than the one asked for.
thread_local TempMap<CGdiObject> t_gdiObjects;
thread_local TempMap<CMenu> t_menus;
// Menu objects attached to their handles on this thread.
thread_local std::unordered_map<HMENU, CMenu*> t_permanentMenus;

}  // namespace

// Finds or makes the thread's wrapper of type T for a handle. A wrapper that already is a T is
// reused. One of another type is replaced, which ends the life of pointers to it: a handle first
// seen as CGdiObject and then asked for as CPen gets a new object.
template <class T>
T* CGdiObject::TemporaryFor(HGDIOBJ hObject)
{
    if (!hObject)
    {
        return nullptr;
    }
    auto& slot = t_gdiObjects.objects[hObject];
    if (T* existing = dynamic_cast<T*>(slot.get()))
    {
        return existing;
    }
    if (slot)
    {
        // Assigning to the slot destroys the old wrapper, which must not take the handle with it.
        slot->Detach();
    }
    auto object = std::make_unique<T>();
    object->m_hObject = hObject;
    T* result = object.get();
    slot = std::move(object);
    return result;
}

// Deletes whatever the object still holds. An object selected into a context should be swapped out
// first, as GDI does not delete it while it is in use there.
CGdiObject::~CGdiObject()
{
    DeleteObject();
}

// Answers FALSE for null, which lets every Create function return its result through here. A
// handle already held is overwritten without being deleted.
BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    if (!hObject)
    {
        return FALSE;
    }
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    const HGDIOBJ handle = m_hObject;
    m_hObject = nullptr;
    return handle;
}

// Detach runs before the deletion, so a second call finds null and answers FALSE.
BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
    {
        return FALSE;
    }
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const
{
    return ::GetObjectW(m_hObject, nCount, lpObject);
}

UINT CGdiObject::GetObjectType() const
{
    return static_cast<UINT>(::GetObjectType(m_hObject));
}

// The destructor will call DeleteObject on the stock handle too; Windows leaves stock objects in
// place.
BOOL CGdiObject::CreateStockObject(int nIndex)
{
    return Attach(::GetStockObject(nIndex));
}

// Every wrapper type is a CGdiObject, so this accepts whatever is in the slot and never replaces
// it.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject)
{
    return TemporaryFor<CGdiObject>(hObject);
}

// Pointers from any FromHandle of the GDI classes, and so from CDC::SelectObject, are dead after
// this on the calling thread.
void CGdiObject::DeleteTempMap()
{
    t_gdiObjects.Clear();
}

// The result of the creation is not reported; after a failure m_hObject is null.
CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor)
{
    CreatePen(nPenStyle, nWidth, crColor);
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
}

BOOL CPen::CreatePenIndirect(LPLOGPEN lpLogPen)
{
    return Attach(::CreatePenIndirect(lpLogPen));
}

CPen* CPen::FromHandle(HPEN hPen)
{
    return TemporaryFor<CPen>(hPen);
}

CBrush::CBrush(COLORREF crColor)
{
    CreateSolidBrush(crColor);
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    return Attach(::CreateSolidBrush(crColor));
}

BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* lpLogBrush)
{
    return Attach(::CreateBrushIndirect(lpLogBrush));
}

// A null bitmap answers FALSE before any GDI call. The same test guards CreateCompatibleBitmap
// against a null context.
BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap)
{
    return pBitmap && Attach(::CreatePatternBrush(static_cast<HBITMAP>(pBitmap->GetSafeHandle())));
}

// The brush is the system's own for that colour, not a new one made for this object.
BOOL CBrush::CreateSysColorBrush(int nIndex)
{
    return Attach(::GetSysColorBrush(nIndex));
}

CBrush* CBrush::FromHandle(HBRUSH hBrush)
{
    return TemporaryFor<CBrush>(hBrush);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* lpLogFont)
{
    return Attach(::CreateFontIndirectW(lpLogFont));
}

BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision,
                       BYTE nClipPrecision, BYTE nQuality, BYTE nPitchAndFamily, LPCWSTR lpszFacename)
{
    return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline,
                                cStrikeOut, nCharSet, nOutPrecision, nClipPrecision, nQuality,
                                nPitchAndFamily, lpszFacename));
}

// nPointSize is in tenths of a point and only travels in lfHeight until CreatePointFontIndirect
// converts it.
BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC)
{
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfHeight = nPointSize;
    if (lpszFaceName)
    {
        // A longer name is cut to leave room for the NUL, which the zeroed structure already
        // provides.
        const size_t length =
            std::min<size_t>(std::char_traits<char16_t>::length(lpszFaceName), LF_FACESIZE - 1);
        std::char_traits<char16_t>::copy(font.lfFaceName, lpszFaceName, length);
    }
    return CreatePointFontIndirect(&font, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC)
{
    if (!lpLogFont)
    {
        return FALSE;
    }
    // The height comes in tenths of a point; the font wants pixels of the context.
    const HDC hdc = pDC ? pDC->m_hDC : ::GetDC(nullptr);
    // Works on a copy, so the caller's structure keeps its height in tenths of a point.
    LOGFONTW font = *lpLogFont;
    // 720 is 72 points to the inch times ten. At 96 dots per inch a height of 80 gives 10.67,
    // rounded to 11 and stored as -11. The absolute value makes the sign of the input irrelevant;
    // the negative result means character height.
    font.lfHeight = -std::abs(::MulDiv(::GetDeviceCaps(hdc, LOGPIXELSY), lpLogFont->lfHeight, 720));
    // Only the screen context borrowed here is released; the caller's stays untouched.
    if (!pDC)
    {
        ::ReleaseDC(nullptr, hdc);
    }
    return CreateFontIndirect(&font);
}

CFont* CFont::FromHandle(HFONT hFont)
{
    return TemporaryFor<CFont>(hFont);
}

// The null instance makes LoadBitmapW look among the system's own bitmaps, by number instead of
// name.
BOOL CBitmap::LoadOEMBitmap(UINT nIDBitmap)
{
    return Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(nIDBitmap)));
}

BOOL CBitmap::CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits)
{
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    return pDC && Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

CBitmap* CBitmap::FromHandle(HBITMAP hBitmap)
{
    return TemporaryFor<CBitmap>(hBitmap);
}

// Destroying a menu also destroys the submenus still attached to it, so a submenu's object must
// have given up its handle by then.
CMenu::~CMenu()
{
    DestroyMenu();
}

BOOL CMenu::Attach(HMENU hMenu)
{
    if (!hMenu)
    {
        return FALSE;
    }
    m_hMenu = hMenu;
    // Registers this object as the one FromHandle answers for the handle. A later Attach of the
    // same handle by another object takes the entry over.
    t_permanentMenus[hMenu] = this;
    return TRUE;
}

HMENU CMenu::Detach()
{
    const HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    // The entry is removed only if it names this object. A temporary wrapper, or one whose entry
    // was taken over, must not unregister the object that holds it now.
    if (const auto found = t_permanentMenus.find(menu);
        found != t_permanentMenus.end() && found->second == this)
    {
        t_permanentMenus.erase(found);
    }
    return menu;
}

CMenu* CMenu::FromHandlePermanent(HMENU hMenu)
{
    // A plain find, so asking about an unknown handle adds no empty entry.
    const auto found = t_permanentMenus.find(hMenu);
    return found != t_permanentMenus.end() ? found->second : nullptr;
}

// The attached object comes first, so a derived class's MeasureItem and DrawItem are reached
// through its handle. Only a handle without one gets a temporary wrapper, which is a plain CMenu.
CMenu* CMenu::FromHandle(HMENU hMenu)
{
    if (!hMenu)
    {
        return nullptr;
    }
    if (CMenu* permanent = FromHandlePermanent(hMenu))
    {
        return permanent;
    }
    auto& slot = t_menus.objects[hMenu];
    if (!slot)
    {
        slot = std::make_unique<CMenu>();
        // The handle is set directly instead of through Attach, which would register the temporary
        // as the permanent object.
        slot->m_hMenu = hMenu;
    }
    return slot.get();
}

void CMenu::DeleteTempMap()
{
    t_menus.Clear();
}

BOOL CMenu::CreateMenu()
{
    return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu()
{
    return Attach(::CreatePopupMenu());
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
    {
        return FALSE;
    }
    // Detach unregisters the object before the handle dies, so a handle value used again later
    // does not lead to it.
    return ::DestroyMenu(Detach());
}

// Notes the owner window and menu in the thread's state for as long as the call blocks. The
// previous pair is put back afterwards, so a menu opened from within another one's tracking leaves
// the outer entry as it was.
BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, HWND hWnd, LPCRECT lpRect)
{
    auto& state = winplatform::mfc::CurrentThreadState();
    const HWND outerWindow = state.hTrackingWindow;
    const HMENU outerMenu = state.hTrackingMenu;
    state.hTrackingWindow = hWnd;
    state.hTrackingMenu = m_hMenu;
    const BOOL result = ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, hWnd, lpRect);
    state.hTrackingWindow = outerWindow;
    state.hTrackingMenu = outerMenu;
    return result;
}

// An item without a submenu yields a null handle, and so a null pointer.
CMenu* CMenu::GetSubMenu(int nPos) const
{
    return FromHandle(::GetSubMenu(m_hMenu, nPos));
}
