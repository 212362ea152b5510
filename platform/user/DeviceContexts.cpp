// Device contexts: the screen's, windows', memory contexts and their state (selected objects,
// colours, modes, origins, clipping, the current position).
#include <algorithm>
#include <climits>
#include <utility>

#include "user/Gdi.h"
#include "user/RendererHooks.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Half the int range leaves room for arithmetic on the edges: the width, 1073741823 -
// (-1073741824), is 2147483647 and still fits an int.
constexpr RECT kUnclipped{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};

// One surface serves the screen and display contexts alike, so what one draws the others see. It
// takes its size from the screen metrics at the first call and keeps it.
std::shared_ptr<Surface> ScreenSurface()
{
    static auto* surface = new std::shared_ptr<Surface>(
        std::make_shared<Surface>(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 32));
    return *surface;
}

// Moves a slot of the state to another object, keeping the selection counts.
void Reselect(HGDIOBJ& slot, HGDIOBJ value)
{
    // The old object's count drops before the new one's rises, so selecting the same object again
    // leaves its count unchanged. A null handle, or one that no longer resolves, is stored without
    // counting.
    std::lock_guard guard(GdiLock());
    if (slot)
    {
        if (const auto old = FindGdiObject(slot))
        {
            --old->selections;
        }
    }
    slot = value;
    if (value)
    {
        if (const auto now = FindGdiObject(value))
        {
            ++now->selections;
        }
    }
}

// Covers the five counted handles and nothing else of the state. Passing a default DcState is how
// the callers below let go of the selections a state holds.
void SelectAll(DcState& state, const DcState& from)
{
    Reselect(state.pen, from.pen);
    Reselect(state.brush, from.brush);
    Reselect(state.font, from.font);
    Reselect(state.palette, from.palette);
    Reselect(state.bitmap, from.bitmap);
}

// Builds a context with the stock objects selected and no clipping, and registers it as a GDI
// object. A memory context ignores the target argument and draws on the default bitmap until
// another is selected.
HDC NewDc(DcKind kind, std::shared_ptr<Surface> target, HWND window = nullptr, bool fromGetDc = false)
{
    auto dc = std::make_shared<DcObject>(kind);
    dc->window = window;
    dc->fromGetDc = fromGetDc;
    dc->target = std::move(target);
    dc->state.clip = kUnclipped;
    // The defaults go in through SelectAll rather than by assignment, so that they are counted;
    // FreeDc takes the same counts off again.
    DcState defaults;
    defaults.pen = GetStockObject(BLACK_PEN);
    defaults.brush = GetStockObject(WHITE_BRUSH);
    defaults.font = GetStockObject(SYSTEM_FONT);
    defaults.palette = GetStockObject(DEFAULT_PALETTE);
    if (kind == DcKind::Memory)
    {
        defaults.bitmap = DefaultBitmapHandle();
        dc->target = FindBitmap(static_cast<HBITMAP>(defaults.bitmap))->surface;
    }
    SelectAll(dc->state, defaults);
    return static_cast<HDC>(InsertGdiObject(std::move(dc)));
}

// Each saved state holds counts of its own, so the saved levels are released as well as the
// current state. This has to happen before the handle is removed.
void FreeDc(HDC hdc, DcObject& dc)
{
    SelectAll(dc.state, DcState{});
    for (DcState& saved : dc.saved)
    {
        SelectAll(saved, DcState{});
    }
    if (const auto bitmap = FindGdi<BitmapGdiObject>(dc.state.bitmap))
    {
        bitmap->selectedInto = nullptr;
    }
    // Freeing a window's context is the moment the renderer is notified; memory, screen and
    // display contexts have no window to report.
    if (dc.kind == DcKind::Window && dc.window)
    {
        NotifyRenderer(dc.window, kRendererPainted);
    }
    RemoveGdiObject(hdc);
}

// Runs f on the context, or returns the failure value with the last error set by FindDc. The
// shared pointer keeps the object alive until f returns, even if the handle is removed meanwhile.
// T follows the type of `failed`, which is why callers spell out types such as int{RGN_ERROR}.
template <class T, class F>
T WithDc(HDC hdc, T failed, F f)
{
    const auto dc = FindDc(hdc);
    return dc ? f(*dc) : failed;
}

}  // namespace

