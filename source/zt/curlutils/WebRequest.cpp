/*
 * Carries out HTTP requests on a borrowed libcurl handle. Perform turns its arguments and the
 * object's settings into options of the CurlWrapper, runs the transfer and returns the HTTP
 * status. Meanwhile libcurl calls the static callbacks, which move bytes between it and the
 * uploader and downloaders of the current call and stop redirects that leave the request's scheme,
 * host or port. A 403 can lead to one login and one repeat. The GetTo and PutFrom methods choose
 * sources and targets for Perform. Failed transfers surface as CurlException, HTTP errors as the
 * returned status.
 */
#include "WebRequest.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <locale>

#include "CurlBinding.h"
#include "CurlException.h"
#include "Path.h"
#include "ResponseHeaders.h"
#include "windows.h"

namespace zt::curlutils
{

namespace
{

// Option 54: libcurl's upload switch under its historical name.
constexpr auto kOptionPut = static_cast<CURLoption>(54);
// This option's callback takes its amounts as doubles, hence the signature of ProgressCallback.
// Its number lies in libcurl's function band, so CurlWrapper::Restore resets it with a null
// pointer.
constexpr auto kOptionProgressFunction = static_cast<CURLoption>(20056);
constexpr auto kOptionRedirProtocols = static_cast<CURLoption>(182);
constexpr auto kOptionProgressData = static_cast<CURLoption>(10057);
// -17 is ~16, every bit set except the one worth 16. SetOption widens it to long with its sign, so
// the upper bits stay set as well.
constexpr int32_t kAuthAnyButIeDigest = -17;
// libcurl's receive buffer, also the largest piece a downloader is handed: its default of 16 KiB
// costs a receive and a write call for every 16 KiB of a large download.
constexpr int32_t kReceiveBufferBytes = 512 * 1024;

bool IsHttps(const std::string& url)
{
    const std::locale& classic = std::locale::classic();
    static constexpr char kHttps[] = "https://";
    // The length is tested first because std::equal reads eight characters of the URL. The classic
    // locale keeps the result independent of the program's global locale.
    return url.size() >= 8 && std::equal(kHttps, kHttps + 8, url.begin(),
                                         [&](char a, char b) { return a == std::tolower(b, classic); });
}

int32_t Clamped(double value)
{
    // Converting a double beyond the int32_t range is undefined, so 3000000000 bytes are reported
    // as 2147483647.
    if (value >= static_cast<double>(INT32_MAX))
    {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

bool IsEscapeFree(unsigned char c)
{
    // '%' counts as free, so a URL that is already escaped is not escaped twice: "a%20b" stays as
    // it is. '#' is not in the list and becomes "%23".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("$-_.+!*'(),;/?:@=&%", c) != nullptr;
}

}  // namespace

// What the header callback needs to judge redirects as they arrive.
struct WebRequest::Transfer
{
    IResponseDataDownloader* headerDownloader;
    ResponseHeaderReader reader;
};

// The wrapper raises 363503 for a null handle. The login may be null, which rules out the second
// attempt after a 403.
WebRequest::WebRequest(CURL* handle, IWebLogin* login)
    : m_wrapper(std::make_unique<CurlWrapper>(handle)), m_login(login)
{
}

WebRequest::~WebRequest() = default;

void WebRequest::SetCookieFile(const std::string& path)
{
    m_cookieFile = path;
    // libcurl takes an empty name as a request to handle cookies without reading a file, so this
    // is set in either case; a jar needs a real name.
    m_wrapper->SetOption(CURLOPT_COOKIEFILE, path);
    if (!path.empty())
    {
        m_wrapper->SetOption(CURLOPT_COOKIEJAR, path);
    }
}

size_t WebRequest::EscapeUrl(const std::string& url, std::string* escaped)
{
    if (!escaped)
    {
        ZT_CURL_THROW(1);
    }
    static const char kDigits[] = "0123456789abcdef";
    // Cleared before the URL is read, so the target must not be the same string as the source.
    escaped->clear();
    for (const char c : url)
    {
        // As a signed char, a byte from 0x80 up would be negative and index outside kDigits.
        // Unsigned, 0xe9 gives "%e9".
        const auto byte = static_cast<unsigned char>(c);
        if (IsEscapeFree(byte))
        {
            escaped->push_back(c);
        }
        else
        {
            escaped->push_back('%');
            escaped->push_back(kDigits[byte >> 4]);
            escaped->push_back(kDigits[byte & 15]);
        }
    }
    // The length of the input, not of the result: "a b" becomes "a%20b" and returns 3.
    return url.size();
}

size_t WebRequest::ReadCallback(char* buffer, size_t size, size_t count, void* uploader)
{
    if (!buffer || !uploader)
    {
        return 0;
    }
    // An exception must not unwind through libcurl's C code. Returning 0 tells libcurl that the
    // body has ended.
    try
    {
        return static_cast<IRequestDataUploader*>(uploader)->Read(
            buffer, static_cast<uint32_t>(std::min<size_t>(size * count, UINT32_MAX)));
    }
    catch (...)
    {
        return 0;
    }
}

// Accepting less than given makes libcurl fail the transfer with a write error.
size_t WebRequest::WriteCallback(char* buffer, size_t size, size_t count, void* downloader)
{
    if (!buffer || !downloader)
    {
        return 0;
    }
    try
    {
        return static_cast<IResponseDataDownloader*>(downloader)
            ->Write(buffer, static_cast<uint32_t>(std::min<size_t>(size * count, UINT32_MAX)));
    }
    catch (...)
    {
        return 0;
    }
}

size_t WebRequest::HeaderCallback(char* buffer, size_t size, size_t count, void* object)
{
    auto* const transfer = static_cast<Transfer*>(object);
    const size_t length = size * count;
    if (!buffer || !transfer)
    {
        return 0;
    }
    // The reader judges the line before it is passed on, so a refused Location does not reach the
    // header downloader.
    if (!transfer->reader.Read(std::string_view(buffer, length)))
    {
        return 0;  // stops libcurl before it follows
    }
    try
    {
        return transfer->headerDownloader->Write(buffer, static_cast<uint32_t>(length));
    }
    catch (...)
    {
        return 0;
    }
}

int WebRequest::SeekCallback(void* object, curl_off_t offset, int origin)
{
    // libcurl seeks when it has to send the body again, for instance after a redirect or an
    // authentication round. Only offsets from the start are supported.
    if (!object || origin != SEEK_SET)
    {
        return CURL_SEEKFUNC_FAIL;
    }
    try
    {
        return static_cast<IRequestDataUploader*>(object)->Seek(offset) == 0 ? CURL_SEEKFUNC_OK
                                                                             : CURL_SEEKFUNC_FAIL;
    }
    catch (...)
    {
        return CURL_SEEKFUNC_FAIL;
    }
}

int WebRequest::ProgressCallback(void* object, double downTotal, double downNow, double upTotal, double upNow)
{
    auto* const request = static_cast<WebRequest*>(object);
    try
    {
        if (request->abortable && request->abortable->IsAborted())
        {
            // A nonzero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which reaches the
            // caller as 363508.
            return 1;
        }
        IProgressReporter* const reporter = request->progressReporter;
        if (!reporter)
        {
            return 0;
        }
        // The upload takes precedence: with 250 of 1000 bytes sent, 250 and 1000 are reported
        // whatever has come down. The download counts only without an upload total, and 0, 0
        // stands for activity of unknown size.
        if (upTotal > 0)
        {
            reporter->ReportProgress(Clamped(upNow), Clamped(upTotal));
        }
        else if (upTotal == 0 && upNow > 0)
        {
            reporter->ReportProgress(0, 0);
        }
        else if (downTotal > 0)
        {
            reporter->ReportProgress(Clamped(downNow), Clamped(downTotal));
        }
        else if (downTotal == 0 && (downNow > 0 || (upNow == 0 && upTotal == 0)))
        {
            reporter->ReportProgress(0, 0);
        }
        return 0;
    }
    catch (...)
    {
        // A reporter or abort check that throws ends the transfer just as an abort does.
        return 1;
    }
}

void WebRequest::PerformChecked(Transfer& transfer)
{
    transfer.reader.Reset();
    try
    {
        m_wrapper->Perform();
    }
    catch (const CurlException&)
    {
        // HeaderCallback stops a refused redirect by returning 0, which libcurl reports as a write
        // error, 363510. The reader's flag turns that into 363530; other failures pass through
        // unchanged.
        if (transfer.reader.RefusedRedirect())
        {
            ZT_CURL_THROW(363530);
        }
        throw;
    }
}

int32_t WebRequest::Perform(const char* method, const std::string& url, IRequestDataUploader* uploader,
                            IResponseDataDownloader* headerDownloader,
                            IResponseDataDownloader* bodyDownloader)
{
    // These replace null arguments, so the code below needs no null checks. They live to the end
    // of the function because libcurl keeps their addresses through both transfers.
    RequestBufferUploader emptyUploader(nullptr, 0);
    ResponseStringDownloader discardHeaders(nullptr);
    ResponseStringDownloader discardBody(nullptr);
    uploader = uploader ? uploader : &emptyUploader;
    headerDownloader = headerDownloader ? headerDownloader : &discardHeaders;
    bodyDownloader = bodyDownloader ? bodyDownloader : &discardBody;
    if (!method || url.empty())
    {
        ZT_CURL_THROW(1);
    }

    int64_t size = 0;
    try
    {
        size = uploader->GetSize();
    }
    catch (...)
    {
        // A size that cannot be determined is announced as 0.
        size = 0;
    }
    const std::string verb(method);
    // The comparison is exact, so "post" in lower case takes the last branch. There, as with
    // "DELETE", the request is set up like a GET and only the word sent to the server changes.
    if (verb == "POST")
    {
        m_wrapper->SetOption(CURLOPT_POST, int32_t{1});
        m_wrapper->SetOption(CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
    else if (verb == "PUT")
    {
        m_wrapper->SetOption(kOptionPut, int32_t{1});
        m_wrapper->SetOption(CURLOPT_INFILESIZE_LARGE, size);
    }
    else if (verb == "GET")
    {
        m_wrapper->SetOption(CURLOPT_HTTPGET, int32_t{1});
    }
    else if (verb == "HEAD")
    {
        m_wrapper->SetOption(CURLOPT_NOBODY, int32_t{1});
    }
    else
    {
        m_wrapper->SetOption(CURLOPT_HTTPGET, int32_t{1});
        m_wrapper->SetOption(CURLOPT_CUSTOMREQUEST, verb);
    }

    std::string escapedUrl;
    // The escaped form is also what the redirect checks compare with, since it is the URL libcurl
    // works on.
    EscapeUrl(url, &escapedUrl);
    m_wrapper->SetHeaders(headers);
    m_wrapper->SetOption(CURLOPT_URL, escapedUrl);

    // The read side gets the uploader itself; the header side a record that also judges
    // redirects as their headers arrive, so that nothing is sent to another scheme or host.
    Transfer transfer{headerDownloader, ResponseHeaderReader(escapedUrl, followRedirects)};
    m_wrapper->SetOption(CURLOPT_READDATA, static_cast<const void*>(uploader));
    m_wrapper->SetOption(CURLOPT_READFUNCTION, &WebRequest::ReadCallback);
    m_wrapper->SetOption(CURLOPT_SEEKDATA, static_cast<const void*>(uploader));
    m_wrapper->SetOption(CURLOPT_SEEKFUNCTION, &WebRequest::SeekCallback);
    m_wrapper->SetOption(CURLOPT_HEADERDATA, static_cast<const void*>(&transfer));
    m_wrapper->SetOption(CURLOPT_HEADERFUNCTION, &WebRequest::HeaderCallback);
    m_wrapper->SetOption(CURLOPT_WRITEDATA, static_cast<const void*>(bodyDownloader));
    m_wrapper->SetOption(CURLOPT_WRITEFUNCTION, &WebRequest::WriteCallback);

    // Keeps libcurl from using signals for its timeouts, which would disturb other threads of the
    // process.
    m_wrapper->SetOption(CURLOPT_NOSIGNAL, int32_t{1});
    m_wrapper->SetOption(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // libcurl calls the progress function only with this at 0. Aborting depends on it too, even
    // when there is no reporter.
    m_wrapper->SetOption(CURLOPT_NOPROGRESS, int32_t{0});
    m_wrapper->SetOption(kOptionProgressData, static_cast<const void*>(this));
    m_wrapper->SetOption(kOptionProgressFunction, &WebRequest::ProgressCallback);

    // 0 counts as a given limit and is passed on; libcurl reads it as no limit on the whole
    // transfer and its own default for connecting. A negative value selects the stall limit
    // instead.
    if (timeoutMs >= 0)
    {
        m_wrapper->SetOption(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        m_wrapper->SetOption(CURLOPT_TIMEOUT_MS, timeoutMs);
    }
    else
    {
        // No time limit, but a peer that stops sending does not hold the thread for ever.
        m_wrapper->SetOption(CURLOPT_LOW_SPEED_LIMIT, int32_t{1});
        // Less than one byte per second for this many seconds ends the transfer as a timeout, code
        // 56.
        m_wrapper->SetOption(CURLOPT_LOW_SPEED_TIME, stallLimitSeconds);
    }

    if (!userName.empty())
    {
        m_wrapper->SetOption(CURLOPT_USERPWD, userName + ":" + password);
        m_wrapper->SetOption(CURLOPT_HTTPAUTH, kAuthAnyButIeDigest);
    }

    if (IsHttps(escapedUrl))
    {
        m_wrapper->SetOption(CURLOPT_SSL_VERIFYPEER, int32_t{verifyServer ? 1 : 0});
        // 2 makes libcurl match the certificate against the host name; the option above checks the
        // certificate's chain. verifyServer switches both together.
        m_wrapper->SetOption(CURLOPT_SSL_VERIFYHOST, int32_t{verifyServer ? 2 : 0});
    }
    if (caFile.empty())
    {
        try
        {
            // The path found is kept in caFile, so later requests skip the lookup. After a failure
            // the field stays empty and the next request tries again.
            caFile = hvx::DLLString(MakeSharedLibraryPath(u"ztcurl", u"ca-bundle.crt")).c_str();
        }
        catch (...)
        {
            caFile.clear();  // no shared folder: libcurl's own bundle
        }
    }
    if (!caFile.empty())
    {
        m_wrapper->SetOption(CURLOPT_CAINFO, caFile);
    }
    if (!clientCertFile.empty())
    {
        m_wrapper->SetOption(CURLOPT_SSLCERTTYPE, std::string("PEM"));
        m_wrapper->SetOption(CURLOPT_SSLCERT, clientCertFile);
    }
    if (!clientKeyFile.empty())
    {
        m_wrapper->SetOption(CURLOPT_SSLKEYTYPE, std::string("PEM"));
        m_wrapper->SetOption(CURLOPT_SSLKEY, clientKeyFile);
    }
    if (!clientKeyPassword.empty())
    {
        m_wrapper->SetOption(CURLOPT_KEYPASSWD, clientKeyPassword);
    }
    if (followRedirects)
    {
        m_wrapper->SetOption(CURLOPT_FOLLOWLOCATION, int32_t{1});
        // Keeps the user name and password from being sent to another host after a redirect.
        m_wrapper->SetOption(CURLOPT_UNRESTRICTED_AUTH, int32_t{0});
        // A POST stays a POST after 301, 302 and 303, where libcurl would otherwise switch to GET.
        // The body is then sent again, for which SeekCallback is needed.
        m_wrapper->SetOption(CURLOPT_POSTREDIR, int32_t{CURL_REDIR_POST_ALL});
        m_wrapper->SetOption(kOptionRedirProtocols, int32_t{CURLPROTO_HTTP | CURLPROTO_HTTPS});
        m_wrapper->SetOption(CURLOPT_MAXREDIRS, maxRedirects);
    }

    PerformChecked(transfer);

    int32_t status = 0;
    int32_t redirects = 0;
    std::string effectiveUrl;
    m_wrapper->GetInfo(CURLINFO_RESPONSE_CODE, &status);
    m_wrapper->GetInfo(CURLINFO_CONTENT_TYPE, &contentType);
    m_wrapper->GetInfo(CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    m_wrapper->GetInfo(CURLINFO_REDIRECT_COUNT, &redirects);
    // A second check, on the address libcurl ended at, after the one made while headers arrived.
    if (followRedirects && !SameSchemeHostAndPort(escapedUrl, effectiveUrl))
    {
        ZT_CURL_THROW(363530);
    }

    // The conditions run from left to right, so Login is called only for a 403 with a login object
    // and a user name. A result of 0 means success; anything else leaves the 403 as the answer.
    if (status == 403 && m_login && !userName.empty() && m_login->Login(userName, password, timeoutMs) == 0)
    {
        if (followRedirects && maxRedirects > 0)
        {
            // The limit covers both transfers together: with 5 allowed and 2 used, 3 remain. Zero
            // and negative limits are left alone, as subtracting would change their meaning.
            m_wrapper->SetOption(CURLOPT_MAXREDIRS, maxRedirects - redirects);
        }
        m_login->ApplyCookie(*m_wrapper);
        // The first transfer may have consumed the body, so it must start from the beginning
        // again.
        uploader->Rewind();
        std::string firstHeaders;
        // The first answer's headers are saved before the reset and written back after the repeat,
        // so they follow those of the second answer. The first body is dropped. If the repeat
        // throws, the saved headers are lost.
        headerDownloader->GetData(&firstHeaders);
        headerDownloader->Reset();
        bodyDownloader->Reset();
        PerformChecked(transfer);
        headerDownloader->Write(firstHeaders.data(), static_cast<uint32_t>(firstHeaders.size()));
        m_wrapper->GetInfo(CURLINFO_RESPONSE_CODE, &status);
        m_wrapper->GetInfo(CURLINFO_CONTENT_TYPE, &contentType);
        m_wrapper->GetInfo(CURLINFO_EFFECTIVE_URL, &effectiveUrl);
        if (followRedirects && !SameSchemeHostAndPort(escapedUrl, effectiveUrl))
        {
            ZT_CURL_THROW(363530);
        }
    }
    // There is no loop, so a second 403 is returned like any other status.
    return status;
}

int32_t WebRequest::GetToString(const std::string& url, std::string* headerText, std::string* body)
{
    ResponseStringDownloader headerDownloader(headerText);
    ResponseStringDownloader bodyDownloader(body);
    return Perform("GET", url, nullptr, &headerDownloader, &bodyDownloader);
}

// Downloads into a temporary file beside the target and renames it only after a complete 2xx
// answer, so a failed download leaves an existing target as it was.
int32_t WebRequest::GetToFile(const std::string& url, std::string* headerText, const std::string& path)
{
    const hvx::DLLWString target(path.c_str());
    const hvx::DLLWString leaf = hvx::osdep::GetPathLeaf(target);
    // The number of characters before the file name. For "C:\dir\a.txt" that is 12 - 5 = 7, and
    // the folder is the first 6, "C:\dir". A bare "a.txt" gives 0 and the current folder.
    const size_t slash = target.length() - leaf.length();
    const hvx::DLLWString folder = slash > 0 ? target.substr(0, slash - 1) : hvx::DLLWString(u".");
    hvx::DLLWString partial;
    try
    {
        partial = hvx::osdep::CreateTempFile(leaf + u".part", folder);
    }
    catch (...)
    {
        ZT_CURL_THROW(363501);
    }
    const auto removePartial = [&] { DeleteFileW(reinterpret_cast<LPCWSTR>(partial.c_str())); };
    int32_t status = 0;
    {
        ResponseStringDownloader headerDownloader(headerText);
        ResponseFileDownloader bodyDownloader(hvx::DLLString(partial).c_str());
        try
        {
            status = Perform("GET", url, nullptr, &headerDownloader, &bodyDownloader);
        }
        catch (...)
        {
            // Closed before the delete, because Windows may refuse to delete a file that is still
            // open.
            bodyDownloader.Close();
            removePartial();
            throw;
        }
        // Buffered data may fail to reach the disk as late as the close, so this counts as a write
        // error although the transfer succeeded.
        if (!bodyDownloader.Close())
        {
            removePartial();
            ZT_CURL_THROW(363510);
        }
    }
    if (status < 200 || status > 299)
    {
        // The body of an error page is discarded; the caller learns of it from the status and the
        // headers.
        removePartial();
        return status;
    }
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(partial.c_str()), reinterpret_cast<LPCWSTR>(target.c_str()),
                     MOVEFILE_REPLACE_EXISTING))
    {
        removePartial();
        ZT_CURL_THROW(363501);
    }
    return status;
}

int32_t WebRequest::PutFromBuffer(const std::string& url, const char* data, int64_t size,
                                  std::string* headerText, std::string* body)
{
    // The uploader stays alive until Perform returns, so a repeat after a login can rewind it and
    // send the same bytes.
    RequestBufferUploader uploader(data, size);
    ResponseStringDownloader headerDownloader(headerText);
    ResponseStringDownloader bodyDownloader(body);
    return Perform("PUT", url, &uploader, &headerDownloader, &bodyDownloader);
}

int32_t WebRequest::PutFromFile(const std::string& url, const std::string& path, std::string* headerText,
                                std::string* body)
{
    // Hands the file to Perform piece by piece through ReadCallback, with the same rewind before a
    // repeat as for a buffer.
    RequestFileUploader uploader(path);
    ResponseStringDownloader headerDownloader(headerText);
    ResponseStringDownloader bodyDownloader(body);
    return Perform("PUT", url, &uploader, &headerDownloader, &bodyDownloader);
}

}  // namespace zt::curlutils
