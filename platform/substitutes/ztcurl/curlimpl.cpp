// curlimpl: the maker's libcurl build as callers find it (ztcurl\curlimpl.dll in the shared folder),
// here over the host's libcurl. It exports libcurl's functions by their own names plus five
// non-variadic forms ("ztcurl_*") that take a pointer to the caller's remaining arguments.
//
// The host libcurl is opened with dlopen and reached through dlsym: linked normally, each export
// below would resolve to itself. Options naming files arrive as Windows paths in the ANSI code page
// and reach libcurl as host paths.
//
// Built twice: the second build (ZTCURL_WITHOUT_SHARE_STRERROR) lacks curl_share_strerror, as an
// incomplete build would. Tests follow loading and unloading through ZTCURL_LOG (a host path):
// "attach" and "detach" lines are appended there, and one "setopt <option> <value>" line per option
// set (numbers as given, pointers and functions as "null" or "set").
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "files/PathMapping.h"
#include "windows.h"

#define ZTCURL_EXPORT extern "C" __attribute__((visibility("default")))

// The build exports the old multi-socket form under its own name, which the header maps onto the
// newer one; every deprecated entry is still exported.
#undef curl_multi_socket
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// The host library's entries. Filled once when this module is attached; the module refuses to
// load when the host library or one of its entries is missing.
struct HostCurl
{
// One entry a line: clang-format lays a list this long out differently on each pass.
// clang-format off
#define ZTCURL_ENTRIES(X) \
    X(curl_easy_pause) \
    X(curl_easy_strerror) \
    X(curl_easy_escape) \
    X(curl_easy_unescape) \
    X(curl_formadd) \
    X(curl_formfree) \
    X(curl_free) \
    X(curl_getdate) \
    X(curl_global_init_mem) \
    X(curl_slist_append) \
    X(curl_slist_free_all) \
    X(curl_version) \
    X(curl_version_info) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_perform) \
    X(curl_easy_cleanup) \
    X(curl_easy_getinfo) \
    X(curl_easy_duphandle) \
    X(curl_easy_reset) \
    X(curl_easy_recv) \
    X(curl_easy_send) \
    X(curl_global_init) \
    X(curl_global_cleanup) \
    X(curl_multi_init) \
    X(curl_multi_add_handle) \
    X(curl_multi_remove_handle) \
    X(curl_multi_fdset) \
    X(curl_multi_perform) \
    X(curl_multi_cleanup) \
    X(curl_multi_info_read) \
    X(curl_multi_strerror) \
    X(curl_multi_socket) \
    X(curl_multi_socket_action) \
    X(curl_multi_socket_all) \
    X(curl_multi_timeout) \
    X(curl_multi_setopt) \
    X(curl_multi_assign) \
    X(curl_share_init) \
    X(curl_share_setopt) \
    X(curl_share_cleanup) \
    X(curl_share_strerror)
// clang-format on
#define ZTCURL_MEMBER(name) decltype(&::name) name = nullptr;
    ZTCURL_ENTRIES(ZTCURL_MEMBER)
#undef ZTCURL_MEMBER

    bool Load()
    {
        // Kept for the life of the process: the host library and its TLS back end do not unload
        // cleanly, and this module may be loaded again.
        void* const library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            return false;
        }
        bool complete = true;
#define ZTCURL_RESOLVE(name)                                           \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    complete = complete && name != nullptr;
        ZTCURL_ENTRIES(ZTCURL_RESOLVE)
#undef ZTCURL_RESOLVE
        return complete;
    }
};

HostCurl g_host;

void Log(const std::string& what)
{
    const char* const path = std::getenv("ZTCURL_LOG");
    if (!path || !*path)
    {
        return;
    }
    if (FILE* const file = std::fopen(path, "a"))
    {
        std::fprintf(file, "%s\n", what.c_str());
        std::fclose(file);
    }
}

// The host path of a Windows path in the ANSI code page; false when it maps nowhere.
bool ToHostPath(const char* windowsPath, std::string& hostPath)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, windowsPath, -1, nullptr, 0);
    if (length <= 0)
    {
        return false;
    }
    std::u16string wide(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, windowsPath, -1, reinterpret_cast<LPWSTR>(wide.data()), length);
    wide.resize(static_cast<size_t>(length - 1));
    const auto mapped = winplatform::HostPathFor(wide);
    if (!mapped)
    {
        return false;
    }
    hostPath = mapped->string();
    return true;
}

