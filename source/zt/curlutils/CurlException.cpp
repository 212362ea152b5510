/*
 * Builds the message and a copy of the throw site's file name at construction, cut to fit fixed
 * arrays, so reading them later allocates nothing.
 */
#include "CurlException.h"

#include <cstdio>
#include <cstring>

namespace zt::curlutils
{

CurlException::CurlException(int32_t code, const char* file, int32_t line)
    : m_code(code), m_line(line), m_file{}
{
    if (file)
    {
        std::strncpy(m_file, file, sizeof(m_file) - 1);
    }
    std::snprintf(m_message, sizeof(m_message), "web request failed with code %d", static_cast<int>(code));
}

const char* CurlException::what() const noexcept
{
    return m_message;
}

}  // namespace zt::curlutils
