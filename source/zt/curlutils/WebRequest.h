#pragma once
// One HTTP exchange on a borrowed easy handle: the caller fills the public settings, then calls
// Perform or one of its shortcuts. Every failure is a CurlException with a program code.
#include <cstdint>
#include <memory>
#include <string>

#include "CurlWrapper.h"
#include "Path.h"
#include "WebRequestInterfaces.h"

namespace zt::curlutils
{

class WebRequest
{
public:
    WebRequest(CURL* handle, IWebLogin* login);  // 363503 for a null handle
    virtual ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    class RequestBufferUploader;
    class RequestFileUploader;
    class ResponseStringDownloader;
    class ResponseFileDownloader;

    // Turns libcurl's cookie engine on; a non-empty path is also where cookies are written back.
    void SetCookieFile(const std::string& path);

    // The status of the final answer.
    int32_t Perform(const char* method, const std::string& url, IRequestDataUploader* uploader,
                    IResponseDataDownloader* headerDownloader, IResponseDataDownloader* bodyDownloader);
    int32_t GetToString(const std::string& url, std::string* headers, std::string* body);
    // The body goes to a file beside the target, moved over it only after a 2xx answer; otherwise
    // the target stays as it was.
    int32_t GetToFile(const std::string& url, std::string* headers, const std::string& path);
    int32_t PutFromBuffer(const std::string& url, const char* data, int64_t size, std::string* headers,
                          std::string* body);
    int32_t PutFromFile(const std::string& url, const std::string& path, std::string* headers,
                        std::string* body);

    // Bytes outside the URL characters become %xx (lower case); '%' stays, so escaping twice
    // changes nothing. Answers the URL's length; 1 without an output.
    static size_t EscapeUrl(const std::string& url, std::string* escaped);

    IAbortable* abortable = nullptr;
    IProgressReporter* progressReporter = nullptr;
    HeaderMap headers;
    std::string userName;
    std::string password;
    int32_t timeoutMs = -1;          // -1: none; a stalled transfer still ends (stallLimitSeconds)
    int32_t stallLimitSeconds = 60;  // under 1 byte/s for this long ends a transfer without time-out
    bool verifyServer = true;
    std::string caFile;
    std::string clientCertFile;
    std::string clientKeyFile;
    std::string clientKeyPassword;
    std::string contentType;  // of the last answer
    bool followRedirects = false;
    int32_t maxRedirects = -1;

private:
    struct Transfer;
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* uploader);
    static size_t WriteCallback(char* buffer, size_t size, size_t count, void* downloader);
    static size_t HeaderCallback(char* buffer, size_t size, size_t count, void* transfer);
    static int SeekCallback(void* object, curl_off_t offset, int origin);
    static int ProgressCallback(void* request, double downTotal, double downNow, double upTotal,
                                double upNow);
    void PerformChecked(Transfer& transfer);

    std::unique_ptr<CurlWrapper> m_wrapper;
    IWebLogin* m_login;
    std::string m_cookieFile;
};

class WebRequest::RequestBufferUploader : public IRequestDataUploader
{
public:
    RequestBufferUploader(const char* data, int64_t size) : m_data(data), m_size(size) {}
    uint32_t Read(char* buffer, uint32_t length) override;
    int Rewind() override;
    int Seek(int64_t offset) override;
    int64_t GetSize() override { return m_size; }

private:
    const char* m_data;
    int64_t m_size;
    int64_t m_position = 0;
};

class WebRequest::RequestFileUploader : public IRequestDataUploader
{
public:
    explicit RequestFileUploader(const std::string& path);  // 363502 no size, 363501 not opened
    uint32_t Read(char* buffer, uint32_t length) override;
    int Rewind() override;
    int Seek(int64_t offset) override;
    int64_t GetSize() override { return m_size; }

private:
    hvx::osdep::BinaryFile m_file;
    int64_t m_size = 0;
};

class WebRequest::ResponseStringDownloader : public IResponseDataDownloader
{
public:
    explicit ResponseStringDownloader(std::string* target);  // null discards; empties the target
    uint32_t Write(const char* data, uint32_t length) override;
    void Reset() override;
    void GetData(std::string* text) override;

private:
    std::string* m_target;
};

class WebRequest::ResponseFileDownloader : public IResponseDataDownloader
{
public:
    explicit ResponseFileDownloader(const std::string& path);  // opened at the first write
    uint32_t Write(const char* data, uint32_t length) override;
    void Reset() override;
    void GetData(std::string* text) override;  // 363505: a file is not read back
    // Writes what is still gathered and closes the file: false when the last bytes could not be
    // written, and the file then lacks them.
    bool Close();

private:
    static constexpr size_t kFlushBytes = 512 * 1024;
    void Open();
    bool WriteAll(const char* data, size_t length);
    bool Flush();

    std::string m_path;
    hvx::osdep::BinaryFile m_file;
    std::string m_pending;
};

}  // namespace zt::curlutils
