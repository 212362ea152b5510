/*
 * Gives callers the constants, structures and thin helper functions with which they drive the
 * common controls. Apart from the image lists, which are called directly by handle, a control is a
 * window: requests go to it through SendMessageW with numbers, handles and structure pointers
 * packed into wParam and lParam, and events come back to its parent as WM_NOTIFY. The helpers keep
 * no state and do no checking; they only cast the arguments and the answer, so the result is
 * whatever the control returns. Item structures carry a mask that tells which of their fields
 * count.
 */
#pragma once
// Common controls (platform/user): the progress bar, image lists, the tree view and the list view.
#include "windows.h"

#define CCM_FIRST 0x2000
#define CCM_SETBKCOLOR (CCM_FIRST + 1)
// A colour made of red, green and blue leaves the top byte of a COLORREF zero, so these two
// values, with 0xFF there, cannot be mistaken for a real colour.
#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

// The progress bar: a range (16-bit through PBM_SETRANGE, 32-bit through PBM_SETRANGE32; 0..100 at
// first), a position kept inside it, a step (10 at first) that wraps to the start past the end.
#define PROGRESS_CLASSW u"msctls_progress32"
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBS_MARQUEE 0x08
// Messages from WM_USER up are private to a window class, so these numbers mean a progress bar
// request only when sent to a progress bar.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETMARQUEE (WM_USER + 10)
#define PBM_GETSTEP (WM_USER + 13)
#define PBM_GETBKCOLOR (WM_USER + 14)
#define PBM_GETBARCOLOR (WM_USER + 15)
#define PBM_SETSTATE (WM_USER + 16)
#define PBM_GETSTATE (WM_USER + 17)
// The background colour is set through the message shared by the common controls, 0x2001, and so
// lies outside the WM_USER run used by its neighbours.
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
#define PBST_NORMAL 0x0001
#define PBST_ERROR 0x0002
#define PBST_PAUSED 0x0003

// Receives both ends of the range from PBM_GETRANGE at full 32-bit width; the message's own result
// can carry only one end.
typedef struct
{
    int iLow;
    int iHigh;
} PBRANGE, *PPBRANGE;

// The caller sets dwSize to the size of this structure before the call, and dwICC to a combination
// of ICC_ bits.
typedef struct tagINITCOMMONCONTROLSEX
{
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_PROGRESS_CLASS 0x00000020
// Already includes the progress bar's bit: 0xFF & 0x20 is 0x20.
#define ICC_WIN95_CLASSES 0x000000FF
// The classes are always there; these only check their argument.
void WINAPI InitCommonControls();
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

// Notifications of the common controls come as WM_NOTIFY with these codes in NMHDR::code.
#define NM_FIRST (0U - 0U)
// Codes count down from zero in unsigned arithmetic, so NM_CLICK is 0xFFFFFFFE. Compare them with
// the unsigned NMHDR::code and do not store them in a narrower type.
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)

