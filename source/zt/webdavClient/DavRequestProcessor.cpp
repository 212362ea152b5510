#include "DavRequestProcessor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "CurlException.h"
#include "DavResponseProcessor.h"
#include "DavStatus.h"
#include "DavTrace.h"
#include "DavWebRequestCallback.h"
#include "RemotePath.h"
#include "TextOperations.h"
#include "WebRequest.h"

namespace zt::webdav
{
namespace
{

bool IsHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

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
    if (!base.empty() && BeginsWith(path, base))
    {
        return std::string(path);
    }
    const bool baseSlash = EndsWith(base, '/');
    const bool pathSlash = BeginsWith(path, '/');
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

namespace
{

// An upload whose bytes come from the request's upload callback, as the caller hands them out.
class CallbackUploader : public curlutils::IRequestDataUploader
{
public:
    CallbackUploader(ServiceableRequest& request, int64_t size) : m_request(request), m_size(size) {}
    uint32_t Read(char* buffer, uint32_t length) override
    {
        const uint32_t count = m_request.GetNextBufferToUpload(buffer, length);
        m_sent += count;
        return count;
    }
    // The caller's bytes cannot be asked for twice: only a rewind before the first one succeeds.
    int Rewind() override { return m_sent == 0 ? 0 : -1; }
    int Seek(int64_t offset) override { return offset == 0 && m_sent == 0 ? 0 : -1; }
    int64_t GetSize() override { return m_size; }

private:
    ServiceableRequest& m_request;
    int64_t m_size;
    int64_t m_sent = 0;
};

const char* MethodOf(int32_t type)
{
    switch (type)
    {
        case DAV_REQTYPE_IS_DAV_RESOURCE:
            return "OPTIONS";
        case DAV_REQTYPE_LIST_DIR_RESOURCE:
        case DAV_REQTYPE_LIST_DIR_TEXT:
        case DAV_REQTYPE_GET_INFO:
            return "PROPFIND";
        case DAV_REQTYPE_CREATE_DIR:
            return "MKCOL";
        case DAV_REQTYPE_UPLOAD_FILE:
        case DAV_REQTYPE_UPLOAD_DATA:
            return "PUT";
        case DAV_REQTYPE_DOWNLOAD_FILE:
        case DAV_REQTYPE_DOWNLOAD_DATA:
            return "GET";
        case DAV_REQTYPE_COPY:
            return "COPY";
        case DAV_REQTYPE_MOVE:
            return "MOVE";
        default:
            return "DELETE";
    }
}

// A request on a tree (DELETE, COPY, MOVE) answered 207 failed where a member's status says so;
// a member that failed only because another did (424) counts when no other failed.
void CheckTreeStatus(int32_t status, const std::string& reply)
{
    CheckHttpStatus(status);
    if (status != 207)
    {
        return;
    }
    std::vector<PropertyMap> members;
    if (!DavResponseProcessor(reply).Parse(&members))
    {
        throw DavException(DAV_STATUS_UNEXPECTED);
    }
    int32_t failed = 0;
    for (const PropertyMap& member : members)
    {
        const auto text = member.find("status");
        const size_t space = text == member.end() ? std::string::npos : text->second.find(' ');
        const int32_t memberStatus =
            space == std::string::npos ? 0 : std::atoi(text->second.c_str() + space + 1);
        if ((memberStatus < 200 || memberStatus > 299) && memberStatus != 0 && (failed == 0 || failed == 424))
        {
            failed = memberStatus;
        }
    }
    if (failed != 0)
    {
        CheckHttpStatus(failed);
    }
}

// The URL of a remote path on the server, escaped.
std::string UrlOf(const std::string& base, const std::string& path)
{
    std::string url;
    curlutils::WebRequest::EscapeUrl(JoinUrl(base, PathForUrl(path)), &url);
    return url;
}

}  // namespace

bool HasDavHeader(const std::string& headers)
{
    size_t begin = 0;
    while (begin < headers.size())
    {
        size_t end = headers.find('\n', begin);
        end = end == std::string::npos ? headers.size() : end;
        if (end - begin >= 4 && EqualsIgnoringCase(std::string_view(headers).substr(begin, 4), "DAV:"))
        {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

void DavRequestProcessor::Perform(ServiceableRequest& request, const SessionSettings& settings,
                                  const RequestParameters& parameters)
{
    const int32_t type = parameters.type;
    if (type <= DAV_REQTYPE_CREATE_DIR && (parameters.first.empty() || settings.baseUrl.empty()))
    {
        throw DavException(1);
    }
    const std::string url = UrlOf(settings.baseUrl, parameters.first);
    const int64_t timeLeft = request.GetTimeoutMSecs();
    if (timeLeft == 0)
    {
        throw DavException(kDavTimedOut);
    }
    DavWebRequestCallback callbacks(request);
    curlutils::WebRequest web(static_cast<CURL*>(request.GetConnection()->GetResourceHandle()), nullptr);
    web.followRedirects = true;
    web.maxRedirects = 8;
    web.userName = settings.userName;
    web.password = settings.password;
    web.timeoutMs = static_cast<int32_t>(std::min<int64_t>(timeLeft, std::numeric_limits<int32_t>::max()));
    web.verifyServer = settings.verifyServer;
    web.caFile = settings.caCertsFile;
    web.clientCertFile = settings.clientCertFile;
    web.clientKeyFile = settings.clientKeyFile;
    web.clientKeyPassword = settings.clientKeyPassword;
    web.SetCookieFile(settings.cookieFile);
    web.progressReporter = &callbacks;
    web.abortable = &callbacks;

    std::string answer;  // headers of an OPTIONS, the body of the others that keep one
    curlutils::WebRequest::ResponseStringDownloader collected(&answer);
    switch (type)
    {
        case DAV_REQTYPE_IS_DAV_RESOURCE:
            CheckHttpStatus(web.Perform(MethodOf(type), url, nullptr, &collected, nullptr));
            if (!HasDavHeader(answer))
            {
                throw DavException(DAV_STATUS_NOT_DAV);
            }
            break;
        case DAV_REQTYPE_LIST_DIR_RESOURCE:
        case DAV_REQTYPE_LIST_DIR_TEXT:
        case DAV_REQTYPE_GET_INFO:
            web.headers["Depth"] = type == DAV_REQTYPE_GET_INFO ? "0" : "1";
            CheckHttpStatus(web.Perform(MethodOf(type), url, nullptr, nullptr, &collected));
            // A reply that is not well formed still yields the responses complete before the fault.
            DavResponseProcessor(std::move(answer)).Parse(&m_responses);
            for (PropertyMap& response : m_responses)
            {
                if (type == DAV_REQTYPE_LIST_DIR_TEXT)
                {
                    if (const auto href = response.find("href"); href != response.end())
                    {
                        m_text += href->second + "\r\n";
                    }
                }
                else if (const auto entry = BuildDirEntry(response))
                {
                    m_entries.push_back(*entry);
                }
            }
            break;
        case DAV_REQTYPE_CREATE_DIR:
            CheckHttpStatus(web.Perform(MethodOf(type), url, nullptr, nullptr, &collected));
            break;
        case DAV_REQTYPE_DELETE:
        {
            const int32_t status = web.Perform(MethodOf(type), url, nullptr, nullptr, &collected);
            CheckTreeStatus(status, answer);
            break;
        }
        case DAV_REQTYPE_UPLOAD_FILE:
            CheckHttpStatus(web.PutFromFile(url, parameters.second, nullptr, &answer));
            break;
        case DAV_REQTYPE_UPLOAD_DATA:
            if (parameters.data || !request.HasUploadCallback())
            {
                if (!parameters.data && parameters.dataLength != 0)
                {
                    throw DavException(1);
                }
                CheckHttpStatus(web.PutFromBuffer(url, static_cast<const char*>(parameters.data),
                                                  parameters.dataLength, nullptr, &answer));
            }
            else
            {
                CallbackUploader uploader(request, parameters.dataLength);
                CheckHttpStatus(web.Perform(MethodOf(type), url, &uploader, nullptr, &collected));
            }
            break;
        case DAV_REQTYPE_DOWNLOAD_FILE:
            CheckHttpStatus(web.GetToFile(url, nullptr, parameters.second));
            break;
        case DAV_REQTYPE_DOWNLOAD_DATA:
            CheckHttpStatus(web.GetToString(url, nullptr, &answer));
            request.DeliverNextBufferOfDownload(answer.data(), static_cast<uint32_t>(answer.size()));
            break;
        case DAV_REQTYPE_COPY:
        case DAV_REQTYPE_MOVE:
        {
            // The destination travels in a header: without the base URL's user and password.
            web.headers["Destination"] = UrlOf(UrlForTrace(settings.baseUrl), parameters.second);
            web.headers["Overwrite"] = parameters.overwrite ? "T" : "F";
            const int32_t status = web.Perform(MethodOf(type), url, nullptr, nullptr, &collected);
            CheckTreeStatus(status, answer);
            break;
        }
        default:
            break;
    }
}

void DavRequestProcessor::ProcessRequest(ServiceableRequest& request)
{
    TraceInOut scope(17, "DavRequestProcessor::ProcessRequest");
    int32_t code = DAV_STATUS_OK;
    SessionSettings settings;
    RequestParameters parameters;
    request.GetParams(&settings, &parameters);
    m_responses.clear();
    m_entries.clear();
    m_text.clear();
    try
    {
        if (parameters.type >= DAV_REQTYPE_IS_DAV_RESOURCE && parameters.type <= DAV_REQTYPE_DELETE)
        {
            Perform(request, settings, parameters);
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
    if (code != DAV_STATUS_OK)
    {
        m_entries.clear();
        m_text.clear();
    }
    // The entries point into the responses, which live until the completion report returns.
    if (parameters.type == DAV_REQTYPE_LIST_DIR_TEXT)
    {
        request.ReportCompletionWithData(code, m_text.empty() ? nullptr : m_text.data(),
                                         static_cast<uint32_t>(m_text.size()));
    }
    else
    {
        request.ReportCompletionWithData(code, m_entries.empty() ? nullptr : m_entries.data(),
                                         static_cast<uint32_t>(m_entries.size()));
    }
    m_responses.clear();
    m_entries.clear();
    m_text.clear();
}

}  // namespace zt::webdav
