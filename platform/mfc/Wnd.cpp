// CWnd: the permanent handle map, the framework's window procedure and the creation hook, and the
// routing of window messages, commands and notifications through the message maps.
#include <afxwin.h>

#include <mutex>
#include <unordered_map>

#include "mfc/AfxState.h"

using winplatform::mfc::CurrentThreadState;

namespace
{

// The process-wide table from window handle to the one CWnd attached to it. The mutex guards the
// table and not the objects, so a pointer taken from it stays usable just as long as its owner
// keeps the object.
struct PermanentMap
{
    std::mutex lock;
    std::unordered_map<HWND, CWnd*> byHandle;
};

PermanentMap& Permanent()
{
    // Allocated once and not deleted, so no destructor empties the table at program exit. A CWnd
    // with static lifetime that is destroyed late can still look itself up and detach.
    static auto* map = new PermanentMap;
    return *map;
}

// Restores the handled message when a nested one ends.
class LastMessageScope
{
public:
    // The initialiser copies the outer message before the body overwrites it; the destructor needs
    // that copy. Default() and ReflectLastMsg read lastSentMsg, so after a nested SendMessage
    // returns they must again see the message of the handler that is still running.
    LastMessageScope(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
        : m_saved(CurrentThreadState().lastSentMsg)
    {
        MSG& last = CurrentThreadState().lastSentMsg;
        last.hwnd = hWnd;
        last.message = message;
        last.wParam = wParam;
        last.lParam = lParam;
    }
    ~LastMessageScope() { CurrentThreadState().lastSentMsg = m_saved; }
    LastMessageScope(const LastMessageScope&) = delete;
    LastMessageScope& operator=(const LastMessageScope&) = delete;

private:
    MSG m_saved;
};

// Runs inside CreateWindowExW, before the new window gets its first message. It ties the window to
// the object left in pWndInit and puts AfxWndProc in place, which is how a handler in the message
// map can already see WM_NCCREATE and WM_CREATE.
LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam)
{
    winplatform::mfc::ThreadState& state = CurrentThreadState();
    if (code == HCBT_CREATEWND && state.pWndInit)
    {
        CWnd* pWnd = state.pWndInit;
        const auto hWnd = reinterpret_cast<HWND>(wParam);
        // The handle must be in the permanent map before the procedure is swapped, because
        // AfxWndProc finds its object through that map and treats an unmapped window as a plain
        // one.
        pWnd->Attach(hWnd);
        pWnd->PreSubclassWindow();
        const auto old = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        // AfxWndProc must not become its own super procedure: DefWindowProc would then call back
        // into it without end. A procedure already stored in m_pfnSuper is kept.
        if (old != &AfxWndProc && !pWnd->m_pfnSuper)
        {
            pWnd->m_pfnSuper = old;
        }
        // Clearing the pointer tells UnhookWindowCreate that the window arrived. It also keeps
        // windows created later in the same call, such as the controls of a dialog template, from
        // being attached to this object.
        state.pWndInit = nullptr;
    }
    return CallNextHookEx(state.hHookOldCbtFilter, code, wParam, lParam);
}

}  // namespace

namespace winplatform::mfc
{

// The hook, the pending object, the current messages, the temporary objects and the menu tracking
// are kept per thread. Windows and their messages belong to the thread that created them, so this
// state needs no lock.
ThreadState& CurrentThreadState()
{
    static thread_local ThreadState state;
    return state;
}

// Returns a reference, so the caller can set the thread's object through it as well as read it. It
// is null until something assigns it.
CWinThread*& CurrentThreadObject()
{
    static thread_local CWinThread* thread = nullptr;
    return thread;
}

// Announces pWnd as the object for the next window this thread creates. Pair it with
// UnhookWindowCreate straight after the creation call. When a WM_CREATE handler creates a child,
// the outer hook is still installed and is reused; just the pending object changes.
void HookWindowCreate(CWnd* pWnd)
{
    ThreadState& state = CurrentThreadState();
    if (!state.hHookOldCbtFilter)
    {
        state.hHookOldCbtFilter = SetWindowsHookExW(WH_CBT, CbtFilterHook, nullptr, GetCurrentThreadId());
    }
    state.pWndInit = pWnd;
}

// Removes the hook and reports whether the window reached it. FALSE means pWndInit was still
// waiting, so no window was attached and no WM_NCDESTROY will come; the caller then has to call
// PostNcDestroy itself. After a nested creation the hook is already gone, and the outer call still
// returns TRUE.
BOOL UnhookWindowCreate()
{
    ThreadState& state = CurrentThreadState();
    if (state.hHookOldCbtFilter)
    {
        UnhookWindowsHookEx(state.hHookOldCbtFilter);
        state.hHookOldCbtFilter = nullptr;
    }
    if (state.pWndInit)
    {
        state.pWndInit = nullptr;
        return FALSE;
    }
    return TRUE;
}

}  // namespace winplatform::mfc