// Image lists: images of one size in one list, each with a mask (ILC_MASK) of the pixels that let
// the background through. Handles that are no image list fail (FALSE, -1 or null).
struct _IMAGELIST;
// The structure is only declared, so callers can hold and pass the pointer but not look inside;
// its own type also keeps it from being mixed up with other handles.
typedef struct _IMAGELIST* HIMAGELIST;
#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
// The depth flags are the number of bits per pixel, not independent bits: ILC_COLOR24 (0x18)
// equals ILC_COLOR16 | ILC_COLOR8. Mask the flags with 0xFE and compare the whole value instead of
// testing one bit.
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020
#define ILD_BLEND25 0x00000002
#define ILD_BLEND50 0x00000004
#define ILD_FOCUS ILD_BLEND25
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50
// Four bits for an overlay number, placed where INDEXTOOVERLAYMASK puts it: overlay 2 becomes
// 0x0200.
#define ILD_OVERLAYMASK 0x00000F00
// cx and cy fix the size of every image in the list. The list belongs to the caller, who ends it
// with ImageList_Destroy.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount);
BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
// Each image of the bitmap (its width / cx images) is added; the answer is the first new index.
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// The mask comes from the pixels of colour crMask, which turn black in the image (lists with ILC_MASK).
int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
// i == -1 adds the icon at the end; the answer is its index.
int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
// i == -1 removes every image.
BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
// Goes through the same -1 that ImageList_Remove takes for the whole list, so a failed search
// answering -1 must not be passed on to ImageList_Remove as an index.
#define ImageList_RemoveAll(himl) ImageList_Remove(himl, -1)
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl);
// ILD_NORMAL fills the masked pixels with the list's background colour (left alone with CLR_NONE),
// ILD_TRANSPARENT leaves them alone, ILD_MASK draws the mask (black where the image shows).
// 32-bit images with alpha are blended over what is there.
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                             COLORREF rgbFg, UINT fStyle);

// The tree view: items under TVI_ROOT or a parent, expanded and collapsed, one caret (selected) item.
// Item handles of another tree, or of items deleted, are refused (0, FALSE or null).
#define WC_TREEVIEWW u"SysTreeView32"
struct _TREEITEM;
// An opaque handle that stands for one item. It does not depend on the item's position, unlike the
// indexes of the list view and the tab control.
typedef struct _TREEITEM* HTREEITEM;
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_CHECKBOXES 0x0100
#define TVS_TRACKSELECT 0x0200
#define TVS_SINGLEEXPAND 0x0400
#define TVS_FULLROWSELECT 0x1000
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIF_INTEGRAL 0x0080
#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_OVERLAYMASK 0x0F00
#define TVIS_STATEIMAGEMASK 0xF000
#define TVIS_USERMASK 0xF000
// Moves an image number into bits 12 to 15, the ones TVIS_STATEIMAGEMASK covers: 2 becomes 0x2000.
// Numbers above 15 spill out of the mask, and 0 means no state image.
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)
#define INDEXTOOVERLAYMASK(i) ((i) << 8)
// These are markers, not addresses of items. The negative number is widened with its sign, giving
// ...FFFF0000 for the root and ...FFFF0001 to ...FFFF0003 for the three places of insertion.
// TVI_ROOT serves as a parent, the others as hInsertAfter, so none may be dereferenced.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)
// One set of codes serves two messages. TVM_GETNEXTITEM takes them as the relation to follow,
// TVM_SELECTITEM as the role to give an item, for which TVGN_CARET, TVGN_DROPHILITE and
// TVGN_FIRSTVISIBLE make sense.
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// The value 3 is also TVE_COLLAPSE | TVE_EXPAND, so the action must be compared as a whole.
// TVE_COLLAPSERESET is a real flag that is added to TVE_COLLAPSE, giving 0x8001.
#define TVE_TOGGLE 0x0003
#define TVE_COLLAPSERESET 0x8000
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002
#define TVSIL_NORMAL 0
#define TVSIL_STATE 2
#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
// The union is 0x0046, which leaves out the indent, the button and the space to the right. A hit
// on the expand button (0x0010) is therefore not a hit on the item by this test.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200
#define TVHT_TORIGHT 0x0400
#define TVHT_TOLEFT 0x0800
// The bases lie 0x100 apart, 0x1000 for the list view, 0x1100 here, 0x1200 for the header and
// 0x1300 for tabs, so offsets below 256 cannot collide between controls.
#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_GETITEMSTATE (TV_FIRST + 39)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW
// Each control counts its codes down from its own start, here 400 below zero. TVN_SELCHANGEDW is
// 451 below zero, or 0xFFFFFE3D as an unsigned value.
#define TVN_FIRST (0U - 400U)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW

// Used both to set and to query an item. Only fields named by a TVIF_ bit in mask take part, and
// stateMask further limits which bits of state do. When text is queried, pszText must point to the
// caller's buffer and cchTextMax give its length in characters.
typedef struct tagTVITEMW
{
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
} TVITEMW, *LPTVITEMW, TVITEM, *LPTVITEM;

// Starts with the fields of TVITEMW in the same order and adds its own at the end. That order must
// stay, since the union in TVINSERTSTRUCTW lays one over the other.
typedef struct tagTVITEMEXW
{
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
    int iIntegral;
    UINT uStateEx;
    HWND hwnd;
    int iExpandedImage;
    int iReserved;
} TVITEMEXW, *LPTVITEMEXW;

typedef struct tagTVINSERTSTRUCTW
{
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    // Both names cover the same memory. A caller filling item leaves the extra fields of itemex
    // unset, which is harmless as long as mask does not name them.
    union
    {
        TVITEMEXW itemex;
        TVITEMW item;
    };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW, TVINSERTSTRUCT, *LPTVINSERTSTRUCT;

// hdr comes first so that the lParam of WM_NOTIFY can be read as an NMHDR, and cast to this type
// once the code shows a tree view event. The mask fields of itemOld and itemNew apply here as
// well.
typedef struct tagNMTREEVIEWW
{
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW, NMTREEVIEW, *LPNMTREEVIEW;

// The caller fills pt, in client coordinates of the tree; the control writes flags and hItem.
typedef struct tagTVHITTESTINFO
{
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;

#pragma pack(push, 1)
// Byte packing puts flags directly after the 16-bit key. With normal alignment two bytes would be
// inserted between them, and sender and receiver would disagree about where flags starts.
typedef struct tagTVKEYDOWN
{
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMTVKEYDOWN, *LPNMTVKEYDOWN;
#pragma pack(pop)

// The helpers as functions, so that a call whose answer is not needed compiles without a warning.
inline HTREEITEM TreeView_InsertItem(HWND hwnd, const TVINSERTSTRUCTW* lpis)
{
    // The structure travels as a bare integer, so the cast also drops its const. SendMessageW
    // returns only after the control has handled the message, so a structure on the caller's stack
    // lives long enough.
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(hwnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(lpis)));
}
inline BOOL TreeView_DeleteItem(HWND hwnd, HTREEITEM hitem)
{
    return static_cast<BOOL>(SendMessageW(hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(hitem)));
}
inline BOOL TreeView_DeleteAllItems(HWND hwnd)
{
    // Deleting the root marker stands for deleting every item, so there is no message of its own
    // for this.
    return TreeView_DeleteItem(hwnd, TVI_ROOT);
}
inline BOOL TreeView_Expand(HWND hwnd, HTREEITEM hitem, UINT code)
{
    return static_cast<BOOL>(SendMessageW(hwnd, TVM_EXPAND, code, reinterpret_cast<LPARAM>(hitem)));
}
inline HTREEITEM TreeView_GetNextItem(HWND hwnd, HTREEITEM hitem, UINT code)
{
    // The relation goes in wParam and the starting item in lParam. The four navigation helpers and
    // the two queries below differ only in the code they pass, and a null answer ends a walk over
    // siblings.
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(hwnd, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(hitem)));
}
inline HTREEITEM TreeView_GetChild(HWND hwnd, HTREEITEM hitem)
{
    return TreeView_GetNextItem(hwnd, hitem, TVGN_CHILD);
}
inline HTREEITEM TreeView_GetNextSibling(HWND hwnd, HTREEITEM hitem)
{
    return TreeView_GetNextItem(hwnd, hitem, TVGN_NEXT);
}
inline HTREEITEM TreeView_GetParent(HWND hwnd, HTREEITEM hitem)
{
    return TreeView_GetNextItem(hwnd, hitem, TVGN_PARENT);
}
inline HTREEITEM TreeView_GetRoot(HWND hwnd)
{
    // The first top-level item needs no starting point, hence the null item; the caret query below
    // does the same.
    return TreeView_GetNextItem(hwnd, nullptr, TVGN_ROOT);
}
inline HTREEITEM TreeView_GetSelection(HWND hwnd)
{
    return TreeView_GetNextItem(hwnd, nullptr, TVGN_CARET);
}
inline BOOL TreeView_Select(HWND hwnd, HTREEITEM hitem, UINT code)
{
    return static_cast<BOOL>(SendMessageW(hwnd, TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(hitem)));
}
inline BOOL TreeView_SelectItem(HWND hwnd, HTREEITEM hitem)
{
    // Moves the caret, the one selected item. TreeView_Select with another code would change the
    // drop highlight or the scroll position instead.
    return TreeView_Select(hwnd, hitem, TVGN_CARET);
}
inline BOOL TreeView_GetItem(HWND hwnd, TVITEMW* pitem)
{
    // hItem and mask must be filled before the call, because they tell the control which item is
    // meant and which fields to write back.
    return static_cast<BOOL>(SendMessageW(hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pitem)));
}
inline BOOL TreeView_SetItem(HWND hwnd, const TVITEMW* pitem)
{
    return static_cast<BOOL>(SendMessageW(hwnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pitem)));
}
inline UINT TreeView_GetCount(HWND hwnd)
{
    return static_cast<UINT>(SendMessageW(hwnd, TVM_GETCOUNT, 0, 0));
}
// Answers the list that was set before, which the caller needs if it is to destroy it. iImage is
// TVSIL_NORMAL or TVSIL_STATE, not the number of an image.
inline HIMAGELIST TreeView_SetImageList(HWND hwnd, HIMAGELIST himl, int iImage)
{
    return reinterpret_cast<HIMAGELIST>(
        SendMessageW(hwnd, TVM_SETIMAGELIST, static_cast<WPARAM>(iImage), reinterpret_cast<LPARAM>(himl)));
}
inline HIMAGELIST TreeView_GetImageList(HWND hwnd, int iImage)
{
    return reinterpret_cast<HIMAGELIST>(SendMessageW(hwnd, TVM_GETIMAGELIST, static_cast<WPARAM>(iImage), 0));
}
// Gives its result twice, as the returned handle and in lpht->hItem, while lpht->flags tells which
// part was hit.
inline HTREEITEM TreeView_HitTest(HWND hwnd, TVHITTESTINFO* lpht)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(hwnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(lpht)));
}