// Sets the last error on a bad handle, so callers can return their failure value directly.
// ReleaseDC uses FindGdi instead and leaves the last error alone.
std::shared_ptr<DcObject> FindDc(HDC hdc)
{
    auto dc = FindGdi<DcObject>(hdc);
    if (!dc)
    {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return dc;
}

// The clip is in device coordinates of the window's surface and replaces the unlimited one that
// NewDc set.
HDC MakeWindowDc(HWND window, const RECT& clip, bool fromGetDc)
{
    const HDC hdc = NewDc(DcKind::Window, WindowSurface(window), window, fromGetDc);
    FindDc(hdc)->state.clip = clip;
    return hdc;
}

// The clip may reach far beyond the surface, as kUnclipped does, so it is cut to the surface here.
// A context without a target has an empty visible area.
RECT VisibleDeviceRect(const DcObject& dc)
{
    RECT bounds{0, 0, dc.target ? dc.target->width : 0, dc.target ? dc.target->height : 0};
    RECT visible{};
    IntersectRect(&visible, &bounds, &dc.state.clip);
    return visible;
}

// A plain shift with no scaling. With window origin x 4 and viewport origin x 20, logical 10
// becomes 10 - 4 + 20 = 26.
POINT ToDevice(const DcObject& dc, POINT logical)
{
    return POINT{logical.x - dc.state.windowOrigin.x + dc.state.viewportOrigin.x,
                 logical.y - dc.state.windowOrigin.y + dc.state.viewportOrigin.y};
}

}  // namespace winplatform

using namespace winplatform;

HDC WINAPI GetDC(HWND hWnd)
{
    // A null window means the whole screen; the context is still marked as coming from GetDC, so
    // ReleaseDC accepts it.
    if (!hWnd)
    {
        return NewDc(DcKind::Screen, ScreenSurface(), nullptr, true);
    }
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Clipping to the client rectangle keeps drawing off the rest of the window's surface.
    RECT client{};
    GetClientRect(hWnd, &client);
    return MakeWindowDc(hWnd, client, true);
}

