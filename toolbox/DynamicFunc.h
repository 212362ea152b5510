#pragma once
// System functions bound at run time: a library loaded by name on first use, and functions of it
// looked up once under a lock and cached. ModuleSearch finds, among the modules already loaded, the
// ones that export a given procedure.
#include <atomic>
#include <cstring>

#include "toolbox/WinApi.h"

#include "toolbox/CriticalSection.h"

namespace TavoToolbox
{

class DynamicLib
{
public:
    explicit DynamicLib(const WCHAR* name);
    virtual ~DynamicLib();
    DynamicLib(const DynamicLib&) = delete;
    DynamicLib& operator=(const DynamicLib&) = delete;

    // Loads the library (from `folder` when given) unless it is loaded; raises -12 on failure.
    virtual HMODULE Load(const WCHAR* folder);
    // The same without raising: null when the library cannot be loaded.
    HMODULE LoadQuietly(const WCHAR* folder);
    virtual HMODULE GetHandle();
    virtual void SetHandle(HMODULE handle);

    const WCHAR* GetName() const { return m_name; }

protected:
    WCHAR m_name[MAX_PATH] = {};
    HMODULE m_module = nullptr;
};

// The lookup of DynamicFunc: loads the library, finds the procedure; a missing library or procedure
// raises -12 with `raise`, else is logged and answered with -1 (a system library that the layer
// does not provide then counts as a missing function, so that callers take their fallbacks).
void* GetDynamicProcAddress(DynamicLib* library, const char* name, bool raise);

inline void* const kMissingProc = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

template <typename R>
class DynamicFunc
{
public:
    DynamicFunc(DynamicLib* library, const char* name) : m_library(library)
    {
        CriticalSectionLock lock(m_lock);
        SetName(name, "");
    }
    virtual ~DynamicFunc() = default;
    DynamicFunc(const DynamicFunc&) = delete;
    DynamicFunc& operator=(const DynamicFunc&) = delete;

    // Looks the function up once; a lookup that found nothing is not repeated.
    virtual bool IsAvailable()
    {
        if (m_address.load(std::memory_order_acquire) == nullptr)
        {
            CriticalSectionLock lock(m_lock);
            if (m_address.load(std::memory_order_relaxed) == nullptr)
            {
                m_address.store(GetDynamicProcAddress(m_library, m_name, false), std::memory_order_release);
            }
        }
        return m_address.load(std::memory_order_acquire) != kMissingProc;
    }

    // The function's address; raises -12 when it cannot be found, and answers null when that
    // raise returns (an error already pending is deferred): never an address it did not find.
    virtual void* Get()
    {
        void* address = m_address.load(std::memory_order_acquire);
        if (address != nullptr && address != kMissingProc)
        {
            return address;
        }
        CriticalSectionLock lock(m_lock);
        address = m_address.load(std::memory_order_relaxed);
        if (address == nullptr || address == kMissingProc)
        {
            address = GetDynamicProcAddress(m_library, m_name, true);
            m_address.store(address, std::memory_order_release);
        }
        return address == kMissingProc ? nullptr : address;
    }

    // The address as a typed function pointer.
    template <typename Signature>
    Signature* As()
    {
        return reinterpret_cast<Signature*>(Get());
    }

    const char* GetName() const { return m_name; }

protected:
    explicit DynamicFunc(DynamicLib* library) : m_library(library) {}
    void SetName(const char* name, const char* suffix)
    {
        const size_t length = std::min(std::strlen(name), sizeof m_name - 1 - std::strlen(suffix));
        std::memcpy(m_name, name, length);
        std::strcpy(m_name + length, suffix);
    }

    DynamicLib* m_library;
    char m_name[MAX_PATH] = {};
    std::atomic<void*> m_address{nullptr};
    CriticalSection m_lock;
};

// A function of the Windows SDK with ANSI and wide forms: binds the wide form (name + "W").
template <typename R>
class DynamicSdkFunc : public DynamicFunc<R>
{
public:
    DynamicSdkFunc(DynamicLib* library, const char* name) : DynamicFunc<R>(library)
    {
        CriticalSectionLock lock(this->m_lock);
        this->SetName(name, "W");
    }
};

// A "library" that is whichever loaded module exports a procedure, visited in ascending handle order.
class ModuleSearch : public DynamicLib
{
public:
    ModuleSearch();
    ~ModuleSearch() override;

    // Builds the process's module set when there is none; the found module is GetHandle's.
    HMODULE Load(const WCHAR* folder) override;
    // Moves to the next module after the current one that exports `procName`.
    bool FindNext(const char* procName);
};

}  // namespace TavoToolbox
