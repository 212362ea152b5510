#pragma once
// A shared library of the maker's, and the interface object its exported factory hands out.
#include <cstdint>

#include "DLLString.h"
#include "Status.h"
#include "windows.h"

namespace zt::hvx::osdep
{

class SharedLibrary
{
public:
    SharedLibrary() = default;
    // A leaf without a period gets ".dll"; then Load. A failed load raises nothing.
    SharedLibrary(const DLLWString& path, bool unloadOnDestroy, bool alteredSearchPath);
    SharedLibrary(const SharedLibrary& other);  // loads again when the other is loaded
    SharedLibrary& operator=(const SharedLibrary& other);
    virtual ~SharedLibrary();

    virtual void Load();
    virtual void Unload();
    bool IsLoaded() const { return m_module != nullptr; }
    const DLLWString& Path() const { return m_path; }

    // No-throw: null when missing or not loaded. Else WinError("library not loaded", 9999) or
    // WinError with the last error.
    FARPROC GetSymbol(const char* name, bool noThrow) const;
    FARPROC GetSymbol(const DLLWString& name, bool noThrow) const;

private:
    DLLWString m_path;
    HMODULE m_module = nullptr;
    bool m_unloadOnDestroy = true;
    bool m_alteredSearchPath = false;
};

// The objects factories hand out: the first virtual adds a reference, the second releases one.
struct IRefCounted
{
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~IRefCounted() = default;
};

class InterfaceGetter
{
public:
    // Resets the status to E_FAIL without message or details.
    InterfaceGetter(int32_t version, Status* status, const DLLWString& factoryName);
    // The factory's object, holding the one reference the factory gave (the caller's); null,
    // with the status 0x8ABC7021, without the factory, and null when the status is negative.
    IRefCounted* GetInterface(const SharedLibrary& library) const;

private:
    int32_t m_version;
    Status* m_status;
    DLLWString m_factoryName;
};

}  // namespace zt::hvx::osdep
