#pragma once
// The one exception of the web-request layer: a program code and the throw site. Its layout and
// virtual slots match the WebDAV client's DavException, so that catch sites read both alike.
#include <cstdint>
#include <exception>

namespace zt::curlutils
{

class CurlException : public std::exception
{
public:
    CurlException(int32_t code, const char* file, int32_t line);
    ~CurlException() override = default;

    const char* what() const noexcept override;
    virtual int32_t code() const { return m_code; }
    virtual const char* file() const { return m_file; }
    virtual int32_t line() const { return m_line; }

private:
    int32_t m_code;
    int32_t m_line;
    char m_file[256];
    char m_message[48];
};

}  // namespace zt::curlutils

#define ZT_CURL_THROW(code) throw ::zt::curlutils::CurlException((code), __FILE__, __LINE__)