bool IsFileNameOption(CURLoption option)
{
    switch (option)
    {
        case CURLOPT_COOKIEFILE:
        case CURLOPT_COOKIEJAR:
        case CURLOPT_CAINFO:
        case CURLOPT_CAPATH:
        case CURLOPT_SSLCERT:
        case CURLOPT_SSLKEY:
        case CURLOPT_CRLFILE:
        case CURLOPT_ISSUERCERT:
        case CURLOPT_NETRC_FILE:
        case CURLOPT_SSH_PUBLIC_KEYFILE:
        case CURLOPT_SSH_PRIVATE_KEYFILE:
        case CURLOPT_SSH_KNOWNHOSTS:
        case CURLOPT_PROXY_CAINFO:
        case CURLOPT_PROXY_CAPATH:
        case CURLOPT_PROXY_SSLCERT:
        case CURLOPT_PROXY_SSLKEY:
        case CURLOPT_PROXY_CRLFILE:
        case CURLOPT_PROXY_ISSUERCERT:
        case CURLOPT_ALTSVC:
        case CURLOPT_HSTS:
            return true;
        default:
            return false;
    }
}

// The option number's range says what the caller passed: long, pointer, function, curl_off_t,
// blob pointer.
enum class ArgumentKind
{
    Long,
    Pointer,
    Function,
    OffT,
    Unknown
};

ArgumentKind KindOfOption(int option)
{
    switch (option / 10000)
    {
        case 0:
            return ArgumentKind::Long;
        case 1:
        case 4:
            return ArgumentKind::Pointer;
        case 2:
            return ArgumentKind::Function;
        case 3:
            return ArgumentKind::OffT;
        default:
            return ArgumentKind::Unknown;
    }
}

using AnyFunction = void (*)();

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        if (!g_host.Load())
        {
            return FALSE;
        }
        Log("attach");
    }
    else if (reason == DLL_PROCESS_DETACH)
    {
        Log("detach");
    }
    return TRUE;
}

static void LogOption(CURLoption option, const std::string& value)
{
    Log("setopt " + std::to_string(static_cast<int>(option)) + " " + value);
}

ZTCURL_EXPORT CURLcode ztcurl_easy_setopt(CURL* handle, CURLoption option, va_list* arguments)
{
    switch (KindOfOption(option))
    {
        case ArgumentKind::Long:
        {
            const long value = va_arg(*arguments, long);
            LogOption(option, std::to_string(value));
            return g_host.curl_easy_setopt(handle, option, value);
        }
        case ArgumentKind::Function:
        {
            const AnyFunction value = va_arg(*arguments, AnyFunction);
            LogOption(option, value ? "set" : "null");
            return g_host.curl_easy_setopt(handle, option, value);
        }
        case ArgumentKind::OffT:
        {
            const curl_off_t value = va_arg(*arguments, curl_off_t);
            LogOption(option, std::to_string(value));
            return g_host.curl_easy_setopt(handle, option, value);
        }
        case ArgumentKind::Pointer:
        {
            void* const value = va_arg(*arguments, void*);
            LogOption(option, value ? "set" : "null");
            if (value && IsFileNameOption(option))
            {
                const char* const text = static_cast<const char*>(value);
                if (!*text || std::string(text) == "-")  // "" and "-" are no files
                {
                    return g_host.curl_easy_setopt(handle, option, text);
                }
                std::string hostPath;
                if (!ToHostPath(text, hostPath))
                {
                    return CURLE_BAD_FUNCTION_ARGUMENT;
                }
                return g_host.curl_easy_setopt(handle, option, hostPath.c_str());  // libcurl copies it
            }
            return g_host.curl_easy_setopt(handle, option, value);
        }
        case ArgumentKind::Unknown:
            break;
    }
    return CURLE_UNKNOWN_OPTION;
}

ZTCURL_EXPORT CURLcode ztcurl_easy_getinfo(CURL* handle, CURLINFO info, va_list* arguments)
{
    return g_host.curl_easy_getinfo(handle, info, va_arg(*arguments, void*));
}

