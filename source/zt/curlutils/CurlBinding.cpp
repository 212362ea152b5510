/*
 * Loads an SSL set-up library and a libcurl build at run time, resolves libcurl's functions into a
 * table of pointers and forwards calls through it. CurlEasyInit starts the load through
 * EnsureCurlLoaded, which works under one lock and publishes the table as its last step. The other
 * forwarders read the table without that lock and fail or do nothing while it is null. UnloadCurl
 * undoes a load that failed part way.
 */
#include "CurlBinding.h"

#include <atomic>
#include <cstdarg>

#include "Exceptions.h"
#include "ProcAs.h"
#include "RegKey.h"
#include "Sync.h"

namespace zt::curlutils
{

using hvx::DLLWString;
using hvx::osdep::SharedLibrary;

// A name's position is its CurlEntry value, so both lists must change together: curl_easy_init is
// element 13 and kCurlEasyInit is 13. Swapped names would still compile and resolve, but
// forwarders would call the wrong function.
const char* const kCurlEntryNames[kCurlEntryCount] = {
    "curl_easy_pause",
    "curl_easy_strerror",
    "curl_easy_escape",
    "curl_easy_unescape",
    "ztcurl_formadd",
    "curl_formfree",
    "curl_free",
    "curl_getdate",
    "curl_global_init_mem",
    "curl_slist_append",
    "curl_slist_free_all",
    "curl_version",
    "curl_version_info",
    "curl_easy_init",
    "ztcurl_easy_setopt",
    "curl_easy_perform",
    "curl_easy_cleanup",
    "ztcurl_easy_getinfo",
    "curl_easy_duphandle",
    "curl_easy_reset",
    "curl_easy_recv",
    "curl_easy_send",
    "curl_global_init",
    "curl_global_cleanup",
    "curl_multi_init",
    "curl_multi_add_handle",
    "curl_multi_remove_handle",
    "curl_multi_fdset",
    "curl_multi_perform",
    "curl_multi_cleanup",
    "curl_multi_info_read",
    "curl_multi_strerror",
    "curl_multi_socket",
    "curl_multi_socket_action",
    "curl_multi_socket_all",
    "curl_multi_timeout",
    "ztcurl_multi_setopt",
    "curl_multi_assign",
    "curl_share_init",
    "ztcurl_share_setopt",
    "curl_share_cleanup",
    "curl_share_strerror",
};

namespace
{

using SslInit = int32_t (*)();
using SslUninit = void (*)(int32_t);
using EasySetoptForm = CURLcode (*)(CURL*, CURLoption, va_list*);
using EasyGetinfoForm = CURLcode (*)(CURL*, CURLINFO, va_list*);

// The process-wide binding. The table is published last and read without the lock; everything
// else is touched only under the loader lock.
struct Binding
{
    std::atomic<const CurlEntryTable*> table{nullptr};
    std::unique_ptr<SharedLibrary> sslLibrary;
    std::unique_ptr<SharedLibrary> curlLibrary;
    SslInit sslInit = nullptr;
    SslUninit sslUninit = nullptr;
    // Zero means there is no successful initialisation to undo; any other value is handed back to
    // sslUninit.
    int32_t sslInitValue = 0;
};

Binding& TheBinding()
{
    static Binding binding;
    return binding;
}

hvx::osdep::CriticalSection& LoaderLock()
{
    static hvx::osdep::CriticalSection lock;
    return lock;
}

template <class F>
F Entry(const CurlEntryTable* table, CurlEntry entry)
{
    return hvx::osdep::ProcAs<F>(table->entries[entry]);
}

// The SSL library is initialised before libcurl is opened. An early return leaves what was loaded
// so far in the binding for EnsureCurlLoaded to clear.
bool LoadUnderLock()
{
    Binding& binding = TheBinding();
    binding.sslLibrary = OpenSharedLibrary(u"ztssl", u"ztsslinit");
    if (!binding.sslLibrary)
    {
        return false;
    }
    binding.sslInit = hvx::osdep::ProcAs<SslInit>(binding.sslLibrary->GetSymbol("ZTSSLINIT_Init", true));
    binding.sslUninit =
        hvx::osdep::ProcAs<SslUninit>(binding.sslLibrary->GetSymbol("ZTSSLINIT_Uninit", true));
    if (!binding.sslInit || !binding.sslUninit)
    {
        return false;
    }
    binding.sslInitValue = binding.sslInit();
    if (binding.sslInitValue == 0)
    {
        return false;
    }
    binding.curlLibrary = OpenSharedLibrary(u"ztcurl", u"curlimpl");
    return binding.curlLibrary && ResolveCurlEntryPoints(*binding.curlLibrary) == 0;
}

}  // namespace

// The acquire load pairs with the release store in ResolveCurlEntryPoints, so a thread that sees
// the pointer also sees the filled entries.
const CurlEntryTable* GetCurlTable()
{
    return TheBinding().table.load(std::memory_order_acquire);
}

int EnsureCurlLoaded()
{
    hvx::osdep::CriticalSectionGuard guard(LoaderLock());
    // A thread that waited for the lock while another one loaded finds the table here and does not
    // load twice.
    if (GetCurlTable())
    {
        return 0;
    }
    bool loaded = false;
    try
    {
        loaded = LoadUnderLock();
    }
    catch (...)
    {
        loaded = false;
    }
    if (!loaded)
    {
        UnloadCurl();
        return 1;
    }
    return 0;
}

DLLWString MakeSharedLibraryPath(const char16_t* folder, const char16_t* name)
{
    if (!folder || !name)
    {
        return DLLWString();
    }
    DLLWString path = hvx::osdep::GetZTSharedDir();
    if (!path.empty() && path[path.length() - 1] != u'\\' && path[path.length() - 1] != u'/')
    {
        path += u"\\";
    }
    path += folder;
    path += u"\\";
    path += name;
    return path;
}

std::unique_ptr<SharedLibrary> OpenSharedLibrary(const char16_t* folder, const char16_t* name)
{
    auto library = std::make_unique<SharedLibrary>(MakeSharedLibraryPath(folder, name), true, false);
    if (!library->IsLoaded())
    {
        return nullptr;
    }
    return library;
}

int ResolveCurlEntryPoints(const SharedLibrary& curlLibrary)
{
    // Owned here until every name is found, so a lookup that throws frees the partly filled table.
    auto table = std::make_unique<CurlEntryTable>();
    try
    {
        for (int entry = 0; entry < kCurlEntryCount; ++entry)
        {
            table->entries[entry] = curlLibrary.GetSymbol(kCurlEntryNames[entry], false);
        }
    }
    catch (const hvx::osdep::OSException&)
    {
        return 1;
    }
    TheBinding().table.store(table.release(), std::memory_order_release);
    return 0;
}

// Takes no lock itself, and no forwarder may be running, since the table's entries point into the
// library released here. It works from any stage of a load: empty pointers are skipped, and
// sslUninit needs a nonzero sslInitValue.
void UnloadCurl()
{
    Binding& binding = TheBinding();
    binding.curlLibrary.reset();
    delete binding.table.exchange(nullptr, std::memory_order_acq_rel);
    if (binding.sslInitValue != 0 && binding.sslUninit)
    {
        binding.sslUninit(binding.sslInitValue);
    }
    binding.sslInitValue = 0;
    // Released only after the call above, because sslUninit points into this library.
    binding.sslLibrary.reset();
    binding.sslInit = nullptr;
    binding.sslUninit = nullptr;
}

CURL* CurlEasyInit()
{
    if (EnsureCurlLoaded() != 0)
    {
        return nullptr;
    }
    return Entry<CURL* (*)()>(GetCurlTable(), kCurlEasyInit)();
}

// Variable arguments cannot be passed on by an ordinary call, so the entry takes a pointer to the
// va_list. The value must have the type libcurl expects, such as 250L rather than 250 for
// CURLOPT_TIMEOUT_MS.
CURLcode CurlEasySetopt(CURL* handle, CURLoption option, ...)
{
    const CurlEntryTable* const table = GetCurlTable();
    if (!table)
    {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, option);
    const CURLcode result = Entry<EasySetoptForm>(table, kZtcurlEasySetopt)(handle, option, &arguments);
    va_end(arguments);
    return result;
}

CURLcode CurlEasyPerform(CURL* handle)
{
    const CurlEntryTable* const table = GetCurlTable();
    return table ? Entry<CURLcode (*)(CURL*)>(table, kCurlEasyPerform)(handle) : CURLE_FAILED_INIT;
}

void CurlEasyCleanup(CURL* handle)
{
    if (const CurlEntryTable* const table = GetCurlTable())
    {
        Entry<void (*)(CURL*)>(table, kCurlEasyCleanup)(handle);
    }
}

CURLcode CurlEasyGetinfo(CURL* handle, CURLINFO info, ...)
{
    const CurlEntryTable* const table = GetCurlTable();
    if (!table)
    {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = Entry<EasyGetinfoForm>(table, kZtcurlEasyGetinfo)(handle, info, &arguments);
    va_end(arguments);
    return result;
}

void CurlFormfree(curl_httppost* form)
{
    if (const CurlEntryTable* const table = GetCurlTable())
    {
        Entry<void (*)(curl_httppost*)>(table, kCurlFormfree)(form);
    }
}

// A null answer leaves the caller's list as it was, so keep the old pointer until the result is
// checked, or the list cannot be freed.
curl_slist* CurlSlistAppend(curl_slist* list, const char* text)
{
    const CurlEntryTable* const table = GetCurlTable();
    return table ? Entry<curl_slist* (*)(curl_slist*, const char*)>(table, kCurlSlistAppend)(list, text)
                 : nullptr;
}

void CurlSlistFreeAll(curl_slist* list)
{
    if (const CurlEntryTable* const table = GetCurlTable())
    {
        Entry<void (*)(curl_slist*)>(table, kCurlSlistFreeAll)(list);
    }
}

}  // namespace zt::curlutils
