/*
 * Finds one message in a module's message table by walking the raw resource bytes. The constructor
 * locates the table once and keeps a pointer into the module's own memory, so the module must stay
 * loaded while the reader is used. ReadMessage then picks the block whose id range holds the
 * message, steps through its entries and delivers the text as UTF-16, whichever way it is stored.
 */
#include "app/MessageTableReader.h"

#include <windows.h>

#include <cstring>

namespace
{

// Copies the bytes because an offset from the table may not be aligned for a DWORD. The caller
// checks the bounds first.
DWORD Read32(const BYTE* at)
{
    DWORD value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

WORD Read16(const BYTE* at)
{
    WORD value = 0;
    std::memcpy(&value, at, 2);
    return value;
}

}  // namespace

CMessageTableReader::CMessageTableReader(HMODULE module, WORD language)
{
    if (module == nullptr)
    {
        module = GetModuleHandleW(nullptr);
    }
    // If any step fails, the members keep null and 0, which ReadMessage reports as a missing
    // table.
    const HRSRC resource = FindResourceExW(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), language);
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    if (loaded != nullptr)
    {
        m_table = static_cast<const BYTE*>(LockResource(loaded));
        m_size = SizeofResource(module, resource);
    }
}

DWORD CMessageTableReader::ReadMessage(DWORD id, WCHAR* buffer, DWORD* length) const
{
    if (m_table == nullptr || m_size < 4)
    {
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    }
    const DWORD blocks = Read32(m_table);
    // Blocks are 12 bytes each after the 4-byte count. Dividing the size instead of multiplying
    // the count cannot overflow: 100 bytes allow at most 8 blocks.
    if (blocks == 0 || blocks > (m_size - 4) / 12)
    {
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    }
    for (DWORD b = 0; b < blocks; ++b)
    {
        const BYTE* block = m_table + 4 + b * 12;
        const DWORD low = Read32(block);
        const DWORD high = Read32(block + 4);
        if (low > id || high < id)
        {
            continue;
        }
        // Every length and offset comes from the file: each step is checked against its size.
        DWORD offset = Read32(block + 8);
        // Entries vary in length and have no index, so the walk starts at the block's first id: id
        // 7 in a block from 5 skips two entries. A length below 4 could not even cover the entry's
        // own header.
        for (DWORD skip = id - low; skip > 0; --skip)
        {
            if (offset > m_size - 4 || Read16(m_table + offset) < 4)
            {
                return ERROR_RESOURCE_NAME_NOT_FOUND;
            }
            offset += Read16(m_table + offset);
        }
        if (offset > m_size - 4)
        {
            return ERROR_RESOURCE_NAME_NOT_FOUND;
        }
        const WORD entryLength = Read16(m_table + offset);
        const WORD flags = Read16(m_table + offset + 2);
        // The length includes the 4-byte header. The check above keeps offset within the table, so
        // the subtraction cannot wrap.
        if (entryLength < 4 || entryLength > m_size - offset)
        {
            return ERROR_RESOURCE_NAME_NOT_FOUND;
        }
        const BYTE* text = m_table + offset + 4;
        const DWORD wanted = length != nullptr ? *length : 0;
        if ((flags & 1) != 0)
        {
            // An entry of 24 bytes holds 10 characters; two zeros at its end leave 8.
            DWORD characters = (entryLength - 4u) / 2u;
            // The stored text is padded with terminators; its length is up to the first one.
            while (characters > 0 && Read16(text + (characters - 1) * 2) == 0)
            {
                --characters;
            }
            // A buffer that is too small gets the start of the text, while *length receives the
            // full count. No terminator is added.
            const DWORD copy = buffer == nullptr ? 0 : (wanted >= characters ? characters : wanted);
            if (copy > 0)
            {
                std::memcpy(buffer, text, copy * 2);
            }
            if (length != nullptr)
            {
                *length = characters;
            }
            return buffer != nullptr && wanted >= characters ? ERROR_SUCCESS : ERROR_MORE_DATA;
        }
        DWORD characters = entryLength - 4u;
        while (characters > 0 && text[characters - 1] == 0)
        {
            --characters;
        }
        const char* narrow = reinterpret_cast<const char*>(text);
        // This call only measures the converted text. Unlike the Unicode branch, a buffer that is
        // too small receives nothing.
        const int converted =
            MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, static_cast<int>(characters), nullptr, 0);
        if (buffer != nullptr && wanted >= static_cast<DWORD>(converted))
        {
            MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, static_cast<int>(characters), buffer, converted);
            *length = static_cast<DWORD>(converted);
            return ERROR_SUCCESS;
        }
        if (length != nullptr)
        {
            *length = static_cast<DWORD>(converted);
        }
        return ERROR_MORE_DATA;
    }
    return ERROR_RESOURCE_NAME_NOT_FOUND;
}
