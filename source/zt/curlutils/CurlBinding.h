#pragma once
// libcurl reached at run time: the maker's SSL set-up library and libcurl build are loaded from
// the shared folder by the first CurlEasyInit and stay loaded for the life of the process. Every
// other call goes through a forwarder that fails plainly while nothing is loaded.
#include <memory>

#include "CurlApi.h"
#include "DLLString.h"
#include "SharedLibrary.h"

namespace zt::curlutils
{

// The 42 entries of the libcurl build, in the order they are resolved.
enum CurlEntry : int
{
    kCurlEasyPause,
    kCurlEasyStrerror,
    kCurlEasyEscape,
    kCurlEasyUnescape,
    kZtcurlFormadd,
    kCurlFormfree,
    kCurlFree,
    kCurlGetdate,
    kCurlGlobalInitMem,
    kCurlSlistAppend,
    kCurlSlistFreeAll,
    kCurlVersion,
    kCurlVersionInfo,
    kCurlEasyInit,
    kZtcurlEasySetopt,
    kCurlEasyPerform,
    kCurlEasyCleanup,
    kZtcurlEasyGetinfo,
    kCurlEasyDuphandle,
    kCurlEasyReset,
    kCurlEasyRecv,
    kCurlEasySend,
    kCurlGlobalInit,
    kCurlGlobalCleanup,
    kCurlMultiInit,
    kCurlMultiAddHandle,
    kCurlMultiRemoveHandle,
    kCurlMultiFdset,
    kCurlMultiPerform,
    kCurlMultiCleanup,
    kCurlMultiInfoRead,
    kCurlMultiStrerror,
    kCurlMultiSocket,
    kCurlMultiSocketAction,
    kCurlMultiSocketAll,
    kCurlMultiTimeout,
    kZtcurlMultiSetopt,
    kCurlMultiAssign,
    kCurlShareInit,
    kZtcurlShareSetopt,
    kCurlShareCleanup,
    kCurlShareStrerror,
    kCurlEntryCount
};

extern const char* const kCurlEntryNames[kCurlEntryCount];

struct CurlEntryTable
{
    FARPROC entries[kCurlEntryCount];
};

// 0 when libcurl is usable, 1 when it is not. A failed load leaves nothing behind, so the next
// call tries again from the start.
int EnsureCurlLoaded();
// The published table, or null until a load has fully succeeded.
const CurlEntryTable* GetCurlTable();
// shared folder\folder\name; empty when either is absent.
hvx::DLLWString MakeSharedLibraryPath(const char16_t* folder, const char16_t* name);
// The library at MakeSharedLibraryPath(folder, name), unloaded when destroyed; null when it did
// not load.
std::unique_ptr<hvx::osdep::SharedLibrary> OpenSharedLibrary(const char16_t* folder, const char16_t* name);
// 0 and the table published when all 42 names are found; 1 and nothing published otherwise.
int ResolveCurlEntryPoints(const hvx::osdep::SharedLibrary& curlLibrary);
// Releases libcurl, then uninitialises and releases the SSL library. Raises nothing.
void UnloadCurl();

// Forwarders with libcurl's own signatures. Only CurlEasyInit loads; the others answer
// CURLE_FAILED_INIT, null or nothing while the table is null.
CURL* CurlEasyInit();
CURLcode CurlEasySetopt(CURL* handle, CURLoption option, ...);
CURLcode CurlEasyPerform(CURL* handle);
void CurlEasyCleanup(CURL* handle);
CURLcode CurlEasyGetinfo(CURL* handle, CURLINFO info, ...);
void CurlFormfree(curl_httppost* form);
curl_slist* CurlSlistAppend(curl_slist* list, const char* text);
void CurlSlistFreeAll(curl_slist* list);

}  // namespace zt::curlutils
