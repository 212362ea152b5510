#pragma once
// The framework's per-thread state: the message being handled (for Default), the message the
// pump took last, the window being created (attached by the creation hook), the window whose
// control notifications UpdateData holds back, temporary window objects and the thread's object.
#include <afxwin.h>

#include <memory>
#include <unordered_map>

namespace winplatform::mfc
{

struct ThreadState
{
    MSG lastSentMsg{};
    MSG msgCur{};
    CWnd* pWndInit = nullptr;
    HHOOK hHookOldCbtFilter = nullptr;
    HWND hLockoutNotifyWindow = nullptr;
    // The popup menu the thread tracks and the window that gets its messages, from the first
    // WM_INITMENUPOPUP to WM_EXITMENULOOP (and around CMenu::TrackPopupMenu).
    HWND hTrackingWindow = nullptr;
    HMENU hTrackingMenu = nullptr;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporaries;
};

ThreadState& CurrentThreadState();
// The calling thread's CWinThread object (the application's on the thread that made it). Kept
// apart from the state above, without a destructor, so a global application object that goes at
// the program's end can still clear it.
CWinThread*& CurrentThreadObject();

// Attaches pWnd to the next window the calling thread creates (before its first message).
void HookWindowCreate(CWnd* pWnd);
// Ends the hook; FALSE when no window was attached.
BOOL UnhookWindowCreate();

// The application object of the process (the last CWinApp constructed).
CWinApp*& CurrentApp();

}  // namespace winplatform::mfc
