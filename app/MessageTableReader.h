#pragma once
// One module's message table (resource type message table, number 1) in one language, read
// directly: crash reports describe an exception with the system's text for its code.
#include "toolbox/WinApi.h"

class CMessageTableReader
{
public:
    // A null module is the program itself.
    CMessageTableReader(HMODULE module, WORD language);
    virtual ~CMessageTableReader() = default;
    CMessageTableReader(const CMessageTableReader&) = delete;
    CMessageTableReader& operator=(const CMessageTableReader&) = delete;

    // Copies the message's text (at most *length characters) and stores its length in *length.
    // 0 when the whole text was copied, 234 when the buffer was too small or null, 1813 without a
    // table, 1814 without the message.
    DWORD ReadMessage(DWORD id, WCHAR* buffer, DWORD* length) const;

private:
    const BYTE* m_table = nullptr;
    DWORD m_size = 0;
};
