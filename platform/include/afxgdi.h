/*
 * Ties handles of GDI objects, device contexts and menus to C++ objects, so that a handle's
 * lifetime follows the object that owns it. A usual drawing path makes a CPaintDC or CClientDC for
 * a window, creates pens, brushes, fonts or bitmaps, selects them, draws, and selects the former
 * objects back before the new ones are destroyed. The inline drawing and menu members hand the
 * held handle straight to Win32 without testing it, so a handle must be attached or created first.
 * Pointers got from FromHandle may be temporary objects that DeleteTempMap frees, so they are for
 * immediate use and not for storing.
 */
#pragma once
// The class library's drawing classes (platform/mfc): device contexts and GDI objects, and menus.
// afxwin.h includes this header. Members that take a window (CPaintDC, CClientDC,
// CMenu::TrackPopupMenu) accept any object with GetSafeHwnd(), so this header needs no window
// class of its own.
#include <map>
#include <memory>

#include "windows.h"

HINSTANCE AfxGetResourceHandle();

// GDI objects own their handle: the destructor deletes it unless it was detached. FromHandle gives
// a temporary object of the calling thread for a handle it does not own (DeleteTempMap frees them,
// leaving the handles alone).
class CGdiObject
{
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    // Copying is barred because two objects holding one handle would both delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    // Lends the raw handle without giving up ownership: it is good only as long as this object
    // keeps it.
    operator HGDIOBJ() const { return m_hObject; }
    // Answers null when nothing is attached. The object pointer itself must not be null, since the
    // member is read straight through it.
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ hObject);
    // After this the caller answers for deleting the handle, as the destructor no longer will.
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int nCount, LPVOID lpObject) const;
    UINT GetObjectType() const;
    BOOL CreateStockObject(int nIndex);
    // Makes no GDI call: the answer is simply whether a handle is attached.
    BOOL UnrealizeObject() { return m_hObject != nullptr; }

    static CGdiObject* FromHandle(HGDIOBJ hObject);
    static void DeleteTempMap();

protected:
    // T cannot be deduced from the argument, so a caller names the class it wants, as in
    // TemporaryFor<CPen>(hObject).
    template <class T>
    static T* TemporaryFor(HGDIOBJ hObject);
};

class CPen : public CGdiObject
{
public:
    CPen() = default;
    CPen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL CreatePenIndirect(LPLOGPEN lpLogPen);
    // The size passed is that of a whole LOGPEN, so pLogPen must point at one. The answer is
    // GetObject's int and not a plain success flag.
    int GetLogPen(LOGPEN* pLogPen) const { return GetObject(sizeof(LOGPEN), pLogPen); }
    // The cast does not check what kind of object is attached: a brush handle attached to a CPen
    // would go out as an HPEN.
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN hPen);
};

// Named ahead because CBrush takes a CBitmap pointer before that class is defined.
class CBitmap;

class CBrush : public CGdiObject
{
public:
    CBrush() = default;
    // Explicit, since COLORREF is a plain integer type and any number could otherwise turn
    // silently into a brush.
    explicit CBrush(COLORREF crColor);
    BOOL CreateSolidBrush(COLORREF crColor);
    BOOL CreateBrushIndirect(const LOGBRUSH* lpLogBrush);
    // The brush does not take over the bitmap: deleting the brush leaves pBitmap's handle to its
    // own object.
    BOOL CreatePatternBrush(CBitmap* pBitmap);
    // A stock brush of a system colour, as GetSysColorBrush gives it (never deleted).
    BOOL CreateSysColorBrush(int nIndex);
    int GetLogBrush(LOGBRUSH* pLogBrush) const { return GetObject(sizeof(LOGBRUSH), pLogBrush); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH hBrush);
};

class CDC;

class CFont : public CGdiObject
{
public:
    BOOL CreateFontIndirect(const LOGFONTW* lpLogFont);
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                    BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                    BYTE nQuality, BYTE nPitchAndFamily, LPCWSTR lpszFacename);
    // nPointSize in tenths of a point, at the DC's (else the screen's) vertical resolution.
    BOOL CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC = nullptr);
    // As in the class library, lfHeight holds tenths of a point here: 120 means 12 points, which
    // at 96 pixels per inch comes to 120 * 96 / 720 = 16 pixels.
    BOOL CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC = nullptr);
    int GetLogFont(LOGFONTW* pLogFont) const { return GetObject(sizeof(LOGFONTW), pLogFont); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT hFont);
};

