// Apartments per thread, the class table behind CoCreateInstance and the task allocator.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "com/BuiltinClasses.h"
#include "objbase.h"

namespace winplatform
{

namespace
{

// The lock guards the map: registering, unregistering and looking up a class each take it first.
struct ClassTable
{
    std::mutex lock;
    // Ordered by the GUID's bytes.
    struct Less
    {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
    };
    std::map<GUID, BuiltinClassFactory, Less> classes;
};

ClassTable& Classes()
{
    // Built on the first call, so a static registration object in another source file can run
    // before this file's own statics. It is never deleted, so it stays usable while static objects
    // are destroyed at exit.
    static auto* table = new ClassTable;
    return *table;
}

struct Apartment
{
    // Successful initializations not yet balanced; the model below means something only while this
    // is above zero.
    ULONG count = 0;
    bool multithreaded = false;
};

thread_local Apartment t_apartment;
// Counts threads, not calls: a thread adds one on its first multithreaded initialization and takes
// it back on its last CoUninitialize.
std::atomic<int> g_multithreadedThreads{0};

}  // namespace

void RegisterBuiltinClass(REFCLSID clsid, BuiltinClassFactory factory)
{
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    table.classes[clsid] = std::move(factory);
}

bool UnregisterBuiltinClass(REFCLSID clsid)
{
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    return table.classes.erase(clsid) > 0;
}

}  // namespace winplatform

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    auto& apartment = winplatform::t_apartment;
    // COINIT_MULTITHREADED is zero, so the model shows only in the absence of the apartment flag.
    const bool multithreaded = !(dwCoInit & COINIT_APARTMENTTHREADED);
    if (apartment.count > 0)
    {
        if (apartment.multithreaded != multithreaded)
        {
            // The count is left alone, so a refused call must not be paired with a CoUninitialize.
            return RPC_E_CHANGED_MODE;
        }
        ++apartment.count;
        return S_FALSE;
    }
    apartment.count = 1;
    apartment.multithreaded = multithreaded;
    if (multithreaded)
    {
        ++winplatform::g_multithreadedThreads;
    }
    return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void WINAPI CoUninitialize()
{
    auto& apartment = winplatform::t_apartment;
    if (apartment.count == 0)
    {
        return;
    }
    if (--apartment.count == 0 && apartment.multithreaded)
    {
        --winplatform::g_multithreadedThreads;
    }
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
    {
        return E_POINTER;
    }
    *ppv = nullptr;
    // A thread that did not join an apartment may still use the process's multithreaded one.
    if (winplatform::t_apartment.count == 0 && winplatform::g_multithreadedThreads == 0)
    {
        return CO_E_NOTINITIALIZED;
    }
    // The factory is copied out and called after the lock is dropped, because it may itself create
    // or register classes and the mutex is not recursive.
    winplatform::BuiltinClassFactory factory;
    {
        auto& table = winplatform::Classes();
        std::lock_guard guard(table.lock);
        const auto it = table.classes.find(rclsid);
        if (it == table.classes.end())
        {
            return REGDB_E_CLASSNOTREG;
        }
        factory = it->second;
    }
    if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown))
    {
        return CLASS_E_NOAGGREGATION;  // an aggregated object is only ever asked for its IUnknown
    }
    return factory(pUnkOuter, riid, ppv);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb)
{
    // malloc(0) may return null, which callers would take for failure, so one byte is requested.
    return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    if (pv && cb == 0)
    {
        std::free(pv);
        return nullptr;
    }
    // When this fails it returns null and the old block stays valid and still owned by the caller.
    return std::realloc(pv, cb == 0 ? 1 : cb);
}

void WINAPI CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}
