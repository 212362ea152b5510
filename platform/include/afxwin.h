#pragma once
// The class library (platform/mfc): a thin layer over the window manager with the framework's
// behaviour where programs depend on it: the application and its threads, windows with message
// maps and the permanent handle map, dialogs with data exchange, the basic controls, strings,
// message boxes, string resources and the command line.
#include <string>

#include "afxstr.h"
#include "atltypes.h"
#include "windows.h"

class CCommandLineInfo
{
public:
    enum
    {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing = -1
    };

    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;

    // Called once per argument, in order. `pszParam` has lost its one leading "/" or "-" when
    // bFlag is set; bLast is set on the last argument only. The framework's own handling: the first
    // plain argument is the file to open; /p prints it, /Embedding and /Automation ask for an
    // embedded or automated run, /Unregister and /Unregserver unregister the program.
    virtual void ParseParam(const WCHAR* pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    std::u16string m_strFileName;
};

// The framework's walk: every argument after the program's name, in order, through ParseParam.
void AfxParseCommandLine(CCommandLineInfo& rCmdInfo, int argc, const WCHAR* const* argv);
// The same over the process's command line (GetCommandLineW split by CommandLineToArgvW).
void AfxParseCommandLine(CCommandLineInfo& rCmdInfo);

// Device contexts, GDI objects and menus.
#include "afxgdi.h"

// ---- Framework constants ----
#define WM_KICKIDLE 0x036A
#define WM_ENTERIDLE 0x0121
#define WM_QUERYCENTERWND 0x036B
#define WM_REFLECT_BASE 0xBC00
#define MSGF_DIALOGBOX 0
#define CN_COMMAND 0
#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000
#ifndef DS_ABSALIGN
#define DS_ABSALIGN 0x01L
#endif
#ifndef DS_CENTER
#define DS_CENTER 0x0800L
#endif
#ifndef DS_CENTERMOUSE
#define DS_CENTERMOUSE 0x1000L
#endif
#ifndef DS_NOIDLEMSG
#define DS_NOIDLEMSG 0x100L
#endif
#ifndef WM_HELP
#define WM_HELP 0x0053
#endif
#ifndef HELP_CONTEXT
#define HELP_CONTEXT 0x0001L
#endif
// RunModalLoop flags.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004
// CWnd::m_nFlags.
#define WF_CONTINUEMODAL 0x0001
#define WF_MODALLOOP 0x0002
// CalcWindowRect.
#define afx_msg
#define PASCAL

class CCmdTarget;
class CWnd;
class CDialog;
class CWinThread;
class CWinApp;
class CDataExchange;

// ---- Message maps ----
// An entry names a message (with a control's notification code and an id range for commands and
// notifications) and a thunk made from the handler's member pointer, which calls it with the
// arguments its kind takes. Handlers are named as &Class::Member.
struct AFX_HANDLER_CALL
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    UINT nID = 0;             // commands and notifications
    NMHDR* pNMHDR = nullptr;  // notifications
    LRESULT* pResult = nullptr;
};
typedef BOOL (*AFX_PTHUNK)(CCmdTarget* target, AFX_HANDLER_CALL& call);

struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    const UINT* pnRegistered;  // ON_REGISTERED_MESSAGE: the variable holding the number
    AFX_PTHUNK pfn;
};

