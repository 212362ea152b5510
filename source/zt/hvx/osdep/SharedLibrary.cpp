/*
 * Loads a library by path, looks up its exports and asks its factory for a reference-counted
 * object. The path is completed once at construction, and a failed load shows only in IsLoaded or
 * a later GetSymbol. InterfaceGetter presets its status to failure, calls the factory and lets the
 * resulting code decide whether the caller receives the object.
 */
#include "SharedLibrary.h"

#include "Exceptions.h"
#include "Path.h"
#include "ProcAs.h"

namespace zt::hvx::osdep
{

namespace
{

DLLWString Completed(const DLLWString& path)
{
    if (path.empty())
    {
        return path;
    }
    const DLLWString leaf = GetPathLeaf(path);
    if (leaf.empty() || leaf.find(u'.') != DLLWString::npos)
    {
        return path;
    }
    return path + u".dll";
}

}  // namespace

SharedLibrary::SharedLibrary(const DLLWString& path, bool unloadOnDestroy, bool alteredSearchPath)
    : m_path(Completed(path)), m_unloadOnDestroy(unloadOnDestroy), m_alteredSearchPath(alteredSearchPath)
{
    // A virtual call from a constructor runs this class's Load, not an override in a derived
    // class.
    Load();
}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : m_path(other.m_path),
      m_unloadOnDestroy(other.m_unloadOnDestroy),
      m_alteredSearchPath(other.m_alteredSearchPath)
{
    if (other.IsLoaded())
    {
        Load();
    }
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other)
{
    if (this != &other)
    {
        // After the swaps the copy holds the old module together with its old unload flag, and its
        // destructor frees it if that flag says so.
        SharedLibrary copy(other);
        std::swap(m_path, copy.m_path);
        std::swap(m_module, copy.m_module);
        std::swap(m_unloadOnDestroy, copy.m_unloadOnDestroy);
        std::swap(m_alteredSearchPath, copy.m_alteredSearchPath);
    }
    return *this;
}

SharedLibrary::~SharedLibrary()
{
    if (m_unloadOnDestroy && IsLoaded())
    {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

void SharedLibrary::Load()
{
    if (m_path.empty())
    {
        return;
    }
    if (m_alteredSearchPath)
    {
        m_module = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    else
    {
        m_module = LoadLibraryA(DLLString(m_path).c_str());
    }
}

// Frees the module whatever the unload flag says; the path is kept, so Load can be called again.
void SharedLibrary::Unload()
{
    if (m_module)
    {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

FARPROC SharedLibrary::GetSymbol(const char* name, bool noThrow) const
{
    if (!m_module)
    {
        if (noThrow)
        {
            return nullptr;
        }
        ZT_HVX_THROW(WinError(DLLString("library not loaded"), 9999));
    }
    const FARPROC address = GetProcAddress(m_module, name);
    if (!address && !noThrow)
    {
        // Takes the last error, so no other call may come between GetProcAddress and this line.
        ZT_HVX_THROW(WinError());
    }
    return address;
}

FARPROC SharedLibrary::GetSymbol(const DLLWString& name, bool noThrow) const
{
    return GetSymbol(DLLString(name).c_str(), noThrow);
}

InterfaceGetter::InterfaceGetter(int32_t version, Status* status, const DLLWString& factoryName)
    : m_version(version), m_status(status), m_factoryName(factoryName)
{
    // The status must be non-null and outlive this getter, which keeps only the pointer. A factory
    // that never writes it leaves E_FAIL, and GetInterface then returns null.
    m_status->SetFailed();
}

IRefCounted* InterfaceGetter::GetInterface(const SharedLibrary& library) const
{
    using Factory = IRefCounted*(__stdcall*)(int32_t, Status*);
    const auto factory = ProcAs<Factory>(library.GetSymbol(m_factoryName, true));
    if (!factory)
    {
        m_status->SetCode(static_cast<int32_t>(0x8ABC7021u));
        return nullptr;
    }
    // The factory's reference is the caller's: adding one more here would leave the object
    // alive after the caller's only Release.
    IRefCounted* object = factory(m_version, m_status);
    // An object that arrives with a negative code is released here, since the caller sees null and
    // could not do it.
    if (object && m_status->code < 0)
    {
        object->Release();
        return nullptr;
    }
    return m_status->code < 0 ? nullptr : object;
}

}  // namespace zt::hvx::osdep