// The window argument is not used. A context made by CreateDCW or CreateCompatibleDC is refused
// with 0 and stays alive; those go to DeleteDC.
int WINAPI ReleaseDC(HWND, HDC hDC)
{
    const auto dc = FindGdi<DcObject>(hDC);
    if (!dc || !dc->fromGetDc)
    {
        return 0;
    }
    FreeDc(hDC, *dc);
    return 1;
}

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR, LPCWSTR, const void*)
{
    // The display is the one device known here, in either letter case; the other arguments are
    // ignored.
    if (!pwszDriver || _wcsicmp(pwszDriver, u"DISPLAY") != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewDc(DcKind::Display, ScreenSurface());
}

HDC WINAPI CreateCompatibleDC(HDC hdc)
{
    // The given context is checked for validity but nothing is taken from it. Null is allowed and
    // gives the same kind of memory context.
    if (hdc && !FindDc(hdc))
    {
        return nullptr;
    }
    return NewDc(DcKind::Memory, nullptr);
}

// Unlike ReleaseDC, this does not ask where the context came from.
BOOL WINAPI DeleteDC(HDC hdc)
{
    const auto dc = FindDc(hdc);
    if (!dc)
    {
        return FALSE;
    }
    FreeDc(hdc, *dc);
    return TRUE;
}

int WINAPI SaveDC(HDC hdc)
{
    return WithDc(hdc, 0,
                  [](DcObject& dc)
                  {
                      DcState copy = dc.state;
                      // The struct copy duplicated the handles without counting them. They are
                      // cleared first so that SelectAll adds a count for the saved copy; otherwise
                      // Reselect would first take one off the objects still selected in the live
                      // state.
                      copy.pen = copy.brush = copy.font = copy.palette = copy.bitmap = nullptr;
                      SelectAll(copy, dc.state);
                      dc.saved.push_back(copy);
                      // Levels start at 1, so the new depth is also the number that RestoreDC
                      // takes to come back here.
                      return static_cast<int>(dc.saved.size());
                  });
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC)
{
    return WithDc(hdc, FALSE,
                  [nSavedDC](DcObject& dc)
                  {
                      const int count = static_cast<int>(dc.saved.size());
                      // A negative number counts back from the newest save. With three levels
                      // saved, -1 gives 3 and -3 gives 1, while -4 gives 0 and fails the check
                      // below, as do 0 and 4.
                      const int level = nSavedDC < 0 ? count + 1 + nSavedDC : nSavedDC;
                      if (level < 1 || level > count)
                      {
                          return FALSE;
                      }
                      const HGDIOBJ bitmapBefore = dc.state.bitmap;
                      DcState restored = dc.saved[static_cast<size_t>(level - 1)];
                      // The counts move here, one handle at a time. The whole-struct assignment
                      // below then brings colours, modes, origins, clip and position without
                      // touching a count, which is correct because the handles are already the
                      // same.
                      SelectAll(dc.state, restored);
                      HGDIOBJ pen = dc.state.pen, brush = dc.state.brush, font = dc.state.font,
                              palette = dc.state.palette, bitmap = dc.state.bitmap;
                      dc.state = restored;
                      dc.state.pen = pen;
                      dc.state.brush = brush;
                      dc.state.font = font;
                      dc.state.palette = palette;
                      dc.state.bitmap = bitmap;
                      // The restored level and the ones saved after it are used up. Each gives
                      // back its own counts before the resize drops it: restoring level 1 of 3
                      // leaves no saved level.
                      for (auto it = dc.saved.begin() + (level - 1); it != dc.saved.end(); ++it)
                      {
                          SelectAll(*it, DcState{});
                      }
                      dc.saved.resize(static_cast<size_t>(level - 1));
                      // A memory context draws on its bitmap's surface, so the target has to
                      // follow when the restore changes the bitmap.
                      if (dc.kind == DcKind::Memory && bitmapBefore != dc.state.bitmap)
                      {
                          dc.target = FindBitmap(static_cast<HBITMAP>(dc.state.bitmap))->surface;
                      }
                      return TRUE;
                  });
}

// Bitmaps go to memory contexts and also change the drawing target; pens, brushes, fonts and
// palettes just fill their slot. The previous handle is returned so the caller can put it back. On
// failure the state is left as it was.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
{
    const auto dc = FindDc(hdc);
    const auto object = FindGdiObject(h);
    // A handle the GDI table does not know may still be a bitmap that FindBitmap can resolve, so
    // failure is decided only after both lookups.
    std::shared_ptr<BitmapGdiObject> bitmap =
        object ? std::dynamic_pointer_cast<BitmapGdiObject>(object) : FindBitmap(static_cast<HBITMAP>(h));
    if (!dc || (!object && !bitmap))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& state = dc->state;
    HGDIOBJ* slot = nullptr;
    if (bitmap)
    {
        // The test and the claim on the bitmap share one lock, so two threads cannot select it
        // into two contexts at once.
        std::lock_guard guard(GdiLock());
        // A bitmap goes into one memory context at a time.
        if (dc->kind != DcKind::Memory || (bitmap->selectedInto && bitmap->selectedInto != hdc))
        {
            return nullptr;
        }
        // The old bitmap is let go before the new one is claimed. When both are the same, the
        // claim is cleared here and set again below.
        if (const auto previous = FindGdi<BitmapGdiObject>(state.bitmap))
        {
            previous->selectedInto = nullptr;
        }
        // Stock bitmaps are left unclaimed, so several memory contexts can hold the same one.
        if (!bitmap->stock)
        {
            bitmap->selectedInto = hdc;
        }
        dc->target = bitmap->surface;
        slot = &state.bitmap;
    }
    else
    {
        switch (object->type)
        {
            case OBJ_PEN:
                slot = &state.pen;
                break;
            case OBJ_BRUSH:
                slot = &state.brush;
                break;
            case OBJ_FONT:
                slot = &state.font;
                break;
            case OBJ_PAL:
                slot = &state.palette;
                break;
            // Other object types have no slot here and are refused before anything changes.
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
        }
    }
    // Read before Reselect overwrites the slot. Reselect takes the lock itself and moves the
    // counts.
    const HGDIOBJ previous = *slot;
    Reselect(*slot, h);
    return previous;
}

// An unknown type gives null without setting the last error, whereas a bad context sets it in
// FindDc.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type)
{
    return WithDc(hdc, HGDIOBJ{},
                  [type](DcObject& dc) -> HGDIOBJ
                  {
                      switch (type)
                      {
                          case OBJ_PEN:
                              return dc.state.pen;
                          case OBJ_BRUSH:
                              return dc.state.brush;
                          case OBJ_FONT:
                              return dc.state.font;
                          case OBJ_PAL:
                              return dc.state.palette;
                          case OBJ_BITMAP:
                              return dc.state.bitmap;
                          default:
                              return nullptr;
                      }
                  });
}

// Setters answer the previous value (0 or CLR_INVALID for a bad context).
#define ZT_DC_SETTER(Type, Name, Field, Failed)                                                \
    Type WINAPI Set##Name(HDC hdc, Type value)                                                 \
    {                                                                                          \
        return WithDc(hdc, static_cast<Type>(Failed),                                          \
                      [value](DcObject& dc) { return std::exchange(dc.state.Field, value); }); \
    }

// These store the value without checking it. For SetTextAlign the failure value is 0xFFFFFFFF,
// because 0 is a valid alignment.
ZT_DC_SETTER(COLORREF, BkColor, bkColor, CLR_INVALID)
ZT_DC_SETTER(COLORREF, TextColor, textColor, CLR_INVALID)
ZT_DC_SETTER(COLORREF, DCBrushColor, dcBrushColor, CLR_INVALID)
ZT_DC_SETTER(COLORREF, DCPenColor, dcPenColor, CLR_INVALID)
ZT_DC_SETTER(int, ROP2, rop2, 0)
ZT_DC_SETTER(int, StretchBltMode, stretchMode, 0)
ZT_DC_SETTER(UINT, TextAlign, textAlign, 0xFFFFFFFF)
#undef ZT_DC_SETTER

int WINAPI SetBkMode(HDC hdc, int mode)
{
    // Checked before the context is looked up, so a bad mode leaves the context unchanged and
    // reports a bad parameter even when the handle is bad too.
    if (mode != TRANSPARENT && mode != OPAQUE)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithDc(hdc, 0, [mode](DcObject& dc) { return std::exchange(dc.state.bkMode, mode); });
}

int WINAPI SetMapMode(HDC hdc, int iMode)
{
    return WithDc(hdc, 0, [iMode](DcObject& dc) { return std::exchange(dc.state.mapMode, iMode); });
}

int WINAPI GetBkMode(HDC hdc)
{
    return WithDc(hdc, 0, [](DcObject& dc) { return dc.state.bkMode; });
}

COLORREF WINAPI GetBkColor(HDC hdc)
{
    return WithDc(hdc, COLORREF{CLR_INVALID}, [](DcObject& dc) { return dc.state.bkColor; });
}

COLORREF WINAPI GetTextColor(HDC hdc)
{
    return WithDc(hdc, COLORREF{CLR_INVALID}, [](DcObject& dc) { return dc.state.textColor; });
}

UINT WINAPI GetTextAlign(HDC hdc)
{
    return WithDc(hdc, UINT{0xFFFFFFFF}, [](DcObject& dc) { return dc.state.textAlign; });
}

int WINAPI GetMapMode(HDC hdc)
{
    return WithDc(hdc, 0, [](DcObject& dc) { return dc.state.mapMode; });
}

namespace
{

// The pointer to member picks which point of the state is exchanged, so the viewport and window
// origins share one body. `previous` may be null.
BOOL SetOrigin(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT previous)
{
    return WithDc(hdc, FALSE,
                  [&](DcObject& dc)
                  {
                      if (previous)
                      {
                          *previous = dc.state.*field;
                      }
                      dc.state.*field = POINT{x, y};
                      return TRUE;
                  });
}

// Also serves GetCurrentPositionEx, since the position is a POINT in the state like the origins. A
// null `out` fails without setting the last error.
BOOL GetOrigin(HDC hdc, POINT DcState::*field, LPPOINT out)
{
    return WithDc(hdc, FALSE,
                  [&](DcObject& dc)
                  {
                      if (!out)
                      {
                          return FALSE;
                      }
                      *out = dc.state.*field;
                      return TRUE;
                  });
}

}  // namespace

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    return SetOrigin(hdc, &DcState::viewportOrigin, x, y, lppt);
}

BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    return SetOrigin(hdc, &DcState::windowOrigin, x, y, lppt);
}

BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppt)
{
    return GetOrigin(hdc, &DcState::viewportOrigin, lppt);
}

BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppt)
{
    return GetOrigin(hdc, &DcState::windowOrigin, lppt);
}

BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c)
{
    return WithDc(hdc, FALSE,
                  [&](DcObject& dc)
                  {
                      // A null array or a count of zero or less converts nothing and still
                      // succeeds, provided the context is valid.
                      for (int i = 0; lppt && i < c; ++i)
                      {
                          lppt[i] = ToDevice(dc, lppt[i]);
                      }
                      return TRUE;
                  });
}

BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c)
{
    return WithDc(hdc, FALSE,
                  [&](DcObject& dc)
                  {
                      for (int i = 0; lppt && i < c; ++i)
                      {
                          // The inverse of ToDevice: with window origin x 4 and viewport origin x
                          // 20, device 26 becomes 26 + 4 - 20 = 10.
                          lppt[i].x += dc.state.windowOrigin.x - dc.state.viewportOrigin.x;
                          lppt[i].y += dc.state.windowOrigin.y - dc.state.viewportOrigin.y;
                      }
                      return TRUE;
                  });
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect)
{
    return WithDc(hdc, int{RGN_ERROR},
                  [&](DcObject& dc)
                  {
                      if (!lprect)
                      {
                          return int{RGN_ERROR};
                      }
                      RECT visible = VisibleDeviceRect(dc);
                      // The caller expects logical coordinates. Logical (0, 0) maps to the total
                      // shift, so subtracting it converts back: with the viewport origin at x 20,
                      // a visible span of 0 to 100 is reported as -20 to 80.
                      const POINT offset = ToDevice(dc, POINT{0, 0});
                      OffsetRect(&visible, -offset.x, -offset.y);
                      *lprect = visible;
                      return IsRectEmpty(&visible) ? NULLREGION : SIMPLEREGION;
                  });
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    return WithDc(hdc, int{RGN_ERROR},
                  [&](DcObject& dc)
                  {
                      // The corners come in logical units while the stored clip is in device
                      // units, so later origin changes do not move the clip.
                      const POINT a = ToDevice(dc, POINT{left, top});
                      const POINT b = ToDevice(dc, POINT{right, bottom});
                      const RECT asked{a.x, a.y, b.x, b.y};
                      RECT clip{};
                      // Intersecting can shrink the clip but not widen it; a caller who needs the
                      // old one back brackets the call with SaveDC and RestoreDC.
                      IntersectRect(&clip, &dc.state.clip, &asked);
                      dc.state.clip = clip;
                      // The answer describes what is visible, not the clip itself: a clip lying
                      // wholly off the surface gives NULLREGION.
                      RECT visible = VisibleDeviceRect(dc);
                      return IsRectEmpty(&visible) ? NULLREGION : SIMPLEREGION;
                  });
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    return WithDc(hdc, FALSE,
                  [&](DcObject& dc)
                  {
                      if (lppt)
                      {
                          *lppt = dc.state.position;
                      }
                      // Kept in logical units, so a later change of origin shifts where the
                      // position falls on the device.
                      dc.state.position = POINT{x, y};
                      return TRUE;
                  });
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt)
{
    return GetOrigin(hdc, &DcState::position, lppt);
}

// The background flag is ignored; the palette goes through the same slot and counting as other
// objects.
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL)
{
    return static_cast<HPALETTE>(SelectObject(hdc, hPal));
}

UINT WINAPI RealizePalette(HDC hdc)
{
    // No system palette is remapped, so a valid context reports 0 changed entries.
    return FindDc(hdc) ? 0 : GDI_ERROR;
}