struct AFX_MSGMAP
{
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

template <class F>
struct AfxMemberOf;
template <class C, class R, class... A>
struct AfxMemberOf<R (C::*)(A...)>
{
    using Class = C;
};
template <auto F>
using AfxHandlerClass = typename AfxMemberOf<decltype(F)>::Class;

// The thunks, one per kind of handler.
template <auto F>
BOOL AfxThunkVoid(CCmdTarget* t, AFX_HANDLER_CALL&)
{
    (static_cast<AfxHandlerClass<F>*>(t)->*F)();
    return TRUE;
}
template <auto F>
BOOL AfxThunkBool(CCmdTarget* t, AFX_HANDLER_CALL&)
{
    return (static_cast<AfxHandlerClass<F>*>(t)->*F)();
}
template <auto F>
BOOL AfxThunkRange(CCmdTarget* t, AFX_HANDLER_CALL& call)
{
    (static_cast<AfxHandlerClass<F>*>(t)->*F)(call.nID);
    return TRUE;
}
template <auto F>
BOOL AfxThunkMessage(CCmdTarget* t, AFX_HANDLER_CALL& call)
{
    *call.pResult = (static_cast<AfxHandlerClass<F>*>(t)->*F)(call.wParam, call.lParam);
    return TRUE;
}
template <auto F>
BOOL AfxThunkNotify(CCmdTarget* t, AFX_HANDLER_CALL& call)
{
    (static_cast<AfxHandlerClass<F>*>(t)->*F)(call.pNMHDR, call.pResult);
    return TRUE;
}
template <auto F>
BOOL AfxThunkNotifyEx(CCmdTarget* t, AFX_HANDLER_CALL& call)
{
    return (static_cast<AfxHandlerClass<F>*>(t)->*F)(call.nID, call.pNMHDR, call.pResult);
}
template <auto F>
BOOL AfxThunkNotifyReflectEx(CCmdTarget* t, AFX_HANDLER_CALL& call)
{
    return (static_cast<AfxHandlerClass<F>*>(t)->*F)(call.pNMHDR, call.pResult);
}
// Window messages with the framework's cracked arguments.
template <auto F, class Cracker>
BOOL AfxThunkCracked(CCmdTarget* t, AFX_HANDLER_CALL& call)
{
    *call.pResult = Cracker::template Call<F>(static_cast<AfxHandlerClass<F>*>(t), call.wParam, call.lParam);
    return TRUE;
}

#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override; \
                                                      \
private:

#define BEGIN_TEMPLATE_MESSAGE_MAP(theClass, type_name, baseClass) \
    template <typename type_name>                                  \
    const AFX_MSGMAP* theClass<type_name>::GetMessageMap() const   \
    {                                                              \
        return GetThisMessageMap();                                \
    }                                                              \
    template <typename type_name>                                  \
    const AFX_MSGMAP* theClass<type_name>::GetThisMessageMap()     \
    {                                                              \
        typedef theClass<type_name> ThisClass;                     \
        typedef baseClass TheBaseClass;                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
    const AFX_MSGMAP* theClass::GetMessageMap() const \
    {                                                 \
        return GetThisMessageMap();                   \
    }                                                 \
    const AFX_MSGMAP* theClass::GetThisMessageMap()   \
    {                                                 \
        typedef theClass ThisClass;                   \
        typedef baseClass TheBaseClass;               \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    {                                                                                             \
        0, 0, 0, 0, nullptr, nullptr                                                              \
    }                                                                                             \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    (void)sizeof(ThisClass);                                                                      \
    return &messageMap;                                                                           \
    }

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(id), nullptr, &AfxThunkVoid<memberFxn>},
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(idLast), nullptr, &AfxThunkRange<memberFxn>},
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), nullptr, &AfxThunkVoid<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_CONTROL_REFLECT(code, memberFxn) \
    {WM_COMMAND + WM_REFLECT_BASE, (UINT)(code), 0, 0, nullptr, &AfxThunkVoid<memberFxn>},
#define ON_CONTROL_REFLECT_EX(code, memberFxn) \
    {WM_COMMAND + WM_REFLECT_BASE, (UINT)(code), 0, 0, nullptr, &AfxThunkBool<memberFxn>},
#define ON_BN_CLICKED_REFLECT(memberFxn) ON_CONTROL_REFLECT(BN_CLICKED, memberFxn)
#define ON_NOTIFY(code, id, memberFxn) \
    {WM_NOTIFY, (UINT)(WORD)(int)(code), (UINT)(id), (UINT)(id), nullptr, &AfxThunkNotify<memberFxn>},
#define ON_NOTIFY_EX(code, id, memberFxn) \
    {WM_NOTIFY, (UINT)(WORD)(int)(code), (UINT)(id), (UINT)(id), nullptr, &AfxThunkNotifyEx<memberFxn>},
