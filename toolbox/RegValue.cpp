/*
 * Reads a registry value into a buffer that the object owns, and gives typed access to it. The
 * constructor does all the reading and, for string types, adds any missing terminator; the getters
 * then only check type and size. After a failed read the size is 0, so the getters return empty
 * text or 0.
 */
#include "toolbox/RegValue.h"

#include <cstdlib>
#include <cstring>

namespace TavoToolbox
{

namespace
{

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

RegValue::RegValue(HKEY key, const WCHAR* name)
{
    // Short values fit in the first 128 bytes and need only one query.
    if (!Grow(128))
    {
        m_status = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    DWORD size = m_capacity;
    m_status = ::RegQueryValueExW(key, name, nullptr, &m_type, m_data, &size);
    // A value that grows between the two reads is asked for again with its new size.
    for (int attempt = 0; m_status == ERROR_MORE_DATA && attempt < 4; ++attempt)
    {
        if (!Grow(size + (IsStringType(m_type) ? 2 : 0)))
        {
            m_status = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        size = m_capacity;
        m_status = ::RegQueryValueExW(key, name, nullptr, &m_type, m_data, &size);
    }
    if (m_status != ERROR_SUCCESS)
    {
        std::memset(m_data, 0, m_capacity);
        m_size = 0;
        return;
    }
    m_size = size;
    if (!IsStringType(m_type))
    {
        return;
    }
    // Room for a padding byte and a terminator; an odd size would leave the terminator misaligned.
    if (!Grow(m_size + 3))
    {
        m_status = ERROR_NOT_ENOUGH_MEMORY;
        std::memset(m_data, 0, m_capacity);
        m_size = 0;
        return;
    }
    // Five stored bytes are padded to six here, and the terminator below makes eight, so the
    // string length is 8 / 2 - 1 = 3.
    if (m_size % 2 != 0)
    {
        m_data[m_size++] = 0;
    }
    if (m_size < 2 || m_data[m_size - 2] != 0 || m_data[m_size - 1] != 0)
    {
        m_data[m_size++] = 0;
        m_data[m_size++] = 0;
    }
}

RegValue::~RegValue()
{
    std::free(m_data);
}

bool RegValue::Grow(DWORD bytes)
{
    // The buffer never shrinks, and new bytes are zeroed. When realloc fails the old block stays
    // in place and the destructor still frees it.
    if (bytes <= m_capacity)
    {
        return true;
    }
    BYTE* const grown = static_cast<BYTE*>(std::realloc(m_data, bytes));
    if (grown == nullptr)
    {
        return false;
    }
    std::memset(grown + m_capacity, 0, bytes - m_capacity);
    m_data = grown;
    m_capacity = bytes;
    return true;
}

const WCHAR* RegValue::GetString() const
{
    return m_type == REG_SZ && m_size != 0 ? reinterpret_cast<const WCHAR*>(m_data) : u"";
}

DWORD RegValue::GetStringLength() const
{
    // Counts from the stored size, so a 0 character inside the text does not end the count.
    return m_type == REG_SZ && m_size >= 2 ? m_size / 2 - 1 : 0;
}

DWORD RegValue::GetDword() const
{
    if (m_type != REG_DWORD || m_size < sizeof(DWORD))
    {
        return 0;
    }
    DWORD value = 0;
    std::memcpy(&value, m_data, sizeof value);
    return value;
}

bool RegValue::CopyString(WCHAR* buffer, size_t count) const
{
    if (buffer == nullptr || count == 0)
    {
        return false;
    }
    buffer[0] = u'\0';
    const DWORD length = GetStringLength();
    // The terminator needs a place too: a buffer of 260 characters takes at most 259.
    if (m_type != REG_SZ || length >= count)
    {
        return false;
    }
    std::memcpy(buffer, m_data, length * sizeof(WCHAR));
    buffer[length] = u'\0';
    return true;
}

}  // namespace TavoToolbox