class CBitmap : public CGdiObject
{
public:
    // From the resource module (AfxGetResourceHandle).
    BOOL LoadBitmap(LPCWSTR lpszResourceName)
    {
        // A failed load passes a null handle on to Attach, and the result is whatever Attach
        // answers for it.
        return Attach(::LoadBitmapW(AfxGetResourceHandle(), lpszResourceName));
    }
    // The macro keeps the low 16 bits of the number, so identifiers must fit in them: 0x10005
    // would ask for resource 5.
    BOOL LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }
    BOOL LoadOEMBitmap(UINT nIDBitmap);
    BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits);
    // Pass the context that will finally be drawn on. A fresh memory context still holds its
    // one-pixel monochrome bitmap, and a bitmap compatible with that is monochrome too.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    int GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP hBitmap);
};

// A device context. The destructor deletes a context it made (CreateDC, CreateCompatibleDC);
// CPaintDC and CClientDC give theirs back as Windows wants.
class CDC
{
public:
    CDC() = default;
    // The destructors of CPaintDC and CClientDC run before this one, so a context they have given
    // back must not be deleted again here.
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    // The inline queries below, such as GetDeviceCaps and GetTextMetrics, read m_hDC, so changing
    // this handle alone does not alter their answers.
    HDC m_hAttribDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC hDC);
    HDC Detach();
    static CDC* FromHandle(HDC hDC);
    static void DeleteTempMap();

    BOOL CreateDC(LPCWSTR lpszDriverName, LPCWSTR lpszDeviceName, LPCWSTR lpszOutput, const void* lpInitData);
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC answered, or a negative one counted back from the latest: -1 undoes
    // the last save. Later saves are dropped as well, so after saves 1, 2 and 3, RestoreDC(1)
    // leaves none to restore.
    BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
    int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }

    // Selection answers a temporary object for the one selected before.
    CPen* SelectObject(CPen* pPen);
    CBrush* SelectObject(CBrush* pBrush);
    CFont* SelectObject(CFont* pFont);
    CBitmap* SelectObject(CBitmap* pBitmap);
    CGdiObject* SelectObject(CGdiObject* pObject);
    CGdiObject* SelectStockObject(int nIndex);
    // Raw form: the former object comes back as a bare handle, with no temporary object made. Keep
    // it and select it back, because an object must not be deleted while a context still holds it.
    HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
    CFont* GetCurrentFont() const;
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    CBitmap* GetCurrentBitmap() const;
    HPALETTE SelectPalette(HPALETTE hPalette, BOOL bForceBackground)
    {
        return ::SelectPalette(m_hDC, hPalette, bForceBackground);
    }
    // Call it after SelectPalette, which by itself does not map the palette's colours to the
    // device.
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }

    // This setter and the inline ones below answer the former value. The object does not remember
    // it, so a caller who wants the old state back must keep it.
    COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }
    int SetROP2(int nDrawMode) { return ::SetROP2(m_hDC, nDrawMode); }
    int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
    int SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }
    POINT SetViewportOrg(int x, int y);
    POINT SetWindowOrg(int x, int y);
    POINT GetViewportOrg() const;
    void LPtoDP(LPPOINT lpPoints, int nCount = 1) const { ::LPtoDP(m_hDC, lpPoints, nCount); }
    // A RECT's four fields lie in memory as two points, (left, top) and (right, bottom), hence the
    // count of 2. In a mapping mode whose y axis points up, the order of top and bottom can be
    // reversed afterwards.
    void LPtoDP(LPRECT lpRect) const { ::LPtoDP(m_hDC, reinterpret_cast<LPPOINT>(lpRect), 2); }
    void DPtoLP(LPPOINT lpPoints, int nCount = 1) const { ::DPtoLP(m_hDC, lpPoints, nCount); }
    // The answer is a region kind and not a BOOL: an empty clip area gives NULLREGION, which is
    // not zero, while ERROR is zero.
    int GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }
    // Can only shrink the clip area. To widen it again, bracket the call with SaveDC and
    // RestoreDC.
    int IntersectClipRect(int x1, int y1, int x2, int y2)
    {
        return ::IntersectClipRect(m_hDC, x1, y1, x2, y2);
    }

    POINT MoveTo(int x, int y);
    POINT MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    // Starts at the current position, stops short of the end point itself, and makes that point
    // the new current position.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
    BOOL Polyline(const POINT* lpPoints, int nCount) { return ::Polyline(m_hDC, lpPoints, nCount); }
    // Outlines with the selected pen and fills with the selected brush. The right and bottom edges
    // are excluded: x1 = 0 and x2 = 10 cover columns 0 to 9.
    BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
    BOOL Rectangle(LPCRECT lpRect)
    {
        return Rectangle(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    // A null pBrush is passed on as a null handle rather than dereferenced. The Win32 result is
    // dropped, so a caller does not learn of a failure.
    void FillRect(LPCRECT lpRect, CBrush* pBrush)
    {
        ::FillRect(m_hDC, lpRect, pBrush ? static_cast<HBRUSH>(pBrush->m_hObject) : nullptr);
    }
    void FrameRect(LPCRECT lpRect, CBrush* pBrush)
    {
        ::FrameRect(m_hDC, lpRect, pBrush ? static_cast<HBRUSH>(pBrush->m_hObject) : nullptr);
    }
    // A second call with the same rectangle restores the pixels.
    void InvertRect(LPCRECT lpRect) { ::InvertRect(m_hDC, lpRect); }
    // As the library does it: through the background colour, which stays changed afterwards.
    void FillSolidRect(LPCRECT lpRect, COLORREF clr);
    // Takes a width and height, unlike Rectangle's second corner: (10, 10, 20, 5) reaches to x =
    // 30 and y = 15.
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight);
    // The rectangle is writable because BF_ADJUST shrinks it to the area inside the edge.
    BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
    // Drawn by XOR, so the same call again erases it.
    void DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
    BOOL DrawState(POINT pt, SIZE size, HICON hIcon, UINT nFlags, HBRUSH hBrush = nullptr);
    BOOL DrawState(POINT pt, SIZE size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush = nullptr);
    BOOL DrawState(POINT pt, SIZE size, LPCWSTR lpszText, UINT nFlags, BOOL bPrefixText = TRUE,
                   int nTextLen = 0, HBRUSH hBrush = nullptr);

    // pSrcDC may be null for raster operations that use no source, such as BLACKNESS.
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
    {
        return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
    }
    BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                    int nSrcHeight, DWORD dwRop)
    {
        return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc,
                            nSrcWidth, nSrcHeight, dwRop);
    }
    BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop)
    {
        return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop);
    }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }

    BOOL TextOut(int x, int y, LPCWSTR lpszString, int nCount)
    {
        return ::TextOutW(m_hDC, x, y, lpszString, nCount);
    }
    // Any string class with GetString() and GetLength(), as the library's CString.
    template <class S>
    auto TextOut(int x, int y, const S& str) -> decltype(str.GetString(), BOOL())
    {
        // The decltype in the signature yields BOOL through the comma operator and removes this
        // overload for types without GetString(). GetLength() is not tested there, so a class
        // lacking it fails to compile here.
        return TextOut(x, y, str.GetString(), str.GetLength());
    }
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCWSTR lpszString, UINT nCount,
                    const INT* lpDxWidths)
    {
        return ::ExtTextOutW(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
    }
    // nCount of -1 means the string ends at its NUL. With DT_CALCRECT nothing is drawn and lpRect
    // is resized to fit the text.
    int DrawText(LPCWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat)
    {
        return ::DrawTextW(m_hDC, lpszString, nCount, lpRect, nFormat);
    }
    template <class S>
    auto DrawText(const S& str, LPRECT lpRect, UINT nFormat) -> decltype(str.GetString(), int())
    {
        return DrawText(str.GetString(), str.GetLength(), lpRect, nFormat);
    }
    // The string is writable because DT_MODIFYSTRING stores the shortened text back into it, so a
    // literal must not be passed with that flag.
    int DrawTextEx(LPWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat, LPDRAWTEXTPARAMS lpDTParams)
    {
        return ::DrawTextExW(m_hDC, lpszString, nCount, lpRect, nFormat, lpDTParams);
    }
    SIZE GetTextExtent(LPCWSTR lpszString, int nCount) const;
    template <class S>
    auto GetTextExtent(const S& str) const -> decltype(str.GetString(), SIZE())
    {
        return GetTextExtent(str.GetString(), str.GetLength());
    }
    BOOL GetTextMetrics(LPTEXTMETRICW lpMetrics) const { return ::GetTextMetricsW(m_hDC, lpMetrics); }
};