// ---- The framework's window procedure ----

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Has to stand before WindowProc: handlers reached from there may call Default(), which takes
    // its parameters from this record and not from its caller.
    const LastMessageScope scope(hWnd, nMsg, wParam, lParam);
    // A top-level dialog that did not move or show itself while it initialised is centred on its
    // owner, as the framework does.
    RECT before{};
    DWORD styleBefore = 0;
    if (nMsg == WM_INITDIALOG)
    {
        ::GetWindowRect(hWnd, &before);
        styleBefore = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
    }
    const LRESULT result = pWnd->WindowProc(nMsg, wParam, lParam);
    // IsWindow is tested before pWnd is used again, since the initialisation may have destroyed
    // the window. A dialog that was visible before, or is now visible or a child, keeps its place.
    if (nMsg == WM_INITDIALOG && ::IsWindow(hWnd) && !(styleBefore & WS_VISIBLE) &&
        !(pWnd->GetStyle() & (WS_VISIBLE | WS_CHILD)))
    {
        RECT after{};
        ::GetWindowRect(hWnd, &after);
        // An owner that is still enabled means the dialog is not running modally over it, and such
        // a dialog is not centred. With no owner or a disabled one, an unchanged top-left corner
        // shows that the initialisation chose no position of its own.
        const HWND owner = ::GetWindow(hWnd, GW_OWNER);
        if (after.left == before.left && after.top == before.top && (!owner || !::IsWindowEnabled(owner)) &&
            pWnd->CheckAutoCenter())
        {
            pWnd->CenterWindow();
        }
    }
    return result;
}

// The procedure installed on attached windows. A window whose object has been detached while the
// procedure is still in place falls through to the system's default handling.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (!pWnd || pWnd->m_hWnd != hWnd)
    {
        return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
    }
    return AfxCallWndProc(pWnd, hWnd, nMsg, wParam, lParam);
}

// The message last fetched by this thread's loop, which is separate from lastSentMsg, the message
// now being handled. RunModalLoop peeks into this same storage, so the pointer stays valid but its
// content changes with the loop.
MSG* AfxGetCurrentMessage()
{
    return &CurrentThreadState().msgCur;
}

// ---- CCmdTarget ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The root of the map chain. The single entry with a null handler ends the inner loop of
    // FindEntry, and the null base function ends the outer one.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// Searches the most derived map first and then its bases, so a derived class's entry hides the
// base's entry for the same message, code and ID. Within one map the first match wins. The ID
// range is inclusive: an entry from 100 to 105 takes both 100 and 105.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT nMessage, UINT nCode, UINT nID) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry)
        {
            // A registered message gets its number at run time, so the entry points to the
            // variable that holds it and the value is read at each search.
            const UINT message = entry->pnRegistered ? *entry->pnRegistered : entry->nMessage;
            if (entry->pnRegistered && !message)
            {
                continue;  // a registration that failed names no message
            }
            if (message == nMessage && entry->nCode == nCode && nID >= entry->nID && nID <= entry->nLastID)
            {
                return entry;
            }
        }
    }
    return nullptr;
}

