#pragma once
// The common file dialogs (platform/user): the explorer-style open and save dialogs with their
// hook, the CDM_ messages a hook sends its dialog, the CDN_ notifications it receives, and the
// extended error of the last dialog of the thread.
#include "minwindef.h"
#include "winuser.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW
{
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of texts, double-terminated: "Text\0*.txt;*.log\0\0"
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; written back
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;
typedef LPOPENFILENAMEW LPOPENFILENAME;

// The record without its last three members, as programs written before them fill it in. The
// 32-bit programs' own sizes (76 and 88 bytes) are taken too.
#define OPENFILENAME_SIZE_VERSION_400W offsetof(OPENFILENAMEW, pvReserved)
#define OPENFILENAME_SIZE_VERSION_400 OPENFILENAME_SIZE_VERSION_400W

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_NOLONGNAMES 0x00040000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLEINCLUDENOTIFY 0x00400000
#define OFN_ENABLESIZING 0x00800000
#define OFN_DONTADDTORECENT 0x02000000
#define OFN_FORCESHOWHIDDEN 0x10000000
#define OFN_EX_NOPLACESBAR 0x00000001

// Messages a hook sends to the dialog (its parent). The GET forms answer the size the text needs
// with its terminator, copying it only when it fits; -1 when there is nothing to give.
#define CDM_FIRST (WM_USER + 100)
#define CDM_LAST (WM_USER + 200)
#define CDM_GETSPEC (CDM_FIRST + 0x0000)
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)
#define CDM_GETFOLDERPATH (CDM_FIRST + 0x0002)
#define CDM_GETFOLDERIDLIST (CDM_FIRST + 0x0003)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)
#define CDM_HIDECONTROL (CDM_FIRST + 0x0005)
#define CDM_SETDEFEXT (CDM_FIRST + 0x0006)

#define CommDlg_OpenSave_GetSpecW(dialog, buffer, count) \
    (int)SendMessageW(dialog, CDM_GETSPEC, (WPARAM)(count), (LPARAM)(buffer))
#define CommDlg_OpenSave_GetFilePathW(dialog, buffer, count) \
    (int)SendMessageW(dialog, CDM_GETFILEPATH, (WPARAM)(count), (LPARAM)(buffer))
#define CommDlg_OpenSave_GetFolderPathW(dialog, buffer, count) \
    (int)SendMessageW(dialog, CDM_GETFOLDERPATH, (WPARAM)(count), (LPARAM)(buffer))
#define CommDlg_OpenSave_SetControlText(dialog, id, text) \
    (void)SendMessageW(dialog, CDM_SETCONTROLTEXT, (WPARAM)(id), (LPARAM)(text))
#define CommDlg_OpenSave_HideControl(dialog, id) (void)SendMessageW(dialog, CDM_HIDECONTROL, (WPARAM)(id), 0)
#define CommDlg_OpenSave_SetDefExt(dialog, ext) (void)SendMessageW(dialog, CDM_SETDEFEXT, 0, (LPARAM)(ext))

// Notifications to the hook (WM_NOTIFY with an OFNOTIFYW; hdr.hwndFrom is the dialog). A hook
// refuses CDN_FILEOK by setting DWLP_MSGRESULT non-zero and answering TRUE.
#define CDN_FIRST (0U - 601U)
#define CDN_LAST (0U - 699U)
#define CDN_INITDONE (CDN_FIRST - 0x0000)
#define CDN_SELCHANGE (CDN_FIRST - 0x0001)
#define CDN_FOLDERCHANGE (CDN_FIRST - 0x0002)
#define CDN_SHAREVIOLATION (CDN_FIRST - 0x0003)
#define CDN_HELP (CDN_FIRST - 0x0004)
#define CDN_FILEOK (CDN_FIRST - 0x0005)
#define CDN_TYPECHANGE (CDN_FIRST - 0x0006)
#define CDN_INCLUDEITEM (CDN_FIRST - 0x0007)

typedef struct _OFNOTIFYW
{
    NMHDR hdr;
    LPOPENFILENAMEW lpOFN;
    LPWSTR pszFile;
} OFNOTIFYW, *LPOFNOTIFYW;
typedef OFNOTIFYW OFNOTIFY;
typedef LPOFNOTIFYW LPOFNOTIFY;

// Control ids of the explorer-style dialog.
#define chx1 0x0410                    // 1040 read-only check box
#define pshHelp 0x040e                 // 1038 Help
#define stc2 0x0441                    // 1089 "Files of type:" label
#define stc3 0x0442                    // 1090 "File name:" label
#define stc4 0x0443                    // 1091 "Look in:" label
#define lst1 0x0460                    // 1120
#define lst2 0x0461                    // 1121 the folder view (class SHELLDLL_DefView)
#define cmb1 0x0470                    // 1136 file types
#define cmb2 0x0471                    // 1137 look in
#define edt1 0x0480                    // 1152 file name
#define FCIDM_SHVIEW_NEWFOLDER 0xA002  // the New Folder command (toolbar and view menu)

// CommDlgExtendedError: 0 after a success or a cancel.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define CDERR_REGISTERMSGFAIL 0x000C
#define FNERR_FILENAMECODES 0x3000
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003  // the first WORD of lpstrFile holds the size needed, in characters

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn);
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn);
DWORD WINAPI CommDlgExtendedError();