// BeginPaint's context for the window, EndPaint in the destructor.
class CPaintDC : public CDC
{
public:
    // Meant for handling WM_PAINT: BeginPaint validates the update region, and without that the
    // message would keep coming.
    explicit CPaintDC(HWND hWnd);
    // pWnd is dereferenced without a test, so it must not be null, unlike in CClientDC.
    template <class W>
    explicit CPaintDC(W* pWnd) : CPaintDC(pWnd->GetSafeHwnd())
    {
    }
    ~CPaintDC() override;
    HWND m_hWnd = nullptr;
    // Filled by BeginPaint, with the area to repaint in rcPaint. EndPaint needs the same data, so
    // it lives as long as the object.
    PAINTSTRUCT m_ps{};
};

// GetDC's context for the window's client area, ReleaseDC in the destructor.
class CClientDC : public CDC
{
public:
    explicit CClientDC(HWND hWnd);
    // A null pWnd becomes a null window, for which GetDC gives the context of the whole screen.
    template <class W>
    explicit CClientDC(W* pWnd) : CClientDC(pWnd ? pWnd->GetSafeHwnd() : nullptr)
    {
    }
    ~CClientDC() override;
    // Kept because ReleaseDC wants the window as well as the context.
    HWND m_hWnd = nullptr;
};

