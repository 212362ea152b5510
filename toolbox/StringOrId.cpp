#include "toolbox/StringOrId.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

StringOrId& StringOrId::operator=(const StringOrId& other)
{
    if (this != &other)
    {
        Assign(other.m_value);
    }
    return *this;
}

StringOrId::~StringOrId()
{
    Free();
}

void StringOrId::Free()
{
    if (!IsIdValue(m_value))
    {
        std::free(const_cast<WCHAR*>(m_value));
    }
    m_value = nullptr;
}

void StringOrId::Assign(const WCHAR* value)
{
    Free();
    if (IsIdValue(value))
    {
        m_value = value;
        return;
    }
    const size_t length = std::char_traits<WCHAR>::length(value);
    auto* copy = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
    {
        throw std::bad_alloc();
    }
    std::memcpy(copy, value, (length + 1) * sizeof(WCHAR));
    m_value = copy;
}