// nCode carries two values: the message in the high word and the notification code in the low
// word. A plain command has a zero high word and counts as WM_COMMAND. For example 0x004EFFFE
// splits into message 0x004E, WM_NOTIFY, and code 0xFFFE.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void*)
{
    // The cast to unsigned matters for reflected messages, whose high word can make the int
    // negative; the shift must bring back the same 16 bits.
    UINT nMsg = HIWORD(static_cast<UINT>(nCode));
    const UINT code = LOWORD(static_cast<UINT>(nCode));
    if (nMsg == 0)
    {
        nMsg = WM_COMMAND;
    }
    const AFX_MSGMAP_ENTRY* entry = FindEntry(nMsg, code, nID);
    if (!entry)
    {
        return FALSE;
    }
    AFX_HANDLER_CALL call;
    call.message = nMsg;
    call.nID = nID;
    // A handler gets a valid place for its result even when the caller supplied none.
    LRESULT ignored = 0;
    call.pResult = &ignored;
    // pExtra is untyped. For these two messages it must point to the pair of header and result
    // that OnNotify and ReflectChildNotify build; a caller passing something else here would have
    // it read as that pair.
    if (pExtra && (nMsg == WM_NOTIFY || nMsg == WM_NOTIFY + WM_REFLECT_BASE))
    {
        const auto* notify = static_cast<const std::pair<NMHDR*, LRESULT*>*>(pExtra);
        call.pNMHDR = notify->first;
        call.pResult = notify->second ? notify->second : &ignored;
    }
    // The handler's own answer is returned, so a matching entry can still report the command as
    // not handled and let the routing go on.
    return entry->pfn(this, call);
}

[[noreturn]] void AfxThrowUserException()
{
    throw CUserException();
}

[[noreturn]] void AfxThrowNotSupportedException()
{
    throw CNotSupportedException();
}

// ---- CWnd: objects and handles ----

CWnd::CWnd() = default;

// Stores the handle without entering it in the permanent map. FromHandle builds its temporary
// objects this way, and the destructor's map check then leaves their windows alone.
CWnd::CWnd(HWND hWnd) : m_hWnd(hWnd) {}

// By the time this body runs the derived parts are gone, so virtual calls made while the window is
// destroyed reach CWnd's versions. A derived class that needs its own OnDestroy or PostNcDestroy
// has to destroy the window earlier.
CWnd::~CWnd()
{
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
    {
        // An object that goes while its window lives takes the window with it.
        DestroyWindow();
        // Normally OnNcDestroy has detached the object by now. If the window could not be
        // destroyed, the map entry must still go, or it would point to a dead object.
        if (m_hWnd)
        {
            Detach();
        }
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!hWnd)
    {
        return nullptr;
    }
    PermanentMap& map = Permanent();
    std::lock_guard guard(map.lock);
    const auto it = map.byHandle.find(hWnd);
    return it == map.byHandle.end() ? nullptr : it->second;
}

// Gives the attached object if there is one, otherwise a temporary wrapper for this thread. The
// same handle yields the same wrapper until DeleteTempMap runs, so callers must not store the
// pointer beyond that. A null handle gives null.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
    {
        return nullptr;
    }
    if (CWnd* permanent = FromHandlePermanent(hWnd))
    {
        return permanent;
    }
    auto& temporaries = CurrentThreadState().temporaries;
    auto& object = temporaries[hWnd];
    if (!object)
    {
        object = std::make_unique<CWnd>(hWnd);
    }
    return object.get();
}

void CWnd::DeleteTempMap()
{
    // The map is moved out first, so a lookup made while the wrappers are being destroyed works on
    // the thread's own map and not on the one being walked.
    auto temporaries = std::move(CurrentThreadState().temporaries);
    for (auto& [handle, object] : temporaries)
    {
        object->m_hWnd = nullptr;  // a temporary object never owned its window
    }
}

// One object has at most one window, and one window at most one permanent object. The call fails
// without changing anything for a null handle, for an object that already has a window and for a
// handle already in the map.
BOOL CWnd::Attach(HWND hWndNew)
{
    if (!hWndNew || m_hWnd)
    {
        return FALSE;
    }
    {
        PermanentMap& map = Permanent();
        std::lock_guard guard(map.lock);
        if (!map.byHandle.emplace(hWndNew, this).second)
        {
            return FALSE;  // another object has the window already
        }
    }
    m_hWnd = hWndNew;
    return TRUE;
}

// Gives up the handle without destroying the window and returns it; a second call returns null.
// The entry is erased only if it points to this object, so a temporary wrapper cannot remove the
// permanent object of the same window.
HWND CWnd::Detach()
{
    const HWND hWnd = m_hWnd;
    if (hWnd)
    {
        PermanentMap& map = Permanent();
        std::lock_guard guard(map.lock);
        const auto it = map.byHandle.find(hWnd);
        if (it != map.byHandle.end() && it->second == this)
        {
            map.byHandle.erase(it);
        }
    }
    m_hWnd = nullptr;
    return hWnd;
}

