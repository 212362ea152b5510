#pragma once
// What the Graphon run-time sees of qthost: the interfaces of the one QtHost object, the callback
// interface the run-time implements, and the two exports. The run-time is a Qt-aware C++ module,
// so widgets, parent objects and texts cross this boundary as Qt types.
#include <unknwn.h>
#include <windows.h>

class QWidget;
class QObject;
class QString;

// {A1D0CB66-60C6-47D3-8BB2-BA8D149D7E4E}
DEFINE_GUID(IID_IQtHost, 0xA1D0CB66, 0x60C6, 0x47D3, 0x8B, 0xB2, 0xBA, 0x8D, 0x14, 0x9D, 0x7E, 0x4E);
// {9CD0C748-C808-4D04-B434-4D08DBC2952B}
DEFINE_GUID(IID_IQtHost2, 0x9CD0C748, 0xC808, 0x4D04, 0xB4, 0x34, 0x4D, 0x08, 0xDB, 0xC2, 0x95, 0x2B);
// {A1EEFD7F-7D34-471A-A5A6-3D2CF902D9B4}
DEFINE_GUID(IID_IQtHostCallback, 0xA1EEFD7F, 0x7D34, 0x471A, 0xA5, 0xA6, 0x3D, 0x2C, 0xF9, 0x02, 0xD9, 0xB4);

// The Windows-form message handed to the event hooks (the layout of MSG). qthost forwards only
// messages of this form; other platform events go on through Qt untouched.
struct QtHostMessage
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
// The application-activation message: wParam non-zero on activation; lParam names the thread on
// the other side of the change.
constexpr UINT QTHOST_WM_ACTIVATEAPP = 0x001C;

// Returns whether it handled the message.
typedef bool (*QtDispatcherEventHook)(void* message);
typedef bool (*QtAppEventHook)(void* message, long* result);

// A run-time function that makes a widget; it runs on the Qt GUI thread.
typedef QWidget* (*QtWidgetFactory)();

// Switching state of GetSwitchingState.
enum QtHostSwitchingState : DWORD
{
    QTHOST_SWITCH_NONE = 0,
    QTHOST_SWITCH_QT_GUI_THREAD = 1,
    QTHOST_SWITCH_LOADER_UI_THREAD = 2,
};

// GetWindowKind bits.
enum QtHostWindowKind : DWORD
{
    QTHOST_WINDOW_NONE = 0,
    QTHOST_WINDOW_QT = 1,
    QTHOST_WINDOW_DIALOG = 2,
    QTHOST_WINDOW_CHILD = 4,
};

// Implemented by run-time widgets that accept drops; found through dynamic_cast on a widget.
struct IQtDropTarget : public IUnknown
{
};

struct IQtHostCallback : public IUnknown
{
    STDMETHOD_(void, OnWindowShown)(HWND window) PURE;
    STDMETHOD_(void, OnDialogShown)(HWND window) PURE;
    STDMETHOD_(void, OnWindowHidden)(BOOL dialogType) PURE;
    STDMETHOD_(void, OnWorkPosted)() PURE;
    STDMETHOD(UseCallingThreadForQt)(DWORD* useCallingThread) PURE;
    STDMETHOD(GetLanguage)(QString* language) PURE;
    STDMETHOD(GetResourceFolder)(QString* folder) PURE;
};

struct IQtHost : public IUnknown
{
    STDMETHOD(CreateWidget)(QtWidgetFactory factory, QWidget** widget) PURE;
    STDMETHOD(GetDropTarget)(HWND window, IQtDropTarget** target) PURE;
    STDMETHOD(IsQtGUIThread)(BOOL* isQtGUIThread) PURE;
    STDMETHOD(GetSwitchingState)(DWORD* state) PURE;
    STDMETHOD_(DWORD, SwitchingThreads)(DWORD threadId) PURE;
    STDMETHOD(SetEventHooks)(QtDispatcherEventHook dispatcherHook, QtAppEventHook appHook) PURE;
    STDMETHOD_(BOOL, ProcessQtEvents)(BOOL wait) PURE;
    STDMETHOD_(void, WakeQtGUIThread)() PURE;
    STDMETHOD_(DWORD, GetWindowKind)(HWND window) PURE;
};

struct IQtHost2 : public IQtHost
{
    STDMETHOD(InstallLocaleData)(LPCWSTR fileName, QObject* parent) PURE;
    STDMETHOD(RemoveLocaleData)(LPCWSTR fileName, QObject* parent) PURE;
    STDMETHOD(GetLanguage)(QString* language) PURE;
};

// The exports, resolved by name; the module's only visible symbols.
extern "C" __attribute__((visibility("default"))) HRESULT GetQtHost(IQtHost2** qtHost, IUnknown* hostObject);
extern "C" __attribute__((visibility("default"))) DWORD SwitchingThreads(DWORD threadId);
typedef HRESULT (*GetQtHostProc)(IQtHost2** qtHost, IUnknown* hostObject);
typedef DWORD (*SwitchingThreadsProc)(DWORD threadId);
