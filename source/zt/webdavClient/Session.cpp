#include "Session.h"

#include "CurlBinding.h"
#include "DavStatus.h"
#include "DavTrace.h"
#include "Exceptions.h"
#include "Path.h"
#include "RemotePath.h"

namespace zt::webdav
{
namespace
{

std::atomic<uint32_t> g_nextSessionHandle{Session::kFirstHandle};

// A new empty file in the user's temporary folder that only this user may read: it will hold
// the session's cookies.
hvx::DLLWString MakeCookieFile()
{
    try
    {
        return hvx::osdep::CreateTempFile(hvx::DLLWString(u"dav_cookie_"), hvx::DLLWString());
    }
    catch (const hvx::osdep::OSException& error)
    {
        TraceError("Session::Session", "cookiefile error.  OSException: %u",
                   static_cast<unsigned>(error.GetOSErrorCode()));
    }
    catch (const std::exception&)
    {
        TraceError("Session::Session", "cookiefile error.  Unknown std::exception");
    }
    return {};
}

// One libcurl easy handle, kept for the session's later requests.
class Connection : public IResource
{
public:
    Connection() : m_handle(curlutils::CurlEasyInit()) {}
    ~Connection() override
    {
        if (m_handle)
        {
            curlutils::CurlEasyCleanup(m_handle);
        }
    }
    void* GetResourceHandle() const override { return m_handle; }

private:
    CURL* m_handle;
};

}  // namespace

Session::Session(const char* baseUrl, const char* userName, const char* password)
    : m_handle(g_nextSessionHandle.fetch_add(1)),
      m_baseUrl(baseUrl ? baseUrl : ""),
      m_userName(userName ? userName : ""),
      m_password(password ? password : ""),
      m_cookieFile(MakeCookieFile()),
      m_connections(
          std::make_unique<ResourcePool>([] { return std::make_unique<Connection>(); }, kConnectionCount))
{
    TraceInOut scope(4, "Session::Session");
    Trace(4, "Session::Session", "New Session h=%lu, baseUrl='%s'", static_cast<unsigned long>(m_handle),
          UrlForTrace(m_baseUrl).c_str());
}

Session::~Session()
{
    TraceInOut scope(4, "Session::~Session");
    m_connections.reset();
    if (!m_cookieFile.empty())
    {
        hvx::osdep::DeletePath(m_cookieFile, true);
    }
}

SessionSettings Session::GetSettings() const
{
    SessionSettings settings;
    settings.cookieFile = hvx::DLLString(m_cookieFile).c_str();
    settings.verifyServer = m_verifyServer;
    settings.baseUrl = m_baseUrl;
    settings.userName = m_userName;
    settings.password = m_password;
    std::lock_guard guard(m_settingsLock);
    settings.caCertsFile = m_caCertsFile;
    settings.clientCertFile = m_clientCertFile;
    settings.clientKeyFile = m_clientKeyFile;
    settings.clientKeyPassword = m_clientKeyPassword;
    return settings;
}

int32_t Session::SetConfig(int32_t key, int32_t value, const char* text)
{
    TraceInOut scope(4, "Session::SetConfig");
    const std::string textValue = text ? text : "";
    std::lock_guard guard(m_settingsLock);
    switch (key)
    {
        case DAV_CONFIG_TIMEOUT:
            if (value < -1)
            {
                TraceError("Session::SetConfig", "Invalid timeout=%d.  Correct values are -1 or n >= 0",
                           value);
                return 1;
            }
            m_timeoutMs = value;
            if (value == -1)
            {
                Trace(3, "Session::SetConfig", "Timeout=<infinite>");
            }
            else
            {
                Trace(3, "Session::SetConfig", "Timeout=%d msecs", value);
            }
            return DAV_STATUS_OK;
        case DAV_CONFIG_VERIFY_SSL_SERVER:
            if (value != 0 && value != 1)
            {
                TraceError("Session::SetConfig",
                           "Invalid DAV_CONFIG_VERIFY_SSL_SERVER setting. intData=%d.  Should be '0' or '1'.",
                           value);
                return 1;
            }
            m_verifyServer = value == 1;
            Trace(3, "Session::SetConfig", "Setting DAV_CONFIG_VERIFY_SSL_SERVER to %d.", value);
            return DAV_STATUS_OK;
        case DAV_CONFIG_CA_CERTS_FILE:
            m_caCertsFile = textValue;
            Trace(3, "Session::SetConfig", "Setting DAV_CONFIG_CA_CERTS_FILE to %s.", textValue.c_str());
            return DAV_STATUS_OK;
        case DAV_CONFIG_CLIENT_CERT_FILE:
            m_clientCertFile = textValue;
            Trace(3, "Session::SetConfig", "Setting DAV_CONFIG_CLIENT_CERT_FILE to %s.", textValue.c_str());
            return DAV_STATUS_OK;
        case DAV_CONFIG_CLIENT_KEY_FILE:
            m_clientKeyFile = textValue;
            Trace(3, "Session::SetConfig", "Setting DAV_CONFIG_CLIENT_KEY_FILE to %s.", textValue.c_str());
            return DAV_STATUS_OK;
        case DAV_CONFIG_CLIENT_KEY_FILE_PASSWORD:
            m_clientKeyPassword = textValue;  // never traced
            Trace(3, "Session::SetConfig", "Setting DAV_CONFIG_CLIENT_KEY_FILE_PASSWORD.");
            return DAV_STATUS_OK;
        default:
            TraceError("Session::SetConfig", "Invalid config type=%d", key);
            return DAV_STATUS_UNEXPECTED;
    }
}

IResource* Session::BorrowConnectionHandle(int64_t timeoutMs)
{
    TraceInOut scope(4, "Session::BorrowConnectionHandle");
    return m_connections->Borrow(timeoutMs);
}

void Session::ReturnConnectionHandle(IResource* connection)
{
    TraceInOut scope(4, "Session::ReturnConnectionHandle");
    m_connections->Return(connection);
}

size_t Session::GetRequestCount() const
{
    TraceInOut scope(4, "Session::GetRequestCount");
    std::lock_guard guard(m_requestsLock);
    return m_requests.size();
}

void Session::AddRequestToSession(uint32_t request)
{
    TraceInOut scope(4, "Session::AddRequestToSession");
    std::lock_guard guard(m_requestsLock);
    m_requests.insert(request);
}

void Session::DeleteRequestFromSession(uint32_t request)
{
    TraceInOut scope(4, "Session::DeleteRequestFromSession");
    std::lock_guard guard(m_requestsLock);
    if (!m_requests.erase(request))
    {
        TraceError("Session::DeleteRequestFromSession", "Could not find request by handle");
    }
}

}  // namespace zt::webdav