// Takes over a window that already exists, in the same order as the creation hook: map entry,
// PreSubclassWindow, then the procedure. The previous procedure becomes m_pfnSuper and goes on
// handling what the message maps leave over.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!::IsWindow(hWnd) || !Attach(hWnd))
    {
        return FALSE;
    }
    PreSubclassWindow();
    const auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (!m_pfnSuper && old != &AfxWndProc)
    {
        m_pfnSuper = old;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    const HWND hWndControl = pParent ? ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)) : nullptr;
    return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

// Puts the old procedure back before detaching, because Detach clears the m_hWnd that the call
// needs. The window lives on; its handle is returned.
HWND CWnd::UnsubclassWindow()
{
    if (m_pfnSuper)
    {
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        m_pfnSuper = nullptr;
    }
    return Detach();
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!cs.lpszClass)
    {
        // The framework's own class for windows created without one.
        static const ATOM atom = []
        {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.style = 0;
            // The creation hook replaces this procedure with AfxWndProc and keeps it as
            // m_pfnSuper, so unhandled messages end in the system's default handling.
            windowClass.lpfnWndProc = ::DefWindowProcW;
            windowClass.lpszClassName = u"AfxWnd";
            return RegisterClassExW(&windowClass);
        }();
        (void)atom;
        cs.lpszClass = u"AfxWnd";
    }
    return TRUE;
}

void CWnd::PostNcDestroy() {}

void CWnd::DoDataExchange(CDataExchange*) {}

void CWnd::WinHelp(DWORD_PTR, UINT) {}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void*)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

// Converts the rectangle into position and size: left 10, top 20, right 110, bottom 70 gives x 10,
// y 20, width 100 and height 50. For a child window the menu parameter carries the control ID.
BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, AfxSafeHwnd(pParentWnd),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    // The initialiser follows the member order of CREATESTRUCTW, where height comes before width
    // and y before x. PreCreateWindow may change these fields, which is why the creation call
    // below reads cs and not the parameters.
    CREATESTRUCTW cs{lpParam, AfxGetInstanceHandle(),     nIDorHMenu,     hWndParent,    nHeight,  nWidth, y,
                     x,       static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    if (!PreCreateWindow(cs))
    {
        // No window exists that could send WM_NCDESTROY, so the object's final notification is
        // given here.
        PostNcDestroy();
        return FALSE;
    }
    winplatform::mfc::HookWindowCreate(this);
    const HWND hWnd =
        ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                          cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    if (!winplatform::mfc::UnhookWindowCreate())
    {
        PostNcDestroy();  // the window never came to the hook
    }
    // Uses the local handle and no member, since an override of PostNcDestroy may have deleted the
    // object.
    return hWnd != nullptr;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
    {
        return FALSE;
    }
    const HWND hWnd = m_hWnd;
    // Determined before the destruction, because OnNcDestroy removes the entry and PostNcDestroy
    // may delete the object. For a permanent object the test below therefore stops at this flag
    // and touches no member.
    const bool permanent = FromHandlePermanent(hWnd) == this;
    const BOOL result = ::DestroyWindow(hWnd);
    // A window the framework does not route (not subclassed) leaves its object here.
    if (!permanent && m_hWnd == hWnd && !::IsWindow(hWnd))
    {
        Detach();
    }
    return result;
}