#define ON_NOTIFY_REFLECT(code, memberFxn) \
    {WM_NOTIFY + WM_REFLECT_BASE, (UINT)(WORD)(int)(code), 0, 0, nullptr, &AfxThunkNotify<memberFxn>},
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)                                    \
    {WM_NOTIFY + WM_REFLECT_BASE,        (UINT)(WORD)(int)(code), 0, 0, nullptr, \
     &AfxThunkNotifyReflectEx<memberFxn>},
#define ON_MESSAGE(message, memberFxn) {(UINT)(message), 0, 0, 0, nullptr, &AfxThunkMessage<memberFxn>},
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
    {0xC000, 0, 0, 0, &(nMessageVariable), &AfxThunkMessage<memberFxn>},

// Crackers of the window messages the framework names (ON_WM_*).
struct AfxCrackVoid
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM, LPARAM)
    {
        (t->*F)();
        return 0;
    }
};
struct AfxCrackCreate
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM, LPARAM l)
    {
        return (t->*F)(reinterpret_cast<LPCREATESTRUCTW>(l));
    }
};
struct AfxCrackTimer
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM)
    {
        (t->*F)(static_cast<UINT_PTR>(w));
        return 0;
    }
};
struct AfxCrackSize
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l)
    {
        (t->*F)(static_cast<UINT>(w), static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
        return 0;
    }
};
struct AfxCrackMove
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM, LPARAM l)
    {
        (t->*F)(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
        return 0;
    }
};
struct AfxCrackShowWindow
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l)
    {
        (t->*F)(static_cast<BOOL>(w), static_cast<UINT>(l));
        return 0;
    }
};
struct AfxCrackEnable
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM)
    {
        (t->*F)(static_cast<BOOL>(w));
        return 0;
    }
};
struct AfxCrackFocus  // OnSetFocus / OnKillFocus (CWnd* the other window)
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM);
};
struct AfxCrackActivate
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l);
};
struct AfxCrackSetCursor
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l);
};
struct AfxCrackSysCommand
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l)
    {
        (t->*F)(static_cast<UINT>(w), l);
        return 0;
    }
};
struct AfxCrackMouse
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l);
};
struct AfxCrackKey
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l)
    {
        (t->*F)(static_cast<UINT>(w), static_cast<UINT>(LOWORD(l)), static_cast<UINT>(HIWORD(l)));
        return 0;
    }
};
struct AfxCrackUInt  // UINT OnGetDlgCode()
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM, LPARAM)
    {
        return static_cast<LRESULT>((t->*F)());
    }
};
struct AfxCrackHandle  // HCURSOR OnQueryDragIcon() and the like
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM, LPARAM)
    {
        return reinterpret_cast<LRESULT>((t->*F)());
    }
};
struct AfxCrackParentNotify
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l)
    {
        (t->*F)(static_cast<UINT>(LOWORD(w)), l);
        return 0;
    }
};

struct AfxCrackMeasureItem
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l)
    {
        (t->*F)(static_cast<int>(w), reinterpret_cast<LPMEASUREITEMSTRUCT>(l));
        return TRUE;
    }
};
struct AfxCrackDrawItem
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l)
    {
        (t->*F)(static_cast<int>(w), reinterpret_cast<LPDRAWITEMSTRUCT>(l));
        return TRUE;
    }
};
// Colour requests: HBRUSH OnCtlColor(CDC*, CWnd* control, UINT kind) in the parent and
// HBRUSH CtlColor(CDC*, UINT kind) in the control answering the reflected request.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
template <UINT Kind>
struct AfxCrackCtlColor
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l);
};
template <UINT Kind>
struct AfxCrackCtlColorReflect
{
    template <auto F, class C>
    static LRESULT Call(C* t, WPARAM w, LPARAM l);
};

#define AFX_ON_WM(message, cracker, memberFxn) \
    {(UINT)(message), 0, 0, 0, nullptr, &AfxThunkCracked<memberFxn, cracker>},
