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
    // The new value is made before the old one goes, so assigning a holder its own text keeps it.
    const WCHAR* next = value;
    if (!IsIdValue(value))
    {
        const size_t length = std::char_traits<WCHAR>::length(value);
        auto* copy = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
        if (copy == nullptr)
        {
            throw std::bad_alloc();
        }
        std::memcpy(copy, value, (length + 1) * sizeof(WCHAR));
        next = copy;
    }
    Free();
    m_value = next;
}
