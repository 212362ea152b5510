// Questions about loaded modules: handles, file names, exports, the module list.
#include <algorithm>
#include <cstring>
#include <string>

#include "modules/BuiltinModules.h"
#include "modules/ModulePaths.h"
#include "modules/ModuleTable.h"
#include "psapi.h"
#include "windows.h"

namespace winplatform
{
namespace
{

// Drops any folder and gives the leaf names a loaded module may have: "C:\\x\\foo" becomes
// "foo.dll", "libfoo.so" and "foo.so". The completed name is at the front, which ModuleByName
// relies on.
std::vector<std::u16string> NamesFor(std::u16string_view name)
{
    const size_t slash = name.find_last_of(u"\\/");
    return ModuleFileCandidates(
        CompleteModuleName(slash == std::u16string_view::npos ? name : name.substr(slash + 1)));
}

std::shared_ptr<Module> ModuleByName(std::u16string_view name)
{
    const std::vector<std::u16string> leaves = NamesFor(name);
    // Built-in modules come first and are known by the completed name only. A shared object with
    // the same name as a built-in is therefore not reachable by name here, even if it was loaded
    // by path.
    if (const auto builtin = FindBuiltinModule(leaves.front()))
    {
        return builtin;
    }
    return FindLoadedModule(leaves);
}

// Copies a text as GetModuleFileNameW does: on truncation nSize - 1 characters and a
// terminator, the result nSize and the last error 122.
DWORD CopyTruncated(std::u16string_view text, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Strictly less, to leave room for the terminator. Five characters fit a buffer of 6 and
    // return 5; with a buffer of 5, four characters and the terminator are written and 5 is
    // returned.
    if (text.size() < size)
    {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<DWORD>(text.size());
    }
    std::copy_n(text.begin(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// A built-in module lives in the system folder, which a 64-bit machine shows this 32-bit process
// as SysWOW64, as the files of that folder report themselves.
std::u16string PathOf(const Module& module)
{
    if (module.kind != ModuleKind::Builtin)
    {
        return module.windowsPath;
    }
    const std::u16string folder = u"C:\\Windows\\System32";
    const auto host = ModuleHostPath(folder);
    // Mapping to the host and back gives the folder the spelling that its files report. Without a
    // host mapping the plain System32 path is used.
    return (host ? ModuleWindowsPath(*host) : folder) + u"\\" + module.windowsPath;
}

bool IsCurrentProcess(HANDLE process)
{
    // GetCurrentProcess() answers the pseudo handle -1.
    return process == INVALID_HANDLE_VALUE;
}

}  // namespace
}  // namespace winplatform

using namespace winplatform;

// Takes no reference, so the handle is only good while someone else keeps the module loaded, and
// it must not be passed to FreeLibrary on the strength of this call.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (!lpModuleName)
    {
        return ProgramModule()->handle;
    }
    if (const auto module = ModuleByName(lpModuleName))
    {
        return module->handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    const bool pin = dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN;
    const bool unchanged = dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    // Cleared before the checks, so a caller that ignores the result sees null after any failure.
    if (phModule)
    {
        *phModule = nullptr;
    }
    if (!phModule || (dwFlags & ~known) || (pin && unchanged))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Module> module;
    // With this flag lpModuleName is an address inside a module and not text, so it must not reach
    // ModuleByName.
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
    {
        module = FindModuleContaining(lpModuleName);
    }
    else
    {
        module = lpModuleName ? ModuleByName(lpModuleName) : ProgramModule();
    }
    if (!module)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // By default the caller receives a reference that it gives back with FreeLibrary. The
    // unchanged flag skips this and behaves like GetModuleHandleW; pin is passed on and cannot be
    // combined with it.
    if (!unchanged)
    {
        AddModuleReference(module, pin);
    }
    *phModule = module->handle;
    return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    const auto module = FindModule(hModule);
    // A file opened as data has a handle but does not count as a loaded module, so it has no file
    // name to report.
    if (!module || module->kind == ModuleKind::DataFile)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyTruncated(PathOf(*module), lpFilename, nSize);
}

namespace
{

// Functions that Windows exports only from a version on: programs look them up to learn whether
// the system has them.
bool IsExportOfALaterWindows(LPCSTR name)
{
    struct Introduced
    {
        const char* name;
        DWORD major;
    };
    static constexpr Introduced kLater[] = {{"GetProductInfo", 6}};
    // An ordinal is a small number stored in the pointer. It has to be sorted out before strcmp,
    // which would read from that address.
    if (IS_INTRESOURCE(name))
    {
        return false;
    }
    for (const Introduced& later : kLater)
    {
        if (std::strcmp(name, later.name) == 0)
        {
            OSVERSIONINFOW version{};
            version.dwOSVersionInfoSize = sizeof(version);
            // With a reported version of 5.1 GetProductInfo is hidden, since 5 is below 6; from
            // 6.0 on it is visible. If the version cannot be read, the export stays visible.
            return GetVersionExW(&version) && version.dwMajorVersion < later.major;
        }
    }
    return false;
}

}  // namespace

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    const auto module = FindModule(hModule);
    if (!module)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!lpProcName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = 0;
    if (FARPROC address = FindExport(*module, lpProcName, &error))
    {
        // Asked only after the export was found, so a name that is missing anyway keeps the error
        // from FindExport. A hidden function gives the same code as a name that does not exist.
        if (IsExportOfALaterWindows(lpProcName))
        {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return address;
    }
    SetLastError(error);
    return nullptr;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule)
{
    // Modules never receive thread attach and detach calls here, so there is nothing to turn off.
    if (!FindModule(hLibModule))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded)
{
    // Only the pseudo handle is accepted; a real handle gets this error even if it refers to this
    // very process.
    if (!IsCurrentProcess(hProcess))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null array is allowed when cb is 0, which is how callers ask for the size.
    if (!lpcbNeeded || (cb && !lphModule))
    {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const std::vector<HMODULE> modules = ListModules();
    // Rounds down to whole handles: with 4-byte handles, a cb of 10 holds 2. The size reported
    // below covers the full list even when fewer were copied, so a caller can compare it with cb
    // and retry.
    const size_t fits = std::min<size_t>(modules.size(), cb / sizeof(HMODULE));
    std::copy_n(modules.begin(), fits, lphModule);
    *lpcbNeeded = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    return TRUE;
}

DWORD WINAPI GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    if (!IsCurrentProcess(hProcess))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return GetModuleFileNameW(hModule, lpFilename, nSize);
}

DWORD WINAPI GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize)
{
    if (!IsCurrentProcess(hProcess))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto module = FindModule(hModule);
    if (!module || module->kind == ModuleKind::DataFile)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // Built-ins store only a file name, but PathOf puts the system folder in front, so the same
    // cut at the last backslash works for each kind of module.
    const std::u16string path = PathOf(*module);
    const size_t slash = path.find_last_of(u'\\');
    return CopyTruncated(slash == std::u16string::npos ? path : path.substr(slash + 1), lpBaseName, nSize);
}

namespace
{
// The system modules every Windows machine has, so that loading them succeeds even before a
// facility registers its functions there; a function nobody implements answers 127.
const bool g_systemModules = []
{
    for (const char16_t* name : {u"kernel32.dll", u"user32.dll", u"gdi32.dll", u"advapi32.dll",
                                 u"shell32.dll", u"shlwapi.dll", u"psapi.dll", u"version.dll", u"ole32.dll",
                                 u"oleaut32.dll", u"comctl32.dll", u"comdlg32.dll", u"ntdll.dll"})
    {
        // The empty list adds the name without any functions. Other source files may have
        // registered the same name already, so this must not discard what they added.
        RegisterBuiltinModule(name, {});
    }
    return true;
}();

// The && makes the psapi.dll registration depend on the first one returning true. The process
// functions appear twice: under their K32 names in kernel32.dll and their plain names in
// psapi.dll, each pair with the same address, so programs bound either way reach the same code.
const bool g_registered =
    RegisterBuiltinModule(
        u"kernel32.dll",
        {Export("LoadLibraryW", &LoadLibraryW), Export("LoadLibraryA", &LoadLibraryA),
         Export("LoadLibraryExW", &LoadLibraryExW), Export("FreeLibrary", &FreeLibrary),
         Export("GetProcAddress", &GetProcAddress), Export("GetModuleHandleW", &GetModuleHandleW),
         Export("GetModuleHandleA", &GetModuleHandleA), Export("GetModuleFileNameA", &GetModuleFileNameA),
         Export("GetModuleHandleExW", &GetModuleHandleExW), Export("GetModuleFileNameW", &GetModuleFileNameW),
         Export("DisableThreadLibraryCalls", &DisableThreadLibraryCalls),
         Export("K32EnumProcessModules", &EnumProcessModules),
         Export("K32GetModuleFileNameExW", &GetModuleFileNameExW)}) &&
    RegisterBuiltinModule(u"psapi.dll", {Export("EnumProcessModules", &EnumProcessModules),
                                         Export("GetModuleFileNameExW", &GetModuleFileNameExW),
                                         Export("GetModuleBaseNameW", &GetModuleBaseNameW)});
}  // namespace