ZTCURL_EXPORT CURLMcode ztcurl_multi_setopt(CURLM* handle, CURLMoption option, va_list* arguments)
{
    switch (KindOfOption(option))
    {
        case ArgumentKind::Long:
            return g_host.curl_multi_setopt(handle, option, va_arg(*arguments, long));
        case ArgumentKind::Pointer:
            return g_host.curl_multi_setopt(handle, option, va_arg(*arguments, void*));
        case ArgumentKind::Function:
            return g_host.curl_multi_setopt(handle, option, va_arg(*arguments, AnyFunction));
        case ArgumentKind::OffT:
            return g_host.curl_multi_setopt(handle, option, va_arg(*arguments, curl_off_t));
        case ArgumentKind::Unknown:
            break;
    }
    return CURLM_UNKNOWN_OPTION;
}

ZTCURL_EXPORT CURLSHcode ztcurl_share_setopt(CURLSH* handle, CURLSHoption option, va_list* arguments)
{
    switch (option)
    {
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE:
            return g_host.curl_share_setopt(handle, option, va_arg(*arguments, int));
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC:
            return g_host.curl_share_setopt(handle, option, va_arg(*arguments, AnyFunction));
        case CURLSHOPT_USERDATA:
            return g_host.curl_share_setopt(handle, option, va_arg(*arguments, void*));
        default:
            return CURLSHE_BAD_OPTION;
    }
}

// The option and value pairs up to CURLFORM_END become one CURLFORM_ARRAY call: libcurl reads
// every value of an array as a pointer-sized word, lengths included. A nested array is flattened
// into it, since libcurl refuses arrays inside arrays. File names are mapped to host paths.
ZTCURL_EXPORT CURLFORMcode ztcurl_formadd(curl_httppost** first, curl_httppost** last, va_list* arguments)
{
    std::vector<curl_forms> forms;
    std::deque<std::string> hostPaths;
    for (;;)
    {
        const auto option = static_cast<CURLformoption>(va_arg(*arguments, int));
        if (option == CURLFORM_END)
        {
            break;
        }
        switch (option)
        {
            case CURLFORM_NAMELENGTH:
            case CURLFORM_CONTENTSLENGTH:
            case CURLFORM_BUFFERLENGTH:
                forms.push_back(
                    {option, reinterpret_cast<const char*>(static_cast<intptr_t>(va_arg(*arguments, long)))});
                break;
            case CURLFORM_CONTENTLEN:
                forms.push_back({option, reinterpret_cast<const char*>(
                                             static_cast<intptr_t>(va_arg(*arguments, curl_off_t)))});
                break;
            case CURLFORM_ARRAY:
                for (const curl_forms* entry = va_arg(*arguments, const curl_forms*);
                     entry && entry->option != CURLFORM_END; ++entry)
                {
                    forms.push_back(*entry);
                }
                break;
            case CURLFORM_FILE:
            case CURLFORM_FILECONTENT:
            {
                const char* const name = va_arg(*arguments, const char*);
                std::string hostPath;
                if (!name || !ToHostPath(name, hostPath))
                {
                    return CURL_FORMADD_INCOMPLETE;
                }
                hostPaths.push_back(hostPath);
                forms.push_back({option, hostPaths.back().c_str()});
                break;
            }
            default:
                forms.push_back({option, va_arg(*arguments, const char*)});
                break;
        }
    }
    forms.push_back({CURLFORM_END, nullptr});
    return g_host.curl_formadd(first, last, CURLFORM_ARRAY, forms.data(), CURLFORM_END);
}

ZTCURL_EXPORT void curl_formfree(curl_httppost* form)
{
    g_host.curl_formfree(form);
}

