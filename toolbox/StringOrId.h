#pragma once
// One wide text that is either a resource id (0xFFFF or less, kept as it is) or an owned string.
#include "toolbox/WinApi.h"

class StringOrId
{
public:
    StringOrId() = default;
    explicit StringOrId(const WCHAR* value) { Assign(value); }
    StringOrId(const StringOrId& other) { Assign(other.m_value); }
    StringOrId& operator=(const StringOrId& other);
    ~StringOrId();

    // Makes the new value, then frees the old copy; throws std::bad_alloc when the copy cannot be made.
    void Assign(const WCHAR* value);
    const WCHAR* Get() const { return m_value; }
    bool IsId() const { return IsIdValue(m_value); }

    static bool IsIdValue(const WCHAR* value) { return reinterpret_cast<ULONG_PTR>(value) <= 0xFFFF; }

private:
    void Free();

    const WCHAR* m_value = nullptr;
};