// ---- CWnd: routing ----

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
    {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

// Hands the message to the procedure the window had before it was attached, such as that of a
// button or a dialog, or to the system's default when there was none.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
    {
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Repeats the message being handled with its original parameters. Changing a handler's arguments
// has no effect on what is passed on; a handler that wants other values must call DefWindowProc
// itself.
LRESULT CWnd::Default()
{
    const MSG& last = CurrentThreadState().lastSentMsg;
    return DefWindowProc(last.message, last.wParam, last.lParam);
}

// TRUE means the message is finished and *pResult holds the answer; FALSE leaves *pResult unset
// and makes WindowProc call DefWindowProc. Commands and notifications have their own routes, and
// other messages are looked up in the maps with code 0 and ID 0.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    LRESULT result = 0;
    // A popup tracked through the plain function is known from its first WM_INITMENUPOPUP on.
    if (message == WM_INITMENUPOPUP || message == WM_EXITMENULOOP)
    {
        auto& state = CurrentThreadState();
        if (message == WM_EXITMENULOOP && state.hTrackingWindow == m_hWnd)
        {
            state.hTrackingMenu = nullptr;
            state.hTrackingWindow = nullptr;
        }
        else if (message == WM_INITMENUPOPUP && (state.hTrackingWindow != m_hWnd || !state.hTrackingMenu))
        {
            state.hTrackingWindow = m_hWnd;
            state.hTrackingMenu = reinterpret_cast<HMENU>(wParam);
        }
    }
    if (message == WM_COMMAND)
    {
        if (OnCommand(wParam, lParam))
        {
            *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY)
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->hwndFrom && OnNotify(wParam, lParam, &result))
        {
            *pResult = result;
            return TRUE;
        }
        return FALSE;
    }
    // A control answers its own colour request first; a brush from it wins over the parent's.
    const bool colourRequest = message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
    const auto control = reinterpret_cast<HWND>(lParam);
    bool reflected = false;
    // The window itself is excluded, so a message box or dialog asking about its own background is
    // not reflected back to itself.
    if (colourRequest && control && control != m_hWnd)
    {
        reflected = ReflectLastMsg(control, &result);
        // A zero result means the control answered without a brush. The parent's handler then gets
        // its turn, and the control's answer is kept in reserve.
        if (reflected && result)
        {
            *pResult = result;
            return TRUE;
        }
    }
    if (const AFX_MSGMAP_ENTRY* entry = FindEntry(message, 0, 0))
    {
        AFX_HANDLER_CALL call;
        call.message = message;
        call.wParam = wParam;
        call.lParam = lParam;
        call.pResult = &result;
        if (entry->pfn(this, call))
        {
            *pResult = result;
            return TRUE;
        }
        return FALSE;
    }
    // The control took the message and the parent has no entry for it, so the control's answer
    // stands.
    if (reflected)
    {
        *pResult = result;
        return TRUE;
    }
    // Scrolls go to the control, which may answer them itself.
    const bool scroll = message == 0x0114 /* WM_HSCROLL */ || message == 0x0115 /* WM_VSCROLL */;
    // Here the parent's own entry came first, unlike with colour requests. A zero lParam means the
    // window's standard scroll bar, which has no control to ask.
    if (scroll && lParam && ReflectLastMsg(control, &result))
    {
        *pResult = result;
        return TRUE;
    }
    return FALSE;
}

