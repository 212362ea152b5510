/*
 * Keeps either a small number in pointer form or a malloc'ed copy of a text, and decides by the
 * pointer's value which of the two it has. Every change goes through Assign, which releases the
 * former value through Free.
 */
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
    // An id was never allocated, and null counts as an id too, so neither reaches free.
    if (!IsIdValue(m_value))
    {
        std::free(const_cast<WCHAR*>(m_value));
    }
    m_value = nullptr;
}

void StringOrId::Assign(const WCHAR* value)
{
    if (IsIdValue(value))
    {
        Free();
        m_value = value;
        return;
    }
    // The copy is made before the old text goes: `value` may be that text (x.Assign(x.Get())).
    const size_t length = std::char_traits<WCHAR>::length(value);
    auto* copy = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
    {
        throw std::bad_alloc();
    }
    std::memcpy(copy, value, (length + 1) * sizeof(WCHAR));
    Free();
    m_value = copy;
}