// The list view, in report mode: columns (with a header window unless LVS_NOCOLUMNHEADER), items
// with sub-item texts, images, states and data, selection and focus with their notifications, and
// label editing in an edit box of its own.
#define WC_LISTVIEWW u"SysListView32"
#define WC_HEADERW u"SysHeader32"
#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view is a two-bit number, not a set of flags: LVS_LIST (3) contains both other bits and
// LVS_ICON is 0. Test for report mode with (style & LVS_TYPEMASK) == LVS_REPORT.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
// Negative widths ask for a computed width, from the item texts or from the header text as well,
// and are passed in place of a width in pixels.
#define LVSCW_AUTOSIZE -1
#define LVSCW_AUTOSIZE_USEHEADER -2
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3
#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// Shares the value 0x0008 with LVHT_ONITEMSTATEICON, so LVHT_ONITEM (0x000E) matches a point above
// the list too. Look at iItem as well to tell the two apart.
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040
#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020
// An all-ones pointer that says the owner will supply the text on request. It must be recognised
// before pszText is used, as it points to no string.
#define LPSTR_TEXTCALLBACKW ((LPWSTR)-1L)
#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_EDITLABELW (LVM_FIRST + 118)
#define LVM_CANCELEDITLABEL (LVM_FIRST + 179)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
// Starts 100 below zero: LVN_ITEMCHANGED is 101 below, or 0xFFFFFF9B. The tree's codes start 400
// below and the tab control's 550 below, so one WM_NOTIFY handler can tell them apart by code.
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_BEGINLABELEDITW (LVN_FIRST - 75)
#define LVN_ENDLABELEDITW (LVN_FIRST - 76)
#define LVN_BEGINLABELEDIT LVN_BEGINLABELEDITW
#define LVN_ENDLABELEDIT LVN_ENDLABELEDITW