#define ON_WM_CREATE() AFX_ON_WM(WM_CREATE, AfxCrackCreate, &ThisClass::OnCreate)
#define ON_WM_DESTROY() AFX_ON_WM(WM_DESTROY, AfxCrackVoid, &ThisClass::OnDestroy)
#define ON_WM_NCDESTROY() AFX_ON_WM(WM_NCDESTROY, AfxCrackVoid, &ThisClass::OnNcDestroy)
#define ON_WM_CLOSE() AFX_ON_WM(WM_CLOSE, AfxCrackVoid, &ThisClass::OnClose)
#define ON_WM_PAINT() AFX_ON_WM(WM_PAINT, AfxCrackVoid, &ThisClass::OnPaint)
#define ON_WM_TIMER() AFX_ON_WM(WM_TIMER, AfxCrackTimer, &ThisClass::OnTimer)
#define ON_WM_SIZE() AFX_ON_WM(WM_SIZE, AfxCrackSize, &ThisClass::OnSize)
#define ON_WM_MOVE() AFX_ON_WM(WM_MOVE, AfxCrackMove, &ThisClass::OnMove)
#define ON_WM_SHOWWINDOW() AFX_ON_WM(WM_SHOWWINDOW, AfxCrackShowWindow, &ThisClass::OnShowWindow)
#define ON_WM_ENABLE() AFX_ON_WM(WM_ENABLE, AfxCrackEnable, &ThisClass::OnEnable)
#define ON_WM_SETFOCUS() AFX_ON_WM(WM_SETFOCUS, AfxCrackFocus, &ThisClass::OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ON_WM(WM_KILLFOCUS, AfxCrackFocus, &ThisClass::OnKillFocus)
#define ON_WM_ACTIVATE() AFX_ON_WM(WM_ACTIVATE, AfxCrackActivate, &ThisClass::OnActivate)
#define ON_WM_SETCURSOR() AFX_ON_WM(0x0020, AfxCrackSetCursor, &ThisClass::OnSetCursor)
#define ON_WM_SYSCOMMAND() AFX_ON_WM(WM_SYSCOMMAND, AfxCrackSysCommand, &ThisClass::OnSysCommand)
#define ON_WM_LBUTTONDOWN() AFX_ON_WM(WM_LBUTTONDOWN, AfxCrackMouse, &ThisClass::OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_WM(WM_LBUTTONUP, AfxCrackMouse, &ThisClass::OnLButtonUp)
#define ON_WM_MOUSEMOVE() AFX_ON_WM(0x0200, AfxCrackMouse, &ThisClass::OnMouseMove)
#define ON_WM_KEYDOWN() AFX_ON_WM(WM_KEYDOWN, AfxCrackKey, &ThisClass::OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_WM(WM_KEYUP, AfxCrackKey, &ThisClass::OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_ON_WM(WM_SYSKEYDOWN, AfxCrackKey, &ThisClass::OnSysKeyDown)
#define ON_WM_CHAR() AFX_ON_WM(WM_CHAR, AfxCrackKey, &ThisClass::OnChar)
#define ON_WM_GETDLGCODE() AFX_ON_WM(WM_GETDLGCODE, AfxCrackUInt, &ThisClass::OnGetDlgCode)
#define ON_WM_QUERYDRAGICON() AFX_ON_WM(WM_QUERYDRAGICON, AfxCrackHandle, &ThisClass::OnQueryDragIcon)
#define ON_WM_PARENTNOTIFY() AFX_ON_WM(WM_PARENTNOTIFY, AfxCrackParentNotify, &ThisClass::OnParentNotify)
#define ON_WM_MEASUREITEM() AFX_ON_WM(WM_MEASUREITEM, AfxCrackMeasureItem, &ThisClass::OnMeasureItem)
#define ON_WM_DRAWITEM() AFX_ON_WM(WM_DRAWITEM, AfxCrackDrawItem, &ThisClass::OnDrawItem)
// One entry per WM_CTLCOLOR* message, each handing its kind to the one handler.
#define AFX_ON_CTLCOLOR_KINDS(base, cracker, memberFxn)                              \
    AFX_ON_WM((base) + WM_CTLCOLORMSGBOX, cracker<CTLCOLOR_MSGBOX>, memberFxn)       \
    AFX_ON_WM((base) + WM_CTLCOLOREDIT, cracker<CTLCOLOR_EDIT>, memberFxn)           \
    AFX_ON_WM((base) + WM_CTLCOLORLISTBOX, cracker<CTLCOLOR_LISTBOX>, memberFxn)     \
    AFX_ON_WM((base) + WM_CTLCOLORBTN, cracker<CTLCOLOR_BTN>, memberFxn)             \
    AFX_ON_WM((base) + WM_CTLCOLORDLG, cracker<CTLCOLOR_DLG>, memberFxn)             \
    AFX_ON_WM((base) + WM_CTLCOLORSCROLLBAR, cracker<CTLCOLOR_SCROLLBAR>, memberFxn) \
    AFX_ON_WM((base) + WM_CTLCOLORSTATIC, cracker<CTLCOLOR_STATIC>, memberFxn)
