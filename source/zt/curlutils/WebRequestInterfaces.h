#pragma once
// What a web request reads its body from, writes the answer into, reports progress to and asks
// whether to stop; and the login it may run after a 403 answer.
#include <cstdint>
#include <string>

namespace zt::curlutils
{

class CurlWrapper;

class IResponseDataDownloader
{
public:
    virtual ~IResponseDataDownloader() = default;
    // The count accepted; less than the length fails the transfer.
    virtual uint32_t Write(const char* data, uint32_t length) = 0;
    virtual void Reset() = 0;
    // Everything received so far.
    virtual void GetData(std::string* text) = 0;
};

class IRequestDataUploader
{
public:
    virtual ~IRequestDataUploader() = default;
    virtual uint32_t Read(char* buffer, uint32_t length) = 0;  // 0 at the end
    virtual int Rewind() = 0;                                  // 0 on success
    virtual int Seek(int64_t offset) = 0;                      // from the start; 0 on success
    virtual int64_t GetSize() = 0;                             // bodies may pass 2 GiB
};

class IProgressReporter
{
public:
    virtual ~IProgressReporter() = default;
    // Figures beyond 2^31-1 are given as 2^31-1.
    virtual void ReportProgress(int32_t done, int32_t total) = 0;
};

class IAbortable
{
public:
    virtual ~IAbortable() = default;
    virtual bool IsAborted() = 0;
};

// A login that a request runs once after a 403 answer before repeating itself.
class IWebLogin
{
public:
    virtual ~IWebLogin() = default;
    // 0 when logged in.
    virtual int32_t Login(const std::string& user, const std::string& password, int32_t timeoutMs) = 0;
    // Puts the session cookie on the request's handle.
    virtual void ApplyCookie(CurlWrapper& wrapper) = 0;
};

}  // namespace zt::curlutils