// Names its item by position, with iSubItem 0 for the item itself and higher numbers for the other
// columns. As in the tree's structure, mask selects the fields and stateMask the bits of state.
typedef struct tagLVITEMW
{
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
    int iGroupId;
    UINT cColumns;
    PUINT puColumns;
    int* piColFmt;
    int iGroup;
} LVITEMW, *LPLVITEMW, LVITEM, *LPLVITEM;

// mask takes LVCF_ bits here, whose values differ from the LVIF_ bits of an item: 0x0001 is the
// format in one and the text in the other.
typedef struct tagLVCOLUMNW
{
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
    int cxMin;
    int cxDefault;
    int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW, LVCOLUMN, *LPLVCOLUMN;

// For a state change, uChanged holds LVIF_STATE and the two states are compared to see what
// happened. With uOldState 0x0001 and uNewState 0x0003 a focused item has just become selected;
// looking at the new state alone would also react when only the focus moves.
typedef struct tagNMLISTVIEW
{
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

// Carries the item of a label edit. At LVN_ENDLABELEDITW a null pszText means the edit was
// cancelled, so check it before taking the new text.
typedef struct tagLVDISPINFOW
{
    NMHDR hdr;
    LVITEMW item;
} NMLVDISPINFOW, *LPNMLVDISPINFOW, NMLVDISPINFO;

typedef struct tagLVHITTESTINFO
{
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
    int iGroup;
} LVHITTESTINFO, *LPLVHITTESTINFO;

// flags decides which field is compared: psz for LVFI_STRING or LVFI_PARTIAL, lParam for
// LVFI_PARAM.
typedef struct tagLVFINDINFOW
{
    UINT flags;
    LPCWSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
} LVFINDINFOW, *LPLVFINDINFOW, LVFINDINFO;

#pragma pack(push, 1)
// Packed for the same reason as the tree's key notification: flags must follow the 16-bit key
// without padding.
typedef struct tagLVKEYDOWN
{
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;
#pragma pack(pop)

inline int ListView_GetItemCount(HWND hwnd)
{
    return static_cast<int>(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0));
}
inline int ListView_InsertItem(HWND hwnd, const LVITEMW* pitem)
{
    // The position comes from pitem->iItem, and the answer is the index actually given, which can
    // differ when the list sorts. Use the answer for later calls.
    return static_cast<int>(SendMessageW(hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pitem)));
}
inline int ListView_InsertColumn(HWND hwnd, int iCol, const LVCOLUMNW* pcol)
{
    return static_cast<int>(
        SendMessageW(hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(iCol), reinterpret_cast<LPARAM>(pcol)));
}
inline BOOL ListView_DeleteAllItems(HWND hwnd)
{
    return static_cast<BOOL>(SendMessageW(hwnd, LVM_DELETEALLITEMS, 0, 0));
}
inline BOOL ListView_DeleteItem(HWND hwnd, int i)
{
    // Later items move down by one, so a loop that deletes several should run from the highest
    // index to the lowest.
    return static_cast<BOOL>(SendMessageW(hwnd, LVM_DELETEITEM, static_cast<WPARAM>(i), 0));
}
// The search starts after item i, so -1 includes the first item, and each answer can be passed
// back in until -1 comes. Only the low 16 bits of flags are sent, which is enough for the LVNI_
// values above.
inline int ListView_GetNextItem(HWND hwnd, int i, UINT flags)
{
    return static_cast<int>(
        SendMessageW(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(i), MAKELPARAM(flags, 0)));
}
// MAKELPARAM keeps 16 bits of the width, so LVSCW_AUTOSIZE travels as 0x0000FFFF and turns back
// into -1 only when the low word is read as a signed short.
inline BOOL ListView_SetColumnWidth(HWND hwnd, int iCol, int cx)
{
    return static_cast<BOOL>(
        SendMessageW(hwnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(iCol), MAKELPARAM(cx, 0)));
}
inline int ListView_GetColumnWidth(HWND hwnd, int iCol)
{
    return static_cast<int>(SendMessageW(hwnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(iCol), 0));
}
// iImageList is one of the LVSIL_ values, and the answer is the list it replaces.
inline HIMAGELIST ListView_SetImageList(HWND hwnd, HIMAGELIST himl, int iImageList)
{
    return reinterpret_cast<HIMAGELIST>(SendMessageW(hwnd, LVM_SETIMAGELIST, static_cast<WPARAM>(iImageList),
                                                     reinterpret_cast<LPARAM>(himl)));
}
inline HIMAGELIST ListView_GetImageList(HWND hwnd, int iImageList)
{
    return reinterpret_cast<HIMAGELIST>(
        SendMessageW(hwnd, LVM_GETIMAGELIST, static_cast<WPARAM>(iImageList), 0));
}
// Answers the window of the edit box, or null if editing did not start. The box belongs to the
// list view and goes away when editing ends, so the handle should not be kept.
inline HWND ListView_EditLabel(HWND hwnd, int i)
{
    return reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_EDITLABELW, static_cast<WPARAM>(i), 0));
}

