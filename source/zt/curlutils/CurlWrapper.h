#pragma once
// A borrowed easy handle with typed options. Every option set through the wrapper is remembered
// and put back when the wrapper goes, so the handle returns to its owner as it came.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "CurlApi.h"

namespace zt::curlutils
{

using HeaderMap = std::map<std::string, std::string>;

class CurlWrapper
{
public:
    explicit CurlWrapper(CURL* handle);  // 363503 for a null handle
    virtual ~CurlWrapper();
    CurlWrapper(const CurlWrapper&) = delete;
    CurlWrapper& operator=(const CurlWrapper&) = delete;

    // A rejected value raises 363700.
    void SetOption(CURLoption option, const std::string& text);
    void SetOption(CURLoption option, const void* pointer);
    void SetOption(CURLoption option, int32_t value);
    void SetOption(CURLoption option, int64_t value);
    template <class R, class... A>
    void SetOption(CURLoption option, R (*function)(A...))
    {
        SetOption(option, reinterpret_cast<const void*>(function));
    }

    // Nothing is read without a target. A failed numeric read raises 363702, a failed text read
    // 363700; a null text reads as empty.
    void GetInfo(CURLINFO info, int32_t* value) const;
    void GetInfo(CURLINFO info, std::string* text) const;

    void SetHeaders(const HeaderMap& headers);
    const HeaderMap& Headers() const { return m_headers; }

    // Returns only when libcurl succeeded; any other result raises its program code.
    void Perform();

    CURL* Handle() const { return m_handle; }

private:
    void Record(CURLoption option, CURLcode result);
    void Restore(CURLoption option);

    CURL* m_handle;
    std::set<int32_t> m_options;
    curl_slist* m_headerList = nullptr;
    HeaderMap m_headers;
};

}  // namespace zt::curlutils
