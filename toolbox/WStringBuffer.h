#pragma once
// Lends a wide string's storage as a writable buffer of exactly n characters; on release (also
// while an exception passes) the string ends at its first NUL.
#include <string>

#include "toolbox/WinApi.h"

class WStringBuffer
{
public:
    WStringBuffer(std::u16string& text, size_t size) : m_text(text) { m_text.resize(size); }
    ~WStringBuffer()
    {
        const size_t limit = m_text.capacity() > 0 ? m_text.capacity() - 1 : 0;
        const size_t end = m_text.find(u'\0');
        m_text.resize(std::min(end == std::u16string::npos ? m_text.size() : end, limit));
    }
    WStringBuffer(const WStringBuffer&) = delete;
    WStringBuffer& operator=(const WStringBuffer&) = delete;

    WCHAR* Get() { return m_text.data(); }
    operator WCHAR*() { return m_text.data(); }

private:
    std::u16string& m_text;
};
