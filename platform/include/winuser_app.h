#pragma once
// The window manager's services for applications (platform/user): registered window messages,
// flashing a window, keyboard accelerators, creation hooks and the notification header.
#include "minwindef.h"
#include "winuser_windows.h"

#ifndef ERROR_INVALID_HOOK_FILTER
#define ERROR_INVALID_HOOK_FILTER 1426L
#endif
#ifndef ERROR_INVALID_HOOK_HANDLE
#define ERROR_INVALID_HOOK_HANDLE 1404L
#endif

// One number from 0xC000 to 0xFFFF per name (compared without case) for every process of the
// machine: the names live in the machine. 0 with 87 for an empty name.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);

// Flashing: headless, the request is kept for the test driver. The answer tells whether the
// window was the active one before the call.
typedef struct
{
    UINT cbSize;
    HWND hwnd;
    DWORD dwFlags;
    UINT uCount;
    DWORD dwTimeout;
} FLASHWINFO, *PFLASHWINFO;
#define FLASHW_STOP 0
#define FLASHW_CAPTION 0x00000001
#define FLASHW_TRAY 0x00000002
#define FLASHW_ALL (FLASHW_CAPTION | FLASHW_TRAY)
#define FLASHW_TIMER 0x00000004
#define FLASHW_TIMERNOFG 0x0000000C
BOOL WINAPI FlashWindowEx(PFLASHWINFO pfwi);
BOOL WINAPI FlashWindow(HWND hWnd, BOOL bInvert);

// Accelerators (tables from LoadAcceleratorsW): a key or character message that matches an entry
// with the modifiers down exactly as the entry says is sent to hWnd as WM_COMMAND (high word 1).
int WINAPI TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);

// Hooks: WH_CBT on the calling thread, with HCBT_CREATEWND before a window's WM_NCCREATE (a
// non-zero answer fails the creation) and HCBT_DESTROYWND before its destruction.
DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
#define WH_CBT 5
#define HCBT_CREATEWND 3
#define HCBT_DESTROYWND 4
typedef struct tagCBT_CREATEWNDW
{
    CREATESTRUCTW* lpcs;
    HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;
HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

// The header of WM_NOTIFY.
#ifndef NMHDR_DEFINED
#define NMHDR_DEFINED
typedef struct tagNMHDR
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;
#endif