// Tries the control's own map first and then this window's command routing. A control with ID 0
// can still handle its reflected notification, but the command goes no further.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT nID = LOWORD(wParam);
    const auto hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    // UpdateData is moving values into the controls: their notifications are held back.
    if (CurrentThreadState().hLockoutNotifyWindow == m_hWnd)
    {
        return TRUE;
    }
    if (!hWndCtrl)
    {
        if (nID == 0)
        {
            return FALSE;
        }
        // An accelerator arrives with 1 in the high word and a menu item with 0. Both become
        // CN_COMMAND, so one map entry serves both.
        nCode = CN_COMMAND;  // menus and accelerators
    }
    else
    {
        if (ReflectLastMsg(hWndCtrl))
        {
            return TRUE;  // the control handled its own notification
        }
        if (nID == 0)
        {
            return FALSE;
        }
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

// Needs a header that is not null, which OnWndMsg has checked. The ID is asked from the control
// itself while it is a window; otherwise the header's field is used.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    const HWND hWndCtrl = header->hwndFrom;
    const int id = ::IsWindow(hWndCtrl) ? ::GetDlgCtrlID(hWndCtrl) : static_cast<int>(header->idFrom);
    if (CurrentThreadState().hLockoutNotifyWindow == m_hWnd)
    {
        return TRUE;
    }
    if (ReflectLastMsg(hWndCtrl, pResult))
    {
        return TRUE;
    }
    std::pair<NMHDR*, LRESULT*> notify{header, pResult};
    // The ID is cut to 16 bits before it is widened again, so a control ID of -1 is looked up as
    // 65535 and not as 4294967295.
    return OnCmdMsg(static_cast<UINT>(static_cast<WORD>(id)),
                    static_cast<int>(MAKELONG(header->code, WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Offers the message now being handled to the child's object. It takes no message of its own, so
// it is meaningful only inside the handling of the message to be reflected. A child without a
// permanent object has no map to ask, and the parent goes on.
BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult)
{
    CWnd* pWnd = FromHandlePermanent(hWndChild);
    if (!pWnd)
    {
        return FALSE;
    }
    const MSG& last = CurrentThreadState().lastSentMsg;
    return pWnd->OnChildNotify(last.message, last.wParam, last.lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Looks the message up in the control's own maps under its number plus WM_REFLECT_BASE, so a
// control can tell its reflected messages from those sent to it. The qualified OnCmdMsg calls skip
// overrides, which keeps a reflected notification out of a derived class's command routing.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message)
    {
        case WM_COMMAND:
            // Reflected entries are searched with ID 0, since the control is itself the sender.
            // The notification code moves from the high word of wParam to the low word of the
            // packed code.
            if (CCmdTarget::OnCmdMsg(0,
                                     static_cast<int>(MAKELONG(HIWORD(wParam), WM_REFLECT_BASE + WM_COMMAND)),
                                     nullptr, nullptr))
            {
                if (pResult)
                {
                    *pResult = 1;
                }
                return TRUE;
            }
            return FALSE;
        case WM_NOTIFY:
        {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            std::pair<NMHDR*, LRESULT*> notify{header, pResult};
            // An _EX handler answering FALSE lets the parent handle the notification too.
            return CCmdTarget::OnCmdMsg(
                0, static_cast<int>(MAKELONG(header->code, WM_REFLECT_BASE + WM_NOTIFY)), &notify, nullptr);
        }
        default:
        {
            LRESULT result = 0;
            if (OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, &result))
            {
                if (pResult)
                {
                    *pResult = result;
                }
                return TRUE;
            }
            return FALSE;
        }
    }
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// Lets the window that is to receive the message, and then its parents, filter it before it is
// dispatched. hWndStop gets its turn as well before the walk ends. A message without a window ends
// at once with FALSE.
BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd))
    {
        if (CWnd* pWnd = FromHandlePermanent(hWnd); pWnd && pWnd->PreTranslateMessage(pMsg))
        {
            return TRUE;
        }
        if (hWnd == hWndStop)
        {
            break;
        }
    }
    return FALSE;
}

// ---- CWnd: the framework's messages ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

namespace
{

// The menu object of the menu, or of one of its submenus, that holds the item.
CMenu* MenuHoldingItem(HMENU menu, UINT itemId, int depth = 0)
{
    // The depth limit bounds the recursion. GetMenuItemCount gives -1 for an invalid menu, which
    // also leaves the loop without a pass.
    const int count = menu && depth < 16 ? ::GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i)
    {
        if (const HMENU sub = ::GetSubMenu(menu, i))
        {
            if (CMenu* found = MenuHoldingItem(sub, itemId, depth + 1))
            {
                return found;
            }
        }
        else if (::GetMenuItemID(menu, i) == itemId)
        {
            return CMenu::FromHandlePermanent(menu);
        }
    }
    return nullptr;
}

}  // namespace

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    if (lpMeasureItemStruct && lpMeasureItemStruct->CtlType == ODT_MENU)
    {
        // The measure request names the item but not its menu, so the menu has to be searched for:
        // from the tracked popup if this window is tracking one, otherwise from the menu bar.
        const auto& state = CurrentThreadState();
        const HMENU start = state.hTrackingWindow == m_hWnd ? state.hTrackingMenu : ::GetMenu(m_hWnd);
        if (CMenu* menu = MenuHoldingItem(start, lpMeasureItemStruct->itemID))
        {
            menu->MeasureItem(lpMeasureItemStruct);
            return;
        }
    }
    else if (lpMeasureItemStruct)
    {
        // This request carries a control ID and no window handle, so the control must be found
        // before the message can be reflected to it.
        if (const HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(lpMeasureItemStruct->CtlID));
            control && ReflectLastMsg(control))
        {
            return;
        }
    }
    Default();
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT)
{
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct && lpDrawItemStruct->CtlType == ODT_MENU)
    {
        // For menus hwndItem holds the menu's handle, so no search is needed as in OnMeasureItem.
        // A menu without a permanent object falls through to Default().
        if (CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(lpDrawItemStruct->hwndItem)))
        {
            menu->DrawItem(lpDrawItemStruct);
            return;
        }
    }
    else if (lpDrawItemStruct && ReflectLastMsg(lpDrawItemStruct->hwndItem))
    {
        return;
    }
    Default();
}

