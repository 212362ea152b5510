// The library's exported functions: the WebDAV interface and the run-time's module hooks. No
// exception leaves them; statuses come back negated (the client's own negative statuses positive,
// transfer codes negative), their own argument checks as -1.
#include <cstdio>
#include <exception>
#include <new>

#include "DavStatus.h"
#include "GraphonHost.h"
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

// Requests are not built yet: a file operation on an open session answers that it cannot serve it.
int32_t RunFileOperation(uint32_t session, const char* path, const char* tooLongMessage, bool isDelete)
{
    if (!path)
    {
        return kDavBadArgument;
    }
    const auto remote = ComposeRemotePath(path);
    if (!remote)
    {
        std::fputs(tooLongMessage, stdout);
        std::fflush(stdout);
        return kDavBadArgument;
    }
    if (isDelete && IsCollectionRoot(*remote))
    {
        return kDavBadArgument;
    }
    const std::shared_ptr<Manager> manager = GetManager();
    if (manager->GetState() != Manager::kRunning)
    {
        return -DAV_STATUS_NOT_RUNNING;
    }
    if (!manager->GetSessionByHandle(session))
    {
        return -DAV_STATUS_INVALID_SESSION;
    }
    return -DAV_STATUS_UNEXPECTED;
}

constexpr const char* kPathTooLong = "Passed path exceeds maximum allowed length\n";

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
    (void)names;
    return Guarded(
        [&]
        { return RunFileOperation(session, path, "Passed path exeeds maximum allowed length\n", false); });
}

DAV_EXPORT int32_t readFile(uint32_t session, const char* remotePath, const char* localPath)
{
    if (!localPath)
    {
        return kDavBadArgument;
    }
    return Guarded([&] { return RunFileOperation(session, remotePath, kPathTooLong, false); });
}

DAV_EXPORT int32_t deleteFile(uint32_t session, const char* remotePath)
{
    return Guarded([&] { return RunFileOperation(session, remotePath, kPathTooLong, true); });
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