// A menu; the destructor destroys a menu still attached.
class CMenu
{
public:
    CMenu() = default;
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    BOOL Attach(HMENU hMenu);
    // Needed when a window or parent menu takes the handle over: they destroy it themselves, and
    // the destructor here must not do so again.
    HMENU Detach();
    // The object attached to a menu handle (Attach and the creators make the pairing; Detach and
    // DestroyMenu end it), null when none; FromHandle answers it before a temporary object.
    static CMenu* FromHandlePermanent(HMENU hMenu);
    static CMenu* FromHandle(HMENU hMenu);
    static void DeleteTempMap();

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    // From the resource module (AfxGetResourceHandle).
    BOOL LoadMenu(LPCWSTR lpszResourceName)
    {
        return Attach(::LoadMenuW(AfxGetResourceHandle(), lpszResourceName));
    }
    BOOL LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCEW(nIDResource)); }
    BOOL DestroyMenu();

    // With MF_POPUP, nIDNewItem carries a submenu's handle, which then belongs to this menu; a
    // CMenu that held it should Detach it. The defaults allow AppendMenu(MF_SEPARATOR).
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr)
    {
        return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
    }
    // nPosition is a command identifier unless nFlags has MF_BYPOSITION, when it is a zero-based
    // index.
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr)
    {
        return ::InsertMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
    }
    BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr)
    {
        return ::ModifyMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
    }
    // Takes a submenu out but leaves it alive, whereas DeleteMenu destroys it along with the item.
    BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
    BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
    {
        // Win32 answers -1 for an item that does not exist. After the cast that is 0xFFFFFFFF, so
        // compare with static_cast<UINT>(-1) and do not test for a negative value.
        return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
    }
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck)
    {
        return ::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck);
    }
    // Checks nIDItem and clears the rest of the range from nIDFirst to nIDLast.
    BOOL CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags)
    {
        return ::CheckMenuRadioItem(m_hMenu, nIDFirst, nIDLast, nIDItem, nFlags);
    }
    UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    // An item that opens a submenu has no command identifier and gives 0xFFFFFFFF.
    UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
    int GetMenuString(UINT nIDItem, LPWSTR lpString, int nMaxCount, UINT nFlags) const
    {
        return ::GetMenuStringW(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
    }
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE)
    {
        return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos);
    }
    CMenu* GetSubMenu(int nPos) const;

    // The window receives the owner-drawn items' messages for this menu (CWnd::OnMeasureItem).
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, HWND hWnd, LPCRECT lpRect = nullptr);
    // An HWND is itself a pointer and would fit W* too, but the plain overload wins that tie. This
    // is also why the call inside goes there and does not recurse.
    template <class W>
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, W* pWnd, LPCRECT lpRect = nullptr)
    {
        return TrackPopupMenu(nFlags, x, y, pWnd ? pWnd->GetSafeHwnd() : nullptr, lpRect);
    }

    // Owner-drawn items: the class library's hooks for a menu object that draws its own items.
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    // Does nothing unless a derived class overrides it, so owner-drawn items need an object of
    // such a class or a window that draws them.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
};