// The tab control: one row of tabs over a display area; a click or an arrow key moves the current
// tab with TCN_SELCHANGING (non-zero refuses) and TCN_SELCHANGE, TCM_SETCURSEL without them.
#define WC_TABCONTROLW u"SysTabControl32"
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCN_FIRST (0U - 550U)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

// The same mask scheme as the other items, but the bits are numbered differently: 0x0008 is the
// data here and the state in the tree and list views, so the TCIF_ names must be used.
typedef struct tagTCITEMW
{
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} TCITEMW, *LPTCITEMW, TCITEM;

// Has no item field, unlike the tree and list versions; the index of the tab hit is the result of
// TCM_HITTEST itself.
typedef struct tagTCHITTESTINFO
{
    POINT pt;
    UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;

inline int TabCtrl_InsertItem(HWND hwnd, int iItem, const TCITEMW* pitem)
{
    return static_cast<int>(
        SendMessageW(hwnd, TCM_INSERTITEMW, static_cast<WPARAM>(iItem), reinterpret_cast<LPARAM>(pitem)));
}
// Answers -1 when no tab is current, so check before using it as an index.
inline int TabCtrl_GetCurSel(HWND hwnd)
{
    return static_cast<int>(SendMessageW(hwnd, TCM_GETCURSEL, 0, 0));
}
// Answers the previously current tab, or -1. As no notification follows, a caller that shows a
// page per tab must switch the page itself.
inline int TabCtrl_SetCurSel(HWND hwnd, int i)
{
    return static_cast<int>(SendMessageW(hwnd, TCM_SETCURSEL, static_cast<WPARAM>(i), 0));
}
inline int TabCtrl_GetItemCount(HWND hwnd)
{
    return static_cast<int>(SendMessageW(hwnd, TCM_GETITEMCOUNT, 0, 0));
}
// Changes *prc in place. With bLarger TRUE a display area grows to the window rectangle that would
// hold it; with FALSE a window rectangle shrinks to the area left for the page.
inline void TabCtrl_AdjustRect(HWND hwnd, BOOL bLarger, RECT* prc)
{
    SendMessageW(hwnd, TCM_ADJUSTRECT, static_cast<WPARAM>(bLarger), reinterpret_cast<LPARAM>(prc));
}
