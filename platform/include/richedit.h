/*
 * Supplies the message numbers, flags and structures through which a window procedure and its
 * callers exchange rich text. Format structures pair a size and a mask with their values, so a
 * caller fills in just the fields that the mask names. Ranges of text travel as CHARRANGE, both in
 * requests and in link notifications. Streaming runs through a callback that carries the caller's
 * cookie.
 */
#pragma once
// The rich edit control (platform/user): text with character and paragraph formats, streamed in and
// out as plain text or RTF through EDITSTREAM callbacks, with links detected in the text.
#include "commctrl.h"
#include "windows.h"

// The W names are 16-bit literals and the 10A name is a narrow one, so the latter does not fit a
// wide window-class parameter.
#define RICHEDIT_CLASSW u"RichEdit20W"
#define RICHEDIT_CLASS10A "RICHEDIT"
#define MSFTEDIT_CLASS u"RICHEDIT50W"

#ifndef WM_CLEAR
#define WM_CLEAR 0x0303
#endif
// Messages from WM_USER up belong to the window class, so another class may read the same number
// differently; send these to a rich edit window only.
#define EM_CANPASTE (WM_USER + 50)
#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_GETPARAFORMAT (WM_USER + 61)
#define EM_GETSELTEXT (WM_USER + 62)
#define EM_HIDESELECTION (WM_USER + 63)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETPARAFORMAT (WM_USER + 71)
#define EM_STREAMIN (WM_USER + 73)
#define EM_STREAMOUT (WM_USER + 74)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EM_SETOPTIONS (WM_USER + 77)
#define EM_GETOPTIONS (WM_USER + 78)
#define EM_AUTOURLDETECT (WM_USER + 91)
#define EM_GETAUTOURLDETECT (WM_USER + 92)
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7

#define SF_TEXT 0x0001
#define SF_RTF 0x0002
// Numerically SF_TEXT | SF_RTF, so a test of the SF_TEXT bit alone also matches this format.
#define SF_RTFNOOBJS 0x0003
#define SF_TEXTIZED 0x0004
#define SF_UNICODE 0x0010
// Added to a format: SF_RTF | SFF_SELECTION is 0x8002 and streams just the selection.
#define SFF_SELECTION 0x8000

#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_WORD 0x0002
#define SCF_ALL 0x0004

// CFM bits say which attributes count and CFE bits give their state. CFM_BOLD in dwMask with no
// CFE_BOLD in dwEffects therefore turns bold off, while leaving out CFM_BOLD keeps it as it was.
#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_UNDERLINE 0x00000004
#define CFM_STRIKEOUT 0x00000008
#define CFM_PROTECTED 0x00000010
#define CFM_LINK 0x00000020
#define CFM_CHARSET 0x08000000
#define CFM_OFFSET 0x10000000
#define CFM_FACE 0x20000000
#define CFM_COLOR 0x40000000
#define CFM_SIZE 0x80000000
#define CFM_WEIGHT 0x00400000
#define CFM_BACKCOLOR 0x04000000
#define CFE_BOLD 0x0001
#define CFE_ITALIC 0x0002
#define CFE_UNDERLINE 0x0004
#define CFE_STRIKEOUT 0x0008
#define CFE_PROTECTED 0x0010
#define CFE_LINK 0x0020
#define CFE_AUTOCOLOR 0x40000000
#define CFE_AUTOBACKCOLOR 0x04000000

#define PFM_STARTINDENT 0x00000001
#define PFM_RIGHTINDENT 0x00000002
#define PFM_OFFSET 0x00000004
#define PFM_ALIGNMENT 0x00000008
#define PFM_TABSTOPS 0x00000010
#define PFM_NUMBERING 0x00000020
#define PFM_SPACEBEFORE 0x00000040
#define PFM_SPACEAFTER 0x00000080
#define PFM_OFFSETINDENT 0x80000000
#define PFN_BULLET 0x0001
// Alignments are values, not flags: PFA_CENTER (3) equals PFA_LEFT | PFA_RIGHT, so compare for
// equality.
#define PFA_LEFT 0x0001
#define PFA_RIGHT 0x0002
#define PFA_CENTER 0x0003
#define PFA_JUSTIFY 0x0004
#define MAX_TAB_STOPS 32