#define ON_WM_CTLCOLOR() AFX_ON_CTLCOLOR_KINDS(0, AfxCrackCtlColor, &ThisClass::OnCtlColor)
#define ON_WM_CTLCOLOR_REFLECT() \
    AFX_ON_CTLCOLOR_KINDS(WM_REFLECT_BASE, AfxCrackCtlColorReflect, &ThisClass::CtlColor)

// ---- CCmdTarget ----
class CObject
{
public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject
{
public:
    // Finds the handler of a command (nCode CN_COMMAND or a control's notification code) or,
    // with MAKELONG(code, WM_NOTIFY) and the header in pExtra, of a notification.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry of the maps, most derived first, for which `matches` holds.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT nMessage, UINT nCode, UINT nID) const;
};

// ---- The framework's exceptions ----
class CException : public CObject
{
public:
    virtual void Delete() { delete this; }
};
// A validation that failed (CDataExchange::Fail): UpdateData answers FALSE.
class CUserException : public CException
{
};
class CNotSupportedException : public CException
{
};
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowNotSupportedException();

// ---- CWnd ----
class CWnd : public CCmdTarget
{
public:
    CWnd();
    explicit CWnd(HWND hWnd);
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    // Calling through a null pointer is undefined in C++ (the framework's habit of asking a null
    // parent for its handle is not kept): test the pointer, or use AfxSafeHwnd.
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The permanent map (objects attached to windows) and temporary objects for other windows,
    // deleted when the thread is idle.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    static void DeleteTempMap();
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                          int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                          LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Offers the message to PreTranslateMessage of its window and each parent up to hWndStop.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Windows and their tree.
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetWindow(UINT nCmd) const;
    BOOL IsChild(const CWnd* pWnd) const;
    static CWnd* GetFocus();
    CWnd* SetFocus();
    static CWnd* GetActiveWindow();
    CWnd* SetActiveWindow();
    static CWnd* GetForegroundWindow();
    BOOL SetForegroundWindow();
    // The owner a popup of this window (a message box, a modal dialog) gets: the window's
    // top-level ancestor, or the main window for a null window.
    static CWnd* GetSafeOwner(CWnd* pParent = nullptr, HWND* pWndTop = nullptr);

    // State.
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    static BOOL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    static BOOL ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);

