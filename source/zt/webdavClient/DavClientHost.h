#pragma once
// rode_webdavclient as a host program uses it, for tests and benchmarks: the library and the
// run-time stand-in loaded by LoadLibraryW, libcurl's build in a shared folder of the test's own,
// the exports called through their types, listings read back from host arrays.
#include <string>
#include <vector>

#include "CurlTestSupport.h"
#include "GraphonHost.h"
#include "ProcAs.h"
#include "files/PathMapping.h"
#include "windows.h"

namespace davtest
{

class ClientHost
{
public:
    ClientHost()
    {
        shared.LinkSsl();
        shared.LinkCurl();
        m_host = LoadLibraryW(winplatform::WindowsPathFor(ZT_TEST_RODE).c_str());
        m_library = LoadLibraryW(winplatform::WindowsPathFor(ZT_TEST_WEBDAV_LIBRARY).c_str());
    }
    ~ClientHost() { Export<int32_t()>("shutdown")(); }
    ClientHost(const ClientHost&) = delete;
    ClientHost& operator=(const ClientHost&) = delete;

    bool Loaded() const { return m_host && m_library; }

    // Trusts the CA for the library's HTTPS sessions, as the installed bundle would.
    void TrustCa(const std::filesystem::path& caCertificate) const
    {
        shared.Link("ztcurl", "ca-bundle.crt", caCertificate);
    }

    int32_t OpenSession(const std::string& url, const char* user, const char* password, uint32_t* session)
    {
        return Export<int32_t(const char*, const char*, const char*, uint32_t*)>("openSession")(
            url.c_str(), user, password, session);
    }
    int32_t CloseSession(uint32_t session) { return Export<int32_t(uint32_t)>("closeSession")(session); }
    int32_t ReadFile(uint32_t session, const std::string& remote, const std::filesystem::path& local)
    {
        return Export<int32_t(uint32_t, const char*, const char*)>("readFile")(
            session, remote.c_str(), curltest::WindowsPath(local).c_str());
    }
    int32_t DeleteFile(uint32_t session, const std::string& remote)
    {
        return Export<int32_t(uint32_t, const char*)>("deleteFile")(session, remote.c_str());
    }
    // The listing's result and the names it put into a fresh host array.
    int32_t DirListing(uint32_t session, const std::string& path, std::vector<std::string>* names)
    {
        graphon::HostHandle array =
            Host<graphon::AllocHostHandleFn>("AllocHostHandle")(graphon::ArrayBytes(0));
        graphon::WriteCount(*array, 0);
        const int32_t result = Export<int32_t(uint32_t, const char*, graphon::HostHandle)>("dirListing")(
            session, path.c_str(), array);
        auto* const release = Host<graphon::FreeHostHandleFn>("FreeHostHandle");
        names->clear();
        for (int32_t i = 0; i < graphon::ReadCount(*array); ++i)
        {
            graphon::HostHandle const name = graphon::ArrayElements(*array)[i];
            names->emplace_back(graphon::StringText(*name));
            release(name);
        }
        release(array);
        return result;
    }

    template <typename Fn>
    Fn* Export(const char* name) const
    {
        return zt::hvx::osdep::ProcAs<Fn*>(GetProcAddress(m_library, name));
    }
    template <typename Fn>
    Fn* Host(const char* name) const
    {
        return zt::hvx::osdep::ProcAs<Fn*>(GetProcAddress(m_host, name));
    }

    curltest::SharedFolder shared;

private:
    HMODULE m_host = nullptr;
    HMODULE m_library = nullptr;
};

}  // namespace davtest
