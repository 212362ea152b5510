/*
 * Sets options on a borrowed libcurl handle, notes the number of each accepted one, and resets
 * those options in the destructor. The SetOption overloads convert their value to the type libcurl
 * expects and pass the result through Record, which throws or remembers. Perform turns the header
 * map into a libcurl list, runs the transfer and throws the mapped code on failure. The handle
 * must outlive the wrapper, since the destructor still writes to it.
 */
#include "CurlWrapper.h"

#include "CurlBinding.h"
#include "CurlException.h"
#include "CurlResultCodes.h"

namespace zt::curlutils
{

namespace
{

// Options whose "unset" is not zero. Zero would switch TLS verification off for the handle's next
// user, turn on libcurl's own progress meter, forbid every redirect or declare empty bodies.
bool LibcurlDefault(CURLoption option, long& value)
{
    switch (option)
    {
        case CURLOPT_SSL_VERIFYPEER:
        case CURLOPT_PROXY_SSL_VERIFYPEER:
        case CURLOPT_NOPROGRESS:
            value = 1;
            return true;
        case CURLOPT_SSL_VERIFYHOST:
        case CURLOPT_PROXY_SSL_VERIFYHOST:
            value = 2;
            return true;
        case CURLOPT_MAXREDIRS:
            value = -1;
            return true;
        case CURLOPT_HTTPAUTH:
            value = static_cast<long>(CURLAUTH_BASIC);
            return true;
        default:
            return false;
    }
}

}  // namespace

CurlWrapper::CurlWrapper(CURL* handle) : m_handle(handle)
{
    if (!handle)
    {
        ZT_CURL_THROW(363503);
    }
}

CurlWrapper::~CurlWrapper()
{
    // The handle may still point at this list until the loop below resets CURLOPT_HTTPHEADER to
    // null; no transfer runs in between.
    CurlSlistFreeAll(m_headerList);
    m_headerList = nullptr;
    for (const int32_t option : m_options)
    {
        Restore(static_cast<CURLoption>(option));
    }
    m_options.clear();
}

void CurlWrapper::Restore(CURLoption option)
{
    long value = 0;
    if (LibcurlDefault(option, value))
    {
        CurlEasySetopt(m_handle, option, value);
        return;
    }
    // libcurl numbers its options in bands of 10000 by argument type: 155 / 10000 is 0, a long;
    // 10002 gives 1, a pointer; 30115 gives 3, a 64-bit size. The argument is variadic, so its
    // type must fit the band.
    switch (option / 10000)
    {
        case 0:
            CurlEasySetopt(m_handle, option, 0L);
            break;
        case 3:
            // Sizes: -1 is "unknown", libcurl's default; 0 would announce an empty body.
            CurlEasySetopt(m_handle, option, static_cast<curl_off_t>(-1));
            break;
        default:
            CurlEasySetopt(m_handle, option, static_cast<void*>(nullptr));
            break;
    }
}

void CurlWrapper::Record(CURLoption option, CURLcode result)
{
    if (result != CURLE_OK)
    {
        ZT_CURL_THROW(363700);
    }
    // Reached only for accepted options, so a rejected one is not reset later. The set keeps one
    // entry however often an option is set.
    m_options.insert(static_cast<int32_t>(option));
}

void CurlWrapper::SetOption(CURLoption option, const std::string& text)
{
    Record(option, CurlEasySetopt(m_handle, option, text.c_str()));
}

void CurlWrapper::SetOption(CURLoption option, const void* pointer)
{
    Record(option, CurlEasySetopt(m_handle, option, pointer));
}

void CurlWrapper::SetOption(CURLoption option, int32_t value)
{
    // libcurl reads a long from the variable arguments, which can be wider than int32_t.
    Record(option, CurlEasySetopt(m_handle, option, static_cast<long>(value)));
}

void CurlWrapper::SetOption(CURLoption option, int64_t value)
{
    Record(option, CurlEasySetopt(m_handle, option, static_cast<curl_off_t>(value)));
}

void CurlWrapper::GetInfo(CURLINFO info, int32_t* value) const
{
    if (!value)
    {
        return;
    }
    // libcurl writes a whole long, so it goes into a local first; writing straight to the int32_t
    // could overrun it.
    long read = 0;
    if (CurlEasyGetinfo(m_handle, info, &read) != CURLE_OK)
    {
        ZT_CURL_THROW(363702);
    }
    *value = static_cast<int32_t>(read);
}

void CurlWrapper::GetInfo(CURLINFO info, std::string* text) const
{
    if (!text)
    {
        return;
    }
    const char* read = nullptr;
    if (CurlEasyGetinfo(m_handle, info, &read) != CURLE_OK)
    {
        ZT_CURL_THROW(363700);
    }
    text->assign(read ? read : "");
}

void CurlWrapper::SetHeaders(const HeaderMap& headers)
{
    if (&headers != &m_headers)
    {
        m_headers = headers;
    }
}

void CurlWrapper::Perform()
{
    // Built afresh each time, so that a second perform sends each header once.
    CurlSlistFreeAll(m_headerList);
    m_headerList = nullptr;
    for (const auto& [name, value] : m_headers)
    {
        const std::string line = name + ": " + value;
        // A failed append returns null and leaves the old list intact, so m_headerList is replaced
        // only after the check and the destructor can still free it.
        curl_slist* const appended = CurlSlistAppend(m_headerList, line.c_str());
        if (!appended)
        {
            ZT_CURL_THROW(2);
        }
        m_headerList = appended;
    }
    if (!m_headers.empty())
    {
        SetOption(CURLOPT_HTTPHEADER, static_cast<const void*>(m_headerList));
    }
    const CURLcode result = CurlEasyPerform(m_handle);
    if (result != CURLE_OK)
    {
        ZT_CURL_THROW(ProgramCodeForCurlResult(result));
    }
}

}  // namespace zt::curlutils