    // Texts.
    void SetWindowText(LPCWSTR lpszString);
    int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CStringW& rString) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, LPCWSTR lpszString);
    int GetDlgItemText(int nID, CStringW& rString) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;

    // Positions.
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE)
    {
        return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw);
    }
    int GetScrollPos(int nBar) const { return ::GetScrollPos(m_hWnd, nBar); }
    void SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE)
    {
        ::SetScrollRange(m_hWnd, nBar, nMinPos, nMaxPos, bRedraw);
    }
    void GetScrollRange(int nBar, LPINT lpMinPos, LPINT lpMaxPos) const
    {
        ::GetScrollRange(m_hWnd, nBar, lpMinPos, lpMaxPos);
    }
    // Centres on the owner (a child: on its parent), kept inside the screen.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    // The window rectangle for a client rectangle, from the window's styles.
    enum AdjustType
    {
        adjustBorder = 0,
        adjustOutside = 1
    };
    virtual void CalcWindowRect(LPRECT lpClientRect, UINT nAdjustType = adjustBorder);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    BOOL FlashWindowEx(DWORD dwFlags, UINT uCount, DWORD dwTimeout);
    int MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // Modal loops on any window: RunModalLoop pumps until EndModalLoop. A WM_QUIT inside ends
    // the loop with the quit's code and is posted again, so every loop out to the program's own
    // ends with it.
    virtual int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // The current message's default handling.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A control's notification reflected back to it by its parent; TRUE when it handled it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);

    virtual void PreSubclassWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual void PostNcDestroy();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);

    WNDPROC m_pfnSuper = nullptr;  // the procedure the window had before the framework's
    UINT m_nFlags = 0;
    int m_nModalResult = 0;

    // Handlers of the framework's messages; each does the window's default handling.
    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnEnable(BOOL bEnable);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg UINT OnGetDlgCode();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnParentNotify(UINT message, LPARAM lParam);
    // Owner-drawn items: a menu's go to the menu object that owns the item (the menu this thread
    // tracks, else the window's menu bar); a control's go back to the control as a reflected
    // message; anything else gets the default handling.
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    // The default colours; a control's reflected answer is asked before any OnCtlColor.
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

protected:
    // Dialogs made from templates, attached to this object before their first message.
    BOOL CreateDlgIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst);
    virtual BOOL CheckAutoCenter();
    friend LRESULT AfxCallWndProc(CWnd*, HWND, UINT, WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()
};

template <auto F, class C>
LRESULT AfxCrackFocus::Call(C* t, WPARAM w, LPARAM)
{
    (t->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(w)));
    return 0;
}
template <auto F, class C>
LRESULT AfxCrackActivate::Call(C* t, WPARAM w, LPARAM l)
{
    (t->*F)(static_cast<UINT>(LOWORD(w)), CWnd::FromHandle(reinterpret_cast<HWND>(l)),
            static_cast<BOOL>(HIWORD(w)));
    return 0;
}
template <auto F, class C>
LRESULT AfxCrackSetCursor::Call(C* t, WPARAM w, LPARAM l)
{
    return (t->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(w)), static_cast<UINT>(LOWORD(l)),
                   static_cast<UINT>(HIWORD(l)));
}
template <auto F, class C>
LRESULT AfxCrackMouse::Call(C* t, WPARAM w, LPARAM l)
{
    (t->*F)(static_cast<UINT>(w), CPoint(l));
    return 0;
}
template <UINT Kind>
template <auto F, class C>
LRESULT AfxCrackCtlColor<Kind>::Call(C* t, WPARAM w, LPARAM l)
{
    return reinterpret_cast<LRESULT>((t->*F)(CDC::FromHandle(reinterpret_cast<HDC>(w)),
                                             CWnd::FromHandle(reinterpret_cast<HWND>(l)), Kind));
}
template <UINT Kind>
template <auto F, class C>
LRESULT AfxCrackCtlColorReflect<Kind>::Call(C* t, WPARAM w, LPARAM)
{
    return reinterpret_cast<LRESULT>((t->*F)(CDC::FromHandle(reinterpret_cast<HDC>(w)), Kind));
}

inline HWND AfxSafeHwnd(const CWnd* pWnd)
{
    return pWnd ? pWnd->m_hWnd : nullptr;
}

// The framework's window procedure: every window with an object attached goes through it.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// The message the calling thread's pump took last.
MSG* AfxGetCurrentMessage();

// ---- Dialog data exchange ----
class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control's window; a missing control throws CNotSupportedException.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Gives the last prepared control the focus (an edit's text selected) and throws
    // CUserException, which ends UpdateData with FALSE.
    [[noreturn]] void Fail();

    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CStringW& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDV_MaxChars(CDataExchange* pDX, const CStringW& value, int nChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);

