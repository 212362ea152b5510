// Window classes: the process's class table, the system classes and the class functions.
#include <algorithm>
#include <map>

#include "user/RemotePost.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Keeps the process's window classes in one map from folded name to an immutable, shared class
// record, and implements the functions that register, look up, describe and remove them. Folding
// lowers only A to Z, so "BUTTON" and "Button" are one class while other letters must match
// exactly. Public functions first make sure the system classes exist, then take WindowLock, under
// which the table is read and changed. Lookups hand out shared pointers, so a record outlives its
// removal from the table for as long as someone holds it.
std::u16string Folded(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& c : folded)
    {
        if (c >= u'A' && c <= u'Z')
        {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return folded;
}

struct ClassTable
{
    std::map<std::u16string, std::shared_ptr<const WindowClass>> byName;  // folded names
    // Goes up by one with each registration and is not wound back when a class is removed, so a
    // stale atom does not soon name another class.
    ATOM nextAtom = 0xC000;
};

// The table is allocated once and not destroyed, so it can still be used while static objects are
// torn down at exit. Callers hold WindowLock.
ClassTable& Classes()
{
    static auto* table = new ClassTable;
    return *table;
}

// Call it before taking WindowLock, as the functions here do: RegisterSystemClass needs that lock,
// so a thread waiting here while holding it could block the one doing the registering.
void EnsureSystemClasses()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterControlClasses(); });
}

// Call under WindowLock. A name that is really an atom is searched for by walking the table, since
// the map is keyed by name; a string goes through the map in folded form. Returns null when
// nothing matches.
std::shared_ptr<const WindowClass> FindLocked(const char16_t* name)
{
    auto& table = Classes();
    if (IS_INTRESOURCE(name))
    {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (const auto& [key, found] : table.byName)
        {
            if (found->atom == atom)
            {
                return found;
            }
        }
        return nullptr;
    }
    const auto it = table.byName.find(Folded(name));
    return it == table.byName.end() ? nullptr : it->second;
}

}  // namespace

// Does not call EnsureSystemClasses, because it serves the registration that function starts and
// would re-enter the same call_once. The fixed dialog atom leaves the counter untouched.
void RegisterSystemClass(const char16_t* name, WNDPROC procedure, int windowExtra)
{
    std::lock_guard guard(WindowLock());
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = name;
    windowClass->procedure = procedure;
    windowClass->windowExtra = windowExtra;
    windowClass->system = true;
    // The dialog class keeps its well-known atom, so WC_DIALOG names it.
    windowClass->atom = windowClass->name == u"#32770" ? 0x8002 : Classes().nextAtom++;
    Classes().byName[Folded(name)] = std::move(windowClass);
}

// The instance is ignored: classes are shared by the whole process. The result stays valid after
// the lock is released because the caller owns a share of it.
std::shared_ptr<const WindowClass> FindWindowClass(const char16_t* name, HINSTANCE)
{
    EnsureSystemClasses();
    if (!name)
    {
        return nullptr;
    }
    std::lock_guard guard(WindowLock());
    return FindLocked(name);
}

}  // namespace winplatform

using namespace winplatform;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx)
{
    EnsureSystemClasses();
    // IS_INTRESOURCE comes before the read of the first character, as an atom in the pointer's
    // place must not be dereferenced.
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW) || !lpwcx->lpszClassName || lpwcx->cbWndExtra < 0 ||
        lpwcx->cbClsExtra < 0 || (!IS_INTRESOURCE(lpwcx->lpszClassName) && !*lpwcx->lpszClassName))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(WindowLock());
    const auto existing = FindLocked(lpwcx->lpszClassName);
    // Only an application class blocks the name; a system class may be replaced.
    if (existing && !existing->system)
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = lpwcx->lpszClassName;
    windowClass->style = lpwcx->style;
    windowClass->procedure = lpwcx->lpfnWndProc;
    windowClass->classExtra = lpwcx->cbClsExtra;
    windowClass->windowExtra = lpwcx->cbWndExtra;
    windowClass->instance = lpwcx->hInstance;
    windowClass->icon = lpwcx->hIcon;
    windowClass->cursor = lpwcx->hCursor;
    windowClass->background = lpwcx->hbrBackground;
    windowClass->smallIcon = lpwcx->hIconSm;
    windowClass->atom = Classes().nextAtom++;
    // Copied out first, because the move into the table leaves windowClass empty.
    const ATOM atom = windowClass->atom;
    // An application class of a system class's name hides the system class in this process.
    Classes().byName[Folded(windowClass->name)] = std::move(windowClass);
    return atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass)
{
    if (!lpWndClass)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The older structure has no size or small icon, so the size is filled in to pass the check in
    // RegisterClassExW and the icon is null.
    const WNDCLASSEXW ex{sizeof(WNDCLASSEXW),      lpWndClass->style,         lpWndClass->lpfnWndProc,
                         lpWndClass->cbClsExtra,   lpWndClass->cbWndExtra,    lpWndClass->hInstance,
                         lpWndClass->hIcon,        lpWndClass->hCursor,       lpWndClass->hbrBackground,
                         lpWndClass->lpszMenuName, lpWndClass->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE)
{
    EnsureSystemClasses();
    std::lock_guard guard(WindowLock());
    const auto found = lpClassName ? FindLocked(lpClassName) : nullptr;
    // A system class is refused with the same error as an unknown one.
    if (!found || found->system)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Checked under the same lock as the erase, so the answer cannot change in between for code
    // that respects the lock.
    if (AnyWindowOfClass(*found))
    {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // Uses the record's own name, so a class given by atom is removed as well.
    Classes().byName.erase(Folded(found->name));
    return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx)
{
    const auto found = FindWindowClass(lpszClass, hInstance);
    if (!found || !lpwcx)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpwcx = WNDCLASSEXW{sizeof(WNDCLASSEXW), found->style,    found->procedure, found->classExtra,
                         found->windowExtra,  found->instance, found->icon,      found->cursor,
                         found->background,   nullptr,         lpszClass,        found->smallIcon};
    // The atom serves as the BOOL: it is non-zero for a registered class.
    return found->atom;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount)
{
    // A window the remote lookup knows is answered from its facts, without the lock or the local
    // window table.
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        if (!lpClassName || nMaxCount <= 0)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        const std::u16string_view name(facts->className);
        // One place is kept for the terminator: "Button" with room for 4 gives "But" and returns
        // 3, and room for 1 gives an empty string and 0.
        const size_t count = std::min<size_t>(name.size(), static_cast<size_t>(nMaxCount - 1));
        std::copy_n(name.data(), count, lpClassName);
        lpClassName[count] = 0;
        return static_cast<int>(count);
    }
    // Held until the copy is done, since the window pointer is only good under the lock.
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    if (!window)
    {
        return 0;
    }
    if (!lpClassName || nMaxCount <= 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The name as registered, not the folded key.
    const std::u16string& name = window->windowClass->name;
    const size_t count = std::min<size_t>(name.size(), static_cast<size_t>(nMaxCount - 1));
    std::copy_n(name.data(), count, lpClassName);
    lpClassName[count] = 0;
    return static_cast<int>(count);
}
