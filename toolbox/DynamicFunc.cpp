/*
 * Loads libraries at run time and finds functions in them by name. GetDynamicProcAddress gets the
 * library loaded, looks the name up in the module that GetHandle reports, and turns a miss into a
 * raised error or into a log line with kMissingProc. ModuleSearch fits the same interface but
 * loads nothing: it steps through a sorted set of the process's modules that its instances share.
 * Its m_module is both the answer and the place from which the next step goes on.
 */
#include "toolbox/DynamicFunc.h"

#include <set>
#include <string>
#include <vector>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/ProcessObjects.h"

namespace TavoToolbox
{

// A name longer than MAX_PATH - 1 characters is cut to fit. A null name leaves m_name empty, which
// is how ModuleSearch is built.
DynamicLib::DynamicLib(const WCHAR* name)
{
    if (name != nullptr)
    {
        const size_t length =
            std::min(std::char_traits<WCHAR>::length(name), static_cast<size_t>(MAX_PATH - 1));
        std::char_traits<WCHAR>::copy(m_name, name, length);
        m_name[length] = 0;
    }
}

DynamicLib::~DynamicLib()
{
    // Releases whatever handle m_module holds, also one given through SetHandle. A derived class
    // that only borrows a handle has to clear it in its own destructor, which runs before this
    // one.
    if (m_module != nullptr)
    {
        FreeLibrary(m_module);
    }
}

HMODULE DynamicLib::LoadQuietly(const WCHAR* folder)
{
    // The first module loaded wins: a later call with another folder still gets it.
    if (m_module != nullptr)
    {
        return m_module;
    }
    if (folder != nullptr)
    {
        std::u16string path = folder;
        // An empty folder gets no backslash, so the bare name is passed on instead of a path from
        // the root.
        if (!path.empty() && path.back() != u'\\')
        {
            path += u'\\';
        }
        path += m_name;
        m_module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    else
    {
        m_module = LoadLibraryW(m_name);
    }
    return m_module;
}

HMODULE DynamicLib::Load(const WCHAR* folder)
{
    if (LoadQuietly(folder) == nullptr)
    {
        std::u16string path;
        if (folder != nullptr)
        {
            path = folder;
            if (!path.empty() && path.back() != u'\\')
            {
                path += u'\\';
            }
        }
        path += m_name;
        // RaiseError returns when an error is already under way; the caller then gets null.
        RaiseError(ErrorCodes::WindowsFunctionFailed, u"TavoToolbox: Dynamic library %s was not loaded.",
                   path.c_str());
    }
    return m_module;
}

HMODULE DynamicLib::GetHandle()
{
    return m_module;
}

void DynamicLib::SetHandle(HMODULE handle)
{
    m_module = handle;
}

void* GetDynamicProcAddress(DynamicLib* library, const char* name, bool raise)
{
    if (raise)
    {
        library->Load(nullptr);
    }
    else if (library->GetHandle() == nullptr && library->LoadQuietly(nullptr) == nullptr)
    {
        AddToDebugLog(u"TavoToolbox: Dynamic library %s was not loaded.", library->GetName());
        return kMissingProc;
    }
    // A module search answers its found module through GetHandle, not through Load.
    const HMODULE module = library->GetHandle();
    if (module != nullptr)
    {
        if (const FARPROC address = GetProcAddress(module, name))
        {
            return reinterpret_cast<void*>(address);
        }
    }
    if (raise)
    {
        RaiseError(ErrorCodes::WindowsFunctionFailed,
                   u"TavoToolbox: Dynamic library function %hs was not loaded from library %s.", name,
                   library->GetName());
    }
    else
    {
        AddToDebugLog(u"TavoToolbox: Dynamic library function %hs was not loaded from library %s.", name,
                      library->GetName());
    }
    // With raise set this is reached only if RaiseError returned instead of throwing.
    return kMissingProc;
}

namespace
{

// The process's one module set, sorted by handle value.
std::set<HMODULE>* g_moduleSet = nullptr;

}  // namespace

ModuleSearch::ModuleSearch() : DynamicLib(nullptr) {}

ModuleSearch::~ModuleSearch()
{
    delete g_moduleSet;
    g_moduleSet = nullptr;
    // The search never loaded the module it found, so it must not release it.
    m_module = nullptr;
}

HMODULE ModuleSearch::Load(const WCHAR*)
{
    // The set is a snapshot. Modules loaded later are not seen until a search is destroyed, which
    // drops the set for the next FindNext to rebuild.
    if (g_moduleSet != nullptr)
    {
        return nullptr;
    }
    g_moduleSet = new std::set<HMODULE>;
    DynamicFunc<int>& enumProcessModules = ProcessObjects::Get().enumProcessModules;
    if (enumProcessModules.IsAvailable())
    {
        using EnumFn = BOOL(HANDLE, HMODULE*, DWORD, LPDWORD);
        std::vector<HMODULE> buffer(64);
        for (;;)
        {
            DWORD needed = 0;
            const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(HMODULE));
            if (!enumProcessModules.As<EnumFn>()(GetCurrentProcess(), buffer.data(), bytes, &needed))
            {
                break;
            }
            // needed counts the bytes for the whole list, even beyond the buffer. With 8-byte
            // handles the first pass offers 512 bytes; if 800 are needed, 64 handles are stored
            // and the buffer grows to 100 for another pass. The set absorbs the repeated handles.
            const size_t received = std::min<size_t>(needed / sizeof(HMODULE), buffer.size());
            for (size_t i = 0; i < received; ++i)
            {
                if (buffer[i] != nullptr)
                {
                    g_moduleSet->insert(buffer[i]);
                }
            }
            if (needed <= bytes)
            {
                break;
            }
            buffer.resize(needed / sizeof(HMODULE));
        }
    }
    else if (const HMODULE self = GetModuleHandleW(nullptr))
    {
        // Without the module list, the program's own module is still known.
        g_moduleSet->insert(self);
    }
    return nullptr;
}

bool ModuleSearch::FindNext(const char* procName)
{
    Load(nullptr);
    // upper_bound gives the first handle greater than the current one, so the walk goes on
    // correctly even if the current module is not in the set.
    auto it = m_module == nullptr ? g_moduleSet->begin() : g_moduleSet->upper_bound(m_module);
    for (; it != g_moduleSet->end(); ++it)
    {
        if (GetProcAddress(*it, procName) != nullptr)
        {
            SetHandle(*it);
            return true;
        }
    }
    // m_module keeps the last match, so asking again after the end answers false again and does
    // not restart the walk.
    return false;
}

}  // namespace TavoToolbox
