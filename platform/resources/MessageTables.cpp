// Message tables (RT_MESSAGETABLE, id 1) for FormatMessageW with FORMAT_MESSAGE_FROM_HMODULE. The
// table: a count of blocks, each block a range of ids and the offset of its entries; each entry
// its length (header included), flags (1: UTF-16, 0: 8-bit text) and the text.
#include <cstring>

#include "kernel/ModuleMessages.h"
#include "windows.h"

namespace winplatform
{
namespace
{

// Finds the block whose id range holds the id, then walks its entries to the one wanted. The text
// is written only when ERROR_SUCCESS is returned.
DWORD LookupModuleMessage(HMODULE module, DWORD id, DWORD language, std::u16string& text)
{
    const HRSRC resource =
        FindResourceExW(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), static_cast<WORD>(language));
    if (!resource)
    {
        // A missing language keeps its own error. Other lookup failures are reported as a module
        // without a message table.
        const DWORD error = GetLastError();
        return error == ERROR_RESOURCE_LANG_NOT_FOUND ? error
                                                      : static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    const auto* table = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    const DWORD size = SizeofResource(module, resource);
    const auto read = [&](DWORD offset)
    {
        DWORD value = 0;
        // The sum is made in 64 bits so that a large offset cannot wrap past the check. Reads
        // outside the table give 0.
        if (uint64_t(offset) + 4 <= size)
        {
            std::memcpy(&value, table + offset, 4);
        }
        return value;
    };
    const DWORD blocks = read(0);
    // Block b takes 12 bytes after the 4-byte count: for b = 0, the ids are at 4 and 8 and the
    // entry offset at 12.
    for (DWORD b = 0; b < blocks && 4 + uint64_t(b) * 12 + 12 <= size; ++b)
    {
        const DWORD low = read(4 + b * 12);
        const DWORD high = read(8 + b * 12);
        DWORD offset = read(12 + b * 12);
        if (id < low || id > high)
        {
            continue;
        }
        // Entries do not store their ids, so these are counted up from the low id: for 101 in a
        // block from 100, one entry is stepped over.
        for (DWORD current = low; offset + 4 <= size; ++current)
        {
            WORD length = 0;
            WORD flags = 0;
            std::memcpy(&length, table + offset, 2);
            std::memcpy(&flags, table + offset + 2, 2);
            // A length below 4 would not cover the entry's own header, and the text size computed
            // from it would wrap.
            if (length < 4 || offset + length > size)
            {
                break;
            }
            if (current == id)
            {
                const BYTE* bytes = table + offset + 4;
                const size_t count = length - 4u;
                text.clear();
                if (flags & 1)
                {
                    for (size_t i = 0; i + 1 < count; i += 2)
                    {
                        const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
                        // The text ends at the first zero unit, which leaves out the terminator
                        // and the padding after it.
                        if (c == 0)
                        {
                            break;
                        }
                        text += c;
                    }
                }
                else
                {
                    for (size_t i = 0; i < count && bytes[i] != 0; ++i)
                    {
                        text += static_cast<char16_t>(bytes[i]);
                    }
                }
                return ERROR_SUCCESS;
            }
            offset += length;
        }
    }
    return ERROR_MR_MID_NOT_FOUND;
}

// The comma expression makes the registration run during static initialization, without a call
// from elsewhere.
const bool g_registered = (SetModuleMessageLookup(&LookupModuleMessage), true);

}  // namespace
}  // namespace winplatform