#define ENM_NONE 0x00000000
#define ENM_CHANGE 0x00000001
#define ENM_SELCHANGE 0x00080000
#define ENM_LINK 0x04000000
#define EN_LINK 0x070b
#define ECO_READONLY 0x00000800
// Names how EM_SETOPTIONS combines the given options with the current ones: ECOOP_OR with
// ECO_READONLY adds read-only and keeps the rest, whereas ECOOP_SET replaces them.
#define ECOOP_SET 0x0001
#define ECOOP_OR 0x0002
#define ECOOP_AND 0x0003
#define ECOOP_XOR 0x0004

#ifndef POINTL_DEFINED
#define POINTL_DEFINED
typedef struct _POINTL
{
    LONG x;
    LONG y;
} POINTL, *PPOINTL;
#endif

typedef struct _charrange
{
    // The range stops before cpMax, so 2 to 5 covers three characters; 0 to -1 means the whole
    // text.
    LONG cpMin;
    LONG cpMax;
} CHARRANGE;

typedef struct _textrangew
{
    CHARRANGE chrg;
    // The caller's buffer, with room for cpMax - cpMin characters and a terminator.
    LPWSTR lpstrText;
} TEXTRANGEW;

// Answers non-zero to stop the stream with that error; *pcb = 0 ends a stream in.
typedef DWORD(CALLBACK* EDITSTREAMCALLBACK)(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
typedef struct _editstream
{
    DWORD_PTR dwCookie;
    DWORD dwError;
    EDITSTREAMCALLBACK pfnCallback;
} EDITSTREAM;

// 92 bytes.
typedef struct _charformatw
{
    // Set before sending: the size tells this structure (92) from CHARFORMAT2W (116), since both
    // go through the same messages.
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;  // twips
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    WCHAR szFaceName[LF_FACESIZE];
} CHARFORMATW, CHARFORMAT;

// 116 bytes.
typedef struct _charformat2w
{
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    WCHAR szFaceName[LF_FACESIZE];
    // Starts at offset 90, where CHARFORMATW has only tail padding, so the fields before it line
    // up in both structures.
    WORD wWeight;
    SHORT sSpacing;
    COLORREF crBackColor;
    LCID lcid;
    DWORD dwCookie;
    SHORT sStyle;
    WORD wKerning;
    BYTE bUnderlineType;
    BYTE bAnimation;
    BYTE bRevAuthor;
    BYTE bUnderlineColor;
} CHARFORMAT2W, CHARFORMAT2;

// 156 bytes.
typedef struct _paraformat
{
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wEffects;
    LONG dxStartIndent;  // twips
    LONG dxRightIndent;
    LONG dxOffset;
    WORD wAlignment;
    // Number of rgxTabs entries in use, at most MAX_TAB_STOPS.
    SHORT cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
} PARAFORMAT;

// 188 bytes.
typedef struct _paraformat2
{
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wEffects;
    LONG dxStartIndent;
    LONG dxRightIndent;
    LONG dxOffset;
    WORD wAlignment;
    SHORT cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
    // The fields above match PARAFORMAT, which ends here at 156 bytes; cbSize shows whether the
    // rest is present.
    LONG dySpaceBefore;
    LONG dySpaceAfter;
    LONG dyLineSpacing;
    SHORT sStyle;
    BYTE bLineSpacingRule;
    BYTE bOutlineLevel;
    WORD wShadingWeight;
    WORD wShadingStyle;
    WORD wNumberingStart;
    WORD wNumberingStyle;
    WORD wNumberingTab;
    WORD wBorderSpace;
    WORD wBorderWidth;
    WORD wBorders;
} PARAFORMAT2;

typedef struct _enlink
{
    // Must stay first, because WM_NOTIFY hands over an NMHDR pointer that the receiver casts to
    // ENLINK.
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    CHARRANGE chrg;
} ENLINK;
