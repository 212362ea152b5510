#pragma once
// One registry value of any type, read on construction. Values of the string types are always
// terminated, even when they were stored without a terminator or with an odd number of bytes.
#include <cstddef>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class RegValue
{
public:
    RegValue(HKEY key, const WCHAR* name);
    ~RegValue();
    RegValue(const RegValue&) = delete;
    RegValue& operator=(const RegValue&) = delete;

    // The system result of the read (0 success).
    LONG GetStatus() const { return m_status; }
    DWORD GetType() const { return m_type; }
    const BYTE* GetData() const { return m_data; }
    DWORD GetSize() const { return m_size; }

    // The text of a REG_SZ value, else the empty text.
    const WCHAR* GetString() const;
    // Characters of a REG_SZ value without the terminator, else 0.
    DWORD GetStringLength() const;
    // The number of a REG_DWORD value, else 0.
    DWORD GetDword() const;
    // Copies the text of a REG_SZ value into a buffer of `count` characters (a MAX_PATH path
    // buffer, say); the buffer is always terminated. False, with the empty text, when the value is
    // no REG_SZ or does not fit.
    bool CopyString(WCHAR* buffer, size_t count) const;

private:
    bool Grow(DWORD bytes);

    LONG m_status = 0;
    DWORD m_type = REG_NONE;
    BYTE* m_data = nullptr;
    DWORD m_size = 0;
    DWORD m_capacity = 0;
};

}  // namespace TavoToolbox
