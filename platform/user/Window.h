#pragma once
// The window manager's objects: classes and windows, kept in one table of the process and guarded
// by one lock. Procedures never run under the lock: callers copy what they need, release it, then
// call.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"

namespace winplatform
{

struct WindowClass
{
    ATOM atom = 0;
    std::u16string name;  // the registered spelling
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    HICON smallIcon = nullptr;
    bool system = false;
};

struct Window
{
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<const WindowClass> windowClass;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;  // a child's id, a top-level window's menu
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::u16string text;
    RECT rect{};               // in the parent's client coordinates (the screen's for top-level windows)
    RECT restored{};           // the rectangle before minimising
    Window* parent = nullptr;  // null for top-level windows
    HWND owner = nullptr;
    std::vector<Window*> children;  // z-order, top first
    std::vector<BYTE> extra;  // cbWndExtra bytes (dialogs keep their result, procedure and user data there)
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool destroying = false;
    bool created = false;  // WM_NCCREATE answered
    struct ScrollBar
    {
        int min = 0;
        int max = 0;
        int pos = 0;
    };
    ScrollBar scrollBars[2]{};  // SB_HORZ, SB_VERT
};

// The process's window table and its lock.
std::recursive_mutex& WindowLock();
// The live window of a handle, or null (with no error set). Call under WindowLock.
Window* FindWindowObject(HWND handle);
// The same that sets ERROR_INVALID_WINDOW_HANDLE when there is none.
Window* WindowOrError(HWND handle);
// Top-level windows, z-order, top first. Call under WindowLock.
std::vector<Window*>& TopLevelWindows();
// The siblings list a window lives in.
std::vector<Window*>& SiblingsOf(Window& window);

std::shared_ptr<const WindowClass> FindWindowClass(const char16_t* name, HINSTANCE instance);
bool AnyWindowOfClass(const WindowClass& windowClass);
void RegisterSystemClass(const char16_t* name, WNDPROC procedure, int windowExtra);

// The client area in the window's own rectangle (non-client parts from the styles, and a menu bar's
// row under the caption).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menuBar = false);
// A top-level window with a menu has a menu bar (a child's id is no menu).
bool HasMenuBar(const Window& window);
RECT NonClientInsets(const Window& window);
// The client area's origin on the screen.
POINT ClientOrigin(const Window& window);

// Calls the window's procedure with the lock released; 0 when the window is gone.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// Destroys the windows of a thread that ends.
void DestroyThreadWindows(DWORD threadId);

// Dialog window data (offsets of DWLP_*).
LONG_PTR DialogLong(const Window& window, int offset);

// A window's focus and activation state is per thread.
struct ThreadFocus
{
    HWND focus = nullptr;
    HWND active = nullptr;
};
ThreadFocus& CurrentThreadFocus();
void ActivateByClick(HWND window);

// The procedures of the system classes.
LRESULT CALLBACK ButtonProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProcedure(HWND, UINT, WPARAM, LPARAM);
void RegisterControlClasses();

}  // namespace winplatform
