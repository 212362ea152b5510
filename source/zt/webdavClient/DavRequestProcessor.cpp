#include "DavRequestProcessor.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>
#include <vector>

#include "CurlException.h"
#include "DavResponseProcessor.h"
#include "DavStatus.h"
#include "DavTrace.h"
#include "Session.h"
#include "WebRequest.h"

namespace zt::webdav
{
namespace
{

bool IsHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The web request's progress and abort checks, answered by the request.
class RequestCallbacks : public curlutils::IProgressReporter, public curlutils::IAbortable
{
public:
    explicit RequestCallbacks(Request& request) : m_request(request) {}
    void ReportProgress(int32_t done, int32_t total) override
    {
        m_aborted =
            m_request.SvcReportProgress(static_cast<uint32_t>(done), static_cast<uint32_t>(total), 0) != 0;
    }
    bool IsAborted() override { return m_aborted || m_request.IsAbortRequested(); }

private:
    Request& m_request;
    bool m_aborted = false;
};

}  // namespace

void CheckHttpStatus(int32_t status)
{
    if (status >= 200 && status <= 299)
    {
        return;
    }
    switch (status)
    {
        case 400:
            throw DavException(-124110);
        case 401:
            throw DavException(363504);
        case 403:
            throw DavException(363516);
        case 404:
            throw DavException(-124100);
        case 405:
            throw DavException(-124103);
        case 409:
            throw DavException(-124102);
        case 412:
            throw DavException(-124105);
        case 415:
            throw DavException(-124104);
        case 423:
            throw DavException(-124106);
        case 424:
            throw DavException(-124101);
        case 502:
            throw DavException(-124109);
        case 507:
            throw DavException(363519);
        default:
            throw DavException(DAV_STATUS_UNEXPECTED);
    }
}

std::string JoinUrl(std::string_view base, std::string_view path)
{
    if (!base.empty() && path.substr(0, base.size()) == base)
    {
        return std::string(path);
    }
    const bool baseSlash = !base.empty() && base.back() == '/';
    const bool pathSlash = !path.empty() && path.front() == '/';
    if (baseSlash && pathSlash)
    {
        base.remove_suffix(1);
    }
    std::string url(base);
    if (!baseSlash && !pathSlash)
    {
        url += '/';
    }
    url += path;
    return url;
}

std::string PathForUrl(std::string_view path)
{
    std::string result;
    for (size_t i = 0; i < path.size(); ++i)
    {
        const char c = path[i];
        if (c == '?')
        {
            result += "%3F";
        }
        else if (c == '#')
        {
            result += "%23";
        }
        else if (c == '%' && !(i + 2 < path.size() && IsHexDigit(path[i + 1]) && IsHexDigit(path[i + 2])))
        {
            result += "%25";
        }
        else
        {
            result += c;
        }
    }
    return result;
}

void DavRequestProcessor::ProcessRequest(Request& request, Session& session, IResource& connection)
{
    int32_t code = DAV_STATUS_OK;
    const RequestParameters parameters = request.SvcGetParameters();
    // The entries point into the responses, which live until the completion report returns.
    std::vector<PropertyMap> responses;
    std::vector<DavDirEntry> entries;
    try
    {
        if (parameters.type != DAV_REQTYPE_DOWNLOAD_FILE && parameters.type != DAV_REQTYPE_DELETE &&
            parameters.type != DAV_REQTYPE_LIST_DIR_RESOURCE)
        {
            throw DavException(DAV_STATUS_UNEXPECTED);  // not served yet
        }
        const SessionSettings settings = session.GetSettings();
        if (parameters.type == DAV_REQTYPE_LIST_DIR_RESOURCE &&
            (parameters.first.empty() || settings.baseUrl.empty()))
        {
            throw DavException(1);
        }
        std::string url;
        curlutils::WebRequest::EscapeUrl(JoinUrl(settings.baseUrl, PathForUrl(parameters.first)), &url);
        const int64_t timeLeft = request.GetTimeoutMSecs();
        if (timeLeft == 0)
        {
            throw DavException(kDavTimedOut);
        }
        RequestCallbacks callbacks(request);
        curlutils::WebRequest web(static_cast<CURL*>(connection.GetResourceHandle()), nullptr);
        web.followRedirects = true;
        web.maxRedirects = 8;
        web.userName = settings.userName;
        web.password = settings.password;
        web.timeoutMs =
            static_cast<int32_t>(std::min<int64_t>(timeLeft, std::numeric_limits<int32_t>::max()));
        web.verifyServer = settings.verifyServer;
        web.caFile = settings.caCertsFile;
        web.clientCertFile = settings.clientCertFile;
        web.clientKeyFile = settings.clientKeyFile;
        web.clientKeyPassword = settings.clientKeyPassword;
        web.SetCookieFile(settings.cookieFile);
        web.progressReporter = &callbacks;
        web.abortable = &callbacks;
        if (parameters.type == DAV_REQTYPE_DOWNLOAD_FILE)
        {
            CheckHttpStatus(web.GetToFile(url, nullptr, parameters.second));
        }
        else if (parameters.type == DAV_REQTYPE_LIST_DIR_RESOURCE)
        {
            web.headers["Depth"] = "1";
            std::string body;
            curlutils::WebRequest::ResponseStringDownloader collected(&body);
            CheckHttpStatus(web.Perform("PROPFIND", url, nullptr, nullptr, &collected));
            // A reply that is not well formed still yields the responses complete before the fault.
            DavResponseProcessor(std::move(body)).Parse(&responses);
            for (PropertyMap& response : responses)
            {
                if (const auto entry = BuildDirEntry(response))
                {
                    entries.push_back(*entry);
                }
            }
        }
        else
        {
            CheckHttpStatus(web.Perform("DELETE", url, nullptr, nullptr, nullptr));
        }
    }
    catch (const curlutils::CurlException& error)
    {
        code = error.code();
    }
    catch (const DavException& error)
    {
        code = error.code();
    }
    request.SvcReportCompletion(code, entries.empty() ? nullptr : entries.data(),
                                static_cast<uint32_t>(entries.size()));
}

}  // namespace zt::webdav