// The last message of a window, and the point where object and window part. The order matters: the
// old procedure still needs the window attached, and PostNcDestroy comes last because an override
// may delete the object.
void CWnd::OnNcDestroy()
{
    // The main window's end ends its thread's message loop.
    if (CWinThread* pThread = AfxGetThread())
    {
        if (pThread->m_pMainWnd == this)
        {
            PostQuitMessage(0);
            pThread->m_pMainWnd = nullptr;
        }
        if (pThread->m_pActiveWnd == this)
        {
            pThread->m_pActiveWnd = nullptr;
        }
    }
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this)
    {
        pApp->m_pMainWnd = nullptr;
    }
    // Remembered so that a procedure change made while the old procedure handles this message is
    // noticed. In that case the new procedure is left in place and not overwritten with
    // m_pfnSuper.
    const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
    Default();
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == procedure && m_pfnSuper)
    {
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
}

// This and the handlers below up to OnParentNotify pass the message on through Default(). An
// override that calls its base version thus runs the window's original procedure. A result of -1
// from OnCreate makes the creation fail.
int CWnd::OnCreate(LPCREATESTRUCTW)
{
    return static_cast<int>(Default());
}

void CWnd::OnDestroy()
{
    Default();
}

void CWnd::OnClose()
{
    Default();
}

void CWnd::OnPaint()
{
    Default();
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

void CWnd::OnSize(UINT, int, int)
{
    Default();
}

void CWnd::OnMove(int, int)
{
    Default();
}

void CWnd::OnShowWindow(BOOL, UINT)
{
    Default();
}

void CWnd::OnEnable(BOOL)
{
    Default();
}

void CWnd::OnSetFocus(CWnd*)
{
    Default();
}

void CWnd::OnKillFocus(CWnd*)
{
    Default();
}

void CWnd::OnActivate(UINT, CWnd*, BOOL)
{
    Default();
}

BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT)
{
    return static_cast<BOOL>(Default());
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}

void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}

void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnKeyUp(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnSysKeyDown(UINT, UINT, UINT)
{
    Default();
}

void CWnd::OnChar(UINT, UINT, UINT)
{
    Default();
}

UINT CWnd::OnGetDlgCode()
{
    return static_cast<UINT>(Default());
}

HCURSOR CWnd::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(Default());
}

void CWnd::OnParentNotify(UINT, LPARAM)
{
    Default();
}

// ---- CWnd: dialogs from templates ----

BOOL CWnd::CreateDlgIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst)
{
    if (!lpDialogTemplate)
    {
        return FALSE;
    }
    if (!hInst)
    {
        hInst = AfxGetResourceHandle();
    }
    m_nModalResult = -1;
    // Set before the creation, so that EndModalLoop called from OnInitDialog can clear it. The
    // test after the creation then finds the flag missing and destroys the dialog.
    m_nFlags |= WF_CONTINUEMODAL;
    winplatform::mfc::HookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(
        hInst, lpDialogTemplate, AfxSafeHwnd(pParentWnd),
        [](HWND hDlg, UINT message, WPARAM, LPARAM) -> INT_PTR
        {
            // FALSE leaves the message to the dialog manager. The message maps have had their turn
            // already, because AfxWndProc runs first and reaches this procedure through
            // m_pfnSuper.
            if (message != WM_INITDIALOG)
            {
                return FALSE;
            }
            // The creation hook has attached the object by now, so the handle leads back to it.
            // The value of OnInitDialog goes to the dialog manager, where TRUE asks it to set the
            // default focus.
            auto* pDlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hDlg));
            return pDlg ? pDlg->OnInitDialog() : TRUE;
        },
        0);
    if (!winplatform::mfc::UnhookWindowCreate())
    {
        PostNcDestroy();
    }
    // A dialog that ended during its initialisation is gone before it is seen.
    if (hWnd && !(m_nFlags & WF_CONTINUEMODAL))
    {
        ::DestroyWindow(hWnd);
        hWnd = nullptr;
    }
    return hWnd != nullptr;
}

// Asked by AfxCallWndProc after WM_INITDIALOG. An override that returns FALSE keeps the dialog
// where its template put it.
BOOL CWnd::CheckAutoCenter()
{
    return TRUE;
}
