#pragma once
// An open registry key, closed when it goes.
#include "winreg.h"

namespace winplatform
{

class UniqueHkey
{
public:
    UniqueHkey() = default;
    explicit UniqueHkey(HKEY key) : m_key(key) {}
    UniqueHkey(const UniqueHkey&) = delete;
    UniqueHkey& operator=(const UniqueHkey&) = delete;
    ~UniqueHkey() { Close(); }

    HKEY Get() const { return m_key; }
    // For functions that hand out a key; a key held before is closed first.
    HKEY* Out()
    {
        Close();
        return &m_key;
    }
    void Close()
    {
        if (m_key)
        {
            RegCloseKey(m_key);
            m_key = nullptr;
        }
    }

private:
    HKEY m_key = nullptr;
};

}  // namespace winplatform