// ---- CDialog ----
class CDialog : public CWnd
{
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modeless. A null parent means the application's main window.
    using CWnd::Create;
    virtual BOOL Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    virtual BOOL CreateIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd = nullptr,
                                void* lpDialogInit = nullptr);
    // Modal: a template in memory for DoModal.
    BOOL InitModalIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd = nullptr,
                           void* lpDialogInit = nullptr);
    virtual INT_PTR DoModal();
    // Ends a modal loop with nResult; a modeless dialog is hidden.
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void SetDefID(UINT nID);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT lpRect) const;

    LPCWSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    LPCDLGTEMPLATEW m_lpDialogTemplate = nullptr;
    void* m_lpDialogInit = nullptr;
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    BOOL CheckAutoCenter() override;

    DECLARE_MESSAGE_MAP()
};

// ---- The basic controls ----
class CStatic : public CWnd
{
public:
    using CWnd::Create;
    virtual BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                        UINT nID = 0xffff);
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
};

class CButton : public CWnd
{
public:
    using CWnd::Create;
    virtual BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetCheck() const;
    void SetCheck(int nCheck);
    UINT GetState() const;
    void SetState(BOOL bHighlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
};

class CEdit : public CWnd
{
public:
    using CWnd::Create;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void GetSel(int& nStartChar, int& nEndChar) const;
    void ReplaceSel(LPCWSTR lpszNewText, BOOL bCanUndo = FALSE);
    void SetLimitText(UINT nMax);
    void LimitText(int nChars = 0);
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
};

// ---- Threads and the application ----
typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget
{
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    ~CWinThread() override;

    // Starts the thread (suspended with CREATE_SUSPENDED) with the stack size asked.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    int GetThreadPriority();
    BOOL SetThreadPriority(int nPriority);
    DWORD SuspendThread();
    DWORD ResumeThread();
    operator HANDLE() const { return m_hThread; }

    // The thread's run: InitInstance; TRUE runs the message loop (Run), FALSE goes to
    // ExitInstance at once; the thread's exit code is what ExitInstance (or Run) answers.
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual CWnd* GetMainWnd();
    // Deletes the object when m_bAutoDelete is set (the thread's end calls it).
    virtual void Delete();

    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;
};

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Ends the calling thread with nExitCode after deleting its object (when bDelete and auto-delete).
[[noreturn]] void AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);
CWinThread* AfxGetThread();
BOOL AfxPumpMessage();
BOOL AfxPreTranslateMessage(MSG* pMsg);

class CWinApp : public CWinThread
{
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszExeName = nullptr;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    // AfxMessageBox comes here: the main window owns the box, the caption is the application's
    // name, and a box without an icon gets the exclamation (OK, OK/Cancel) or the question mark
    // (Yes/No, Yes/No/Cancel).
    virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);
    afx_msg void OnHelp();

private:
    std::u16string m_appName;
    std::u16string m_exeName;
    std::u16string m_commandLine;
    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
LPCWSTR AfxGetAppName();
// The framework's main: AfxWinInit, InitApplication, InitInstance; FALSE destroys a main window
// still set and answers ExitInstance, TRUE runs the message loop. A null command line stands for
// the process's own (after the program's name).
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

// ---- Message boxes and string resources ----
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
// String nIDS with %1 (and %2) replaced; other digits that name no argument become '?'.
void AfxFormatString1(CStringW& rString, UINT nIDS, LPCWSTR lpsz1);
void AfxFormatString2(CStringW& rString, UINT nIDS, LPCWSTR lpsz1, LPCWSTR lpsz2);
void AfxFormatStrings(CStringW& rString, LPCWSTR lpszFormat, LPCWSTR const* rglpsz, int nString);

// The resource-module chain: the current resource module (the program until set), then the
// program itself.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
HINSTANCE AfxFindResourceHandle(LPCWSTR lpszName, LPCWSTR lpszType);
// The module of the chain that holds string nID; null when none does.
HINSTANCE AfxFindStringResourceHandle(UINT nID);
int AfxLoadString(UINT nIDS, LPWSTR lpszBuf, UINT nMaxBuf = 256);