// The rest pass straight through.
ZTCURL_EXPORT CURLcode curl_easy_pause(CURL* handle, int bitmask)
{
    return g_host.curl_easy_pause(handle, bitmask);
}
ZTCURL_EXPORT const char* curl_easy_strerror(CURLcode code)
{
    return g_host.curl_easy_strerror(code);
}
ZTCURL_EXPORT char* curl_easy_escape(CURL* handle, const char* text, int length)
{
    return g_host.curl_easy_escape(handle, text, length);
}
ZTCURL_EXPORT char* curl_easy_unescape(CURL* handle, const char* text, int length, int* outLength)
{
    return g_host.curl_easy_unescape(handle, text, length, outLength);
}
ZTCURL_EXPORT void curl_free(void* pointer)
{
    g_host.curl_free(pointer);
}
ZTCURL_EXPORT time_t curl_getdate(const char* text, const time_t* unused)
{
    return g_host.curl_getdate(text, unused);
}
ZTCURL_EXPORT CURLcode curl_global_init_mem(long flags, curl_malloc_callback m, curl_free_callback f,
                                            curl_realloc_callback r, curl_strdup_callback s,
                                            curl_calloc_callback c)
{
    return g_host.curl_global_init_mem(flags, m, f, r, s, c);
}
ZTCURL_EXPORT curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return g_host.curl_slist_append(list, text);
}
ZTCURL_EXPORT void curl_slist_free_all(curl_slist* list)
{
    g_host.curl_slist_free_all(list);
}
ZTCURL_EXPORT char* curl_version()
{
    return g_host.curl_version();
}
ZTCURL_EXPORT curl_version_info_data* curl_version_info(CURLversion age)
{
    return g_host.curl_version_info(age);
}
ZTCURL_EXPORT CURL* curl_easy_init()
{
    return g_host.curl_easy_init();
}
ZTCURL_EXPORT CURLcode curl_easy_perform(CURL* handle)
{
    return g_host.curl_easy_perform(handle);
}
ZTCURL_EXPORT void curl_easy_cleanup(CURL* handle)
{
    g_host.curl_easy_cleanup(handle);
}
ZTCURL_EXPORT CURL* curl_easy_duphandle(CURL* handle)
{
    return g_host.curl_easy_duphandle(handle);
}
ZTCURL_EXPORT void curl_easy_reset(CURL* handle)
{
    g_host.curl_easy_reset(handle);
}
ZTCURL_EXPORT CURLcode curl_easy_recv(CURL* handle, void* buffer, size_t length, size_t* received)
{
    return g_host.curl_easy_recv(handle, buffer, length, received);
}
ZTCURL_EXPORT CURLcode curl_easy_send(CURL* handle, const void* buffer, size_t length, size_t* sent)
{
    return g_host.curl_easy_send(handle, buffer, length, sent);
}
ZTCURL_EXPORT CURLcode curl_global_init(long flags)
{
    return g_host.curl_global_init(flags);
}
ZTCURL_EXPORT void curl_global_cleanup()
{
    g_host.curl_global_cleanup();
}
ZTCURL_EXPORT CURLM* curl_multi_init()
{
    return g_host.curl_multi_init();
}
ZTCURL_EXPORT CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle)
{
    return g_host.curl_multi_add_handle(multi, handle);
}
ZTCURL_EXPORT CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    return g_host.curl_multi_remove_handle(multi, handle);
}
ZTCURL_EXPORT CURLMcode curl_multi_fdset(CURLM* multi, fd_set* read, fd_set* write, fd_set* except,
                                         int* maximum)
{
    return g_host.curl_multi_fdset(multi, read, write, except, maximum);
}
ZTCURL_EXPORT CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    return g_host.curl_multi_perform(multi, running);
}
ZTCURL_EXPORT CURLMcode curl_multi_cleanup(CURLM* multi)
{
    return g_host.curl_multi_cleanup(multi);
}
ZTCURL_EXPORT CURLMsg* curl_multi_info_read(CURLM* multi, int* remaining)
{
    return g_host.curl_multi_info_read(multi, remaining);
}
ZTCURL_EXPORT const char* curl_multi_strerror(CURLMcode code)
{
    return g_host.curl_multi_strerror(code);
}
ZTCURL_EXPORT CURLMcode curl_multi_socket(CURLM* multi, curl_socket_t socket, int* running)
{
    return g_host.curl_multi_socket(multi, socket, running);
}
ZTCURL_EXPORT CURLMcode curl_multi_socket_all(CURLM* multi, int* running)
{
    return g_host.curl_multi_socket_all(multi, running);
}
ZTCURL_EXPORT CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int mask, int* running)
{
    return g_host.curl_multi_socket_action(multi, socket, mask, running);
}
ZTCURL_EXPORT CURLMcode curl_multi_timeout(CURLM* multi, long* milliseconds)
{
    return g_host.curl_multi_timeout(multi, milliseconds);
}
ZTCURL_EXPORT CURLMcode curl_multi_assign(CURLM* multi, curl_socket_t socket, void* data)
{
    return g_host.curl_multi_assign(multi, socket, data);
}
ZTCURL_EXPORT CURLSH* curl_share_init()
{
    return g_host.curl_share_init();
}
ZTCURL_EXPORT CURLSHcode curl_share_cleanup(CURLSH* share)
{
    return g_host.curl_share_cleanup(share);
}
#ifndef ZTCURL_WITHOUT_SHARE_STRERROR
ZTCURL_EXPORT const char* curl_share_strerror(CURLSHcode code)
{
    return g_host.curl_share_strerror(code);
}
#endif
