// The library's exported functions: the WebDAV interface and the run-time's module hooks. No
// exception leaves them; statuses come back negated (the client's own negative statuses positive,
// transfer codes negative), their own argument checks as -1.
#include <cstdio>
#include <exception>
#include <new>

#include "DavStatus.h"
#include "GraphonHost.h"
#include "HostArrayListing.h"
#include "HostModule.h"
#include "Manager.h"
#include "RemotePath.h"

#define DAV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace zt::webdav;

namespace
{

template <typename Body>
int32_t Guarded(Body body)
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        return -2;
    }
    catch (...)
    {
        return -DAV_STATUS_UNEXPECTED;
    }
}

void NoOpCompletion(uint32_t, int32_t, int32_t, void*) {}

enum class FileOperation
{
    List,
    Read,
    Delete,
};

// Composes the path, runs one request and waits for it without a time-out.
int32_t RunFileOperation(FileOperation operation, uint32_t session, const char* path, const char* localPath,
                         void* userData)
{
    if (!path)
    {
        return kDavBadArgument;
    }
    const auto remote = ComposeRemotePath(path);
    if (!remote)
    {
        std::fputs(operation == FileOperation::List ? "Passed path exeeds maximum allowed length\n"
                                                    : "Passed path exceeds maximum allowed length\n",
                   stdout);
        std::fflush(stdout);
        return kDavBadArgument;
    }
    // The collection itself is never deleted.
    if (operation == FileOperation::Delete && IsCollectionRoot(*remote))
    {
        return kDavBadArgument;
    }
    const std::shared_ptr<Manager> manager = GetManager();
    uint32_t request = 0;
    int32_t result = DAV_STATUS_OK;
    switch (operation)
    {
        case FileOperation::List:
            result = manager->zt_davc_list_dir_resource(session, remote->c_str(), nullptr,
                                                        DirListingToHostArray, &request, userData);
            break;
        case FileOperation::Read:
            result = manager->zt_davc_download_file(session, remote->c_str(), localPath, nullptr,
                                                    NoOpCompletion, &request, userData);
            break;
        case FileOperation::Delete:
            result = manager->zt_davc_delete(session, remote->c_str(), nullptr, NoOpCompletion, &request,
                                             userData);
            break;
    }
    if (result != DAV_STATUS_OK)
    {
        return -result;
    }
    return -manager->zt_davc_wait_for_request(request, -1);
}

}  // namespace

DAV_EXPORT int32_t initialize()
{
    return Guarded(
        []
        {
            GetManager();
            return 0;
        });
}

// Also the name of libc's socket call: hosts load this library with local scope, and it binds its
// own references to itself (-Bsymbolic), so neither side diverts the other's calls.
DAV_EXPORT int32_t shutdown()
{
    return Guarded(
        []
        {
            ShutdownManager();
            return 0;
        });
}

DAV_EXPORT int32_t openSession(const char* baseUrl, const char* userName, const char* password,
                               uint32_t* session)
{
    if (session)
    {
        *session = 0;
    }
    if (!baseUrl || !*baseUrl || !session)
    {
        return kDavBadArgument;
    }
    return Guarded([&] { return -GetManager()->zt_davc_open_session(baseUrl, userName, password, session); });
}

DAV_EXPORT int32_t closeSession(uint32_t session)
{
    return Guarded([&] { return -GetManager()->zt_davc_close_session(session); });
}

DAV_EXPORT int32_t dirListing(uint32_t session, const char* path, graphon::HostHandle names)
{
    return Guarded([&] { return RunFileOperation(FileOperation::List, session, path, nullptr, names); });
}

DAV_EXPORT int32_t readFile(uint32_t session, const char* remotePath, const char* localPath)
{
    if (!localPath)
    {
        return kDavBadArgument;
    }
    int32_t unused = 0;
    return Guarded(
        [&] { return RunFileOperation(FileOperation::Read, session, remotePath, localPath, &unused); });
}

DAV_EXPORT int32_t deleteFile(uint32_t session, const char* remotePath)
{
    int32_t unused = 0;
    return Guarded(
        [&] { return RunFileOperation(FileOperation::Delete, session, remotePath, nullptr, &unused); });
}

DAV_EXPORT void SetRODEModuleHook(HMODULE) {}

DAV_EXPORT void SetGVRTTLSIndexHook(DWORD) {}

DAV_EXPORT void SetRODEModule(HMODULE module)
{
    SetHostModule(module);
    SetRODEModuleHook(module);
}

DAV_EXPORT void SetGVRTTLSIndex(DWORD index)
{
    SetHostTlsIndex(index);
    SetGVRTTLSIndexHook(index);
}
