// Resources of the built-in system modules: ntdll.dll's message table with Windows' texts of the
// exception codes, which crash reports read to describe an exception.
#include "resources/SystemModuleResources.h"

#include <cstring>
#include <utility>

#include "resources/ResourceFile.h"

namespace winplatform
{
namespace
{

// RT_MESSAGETABLE.
constexpr WORD kMessageTable = 11;

// Must stay in ascending order without duplicates, since MessageTable compares each id with the
// one before it to form blocks. The 0x80000001 to 0x80000004 run shares one block, while
// 0xC0000008 gets its own. Placeholders such as %p and %s are stored as they stand.
const std::pair<DWORD, const char16_t*> kNtdllMessages[] = {
    {0x80000001u,
     u"{EXCEPTION}\r\nGuard Page Exception\r\nA page of memory that marks the end of a data structure, such "
     u"as a "
     u"stack or an array, has been accessed.\r\n"},
    {0x80000002u,
     u"{EXCEPTION}\r\nAlignment Fault\r\nA datatype misalignment was detected in a load or store "
     u"instruction.\r\n"},
    {0x80000003u, u"{EXCEPTION}\r\nBreakpoint\r\nA breakpoint has been reached.\r\n"},
    {0x80000004u,
     u"{EXCEPTION}\r\nSingle Step\r\nA single step or trace operation has just been completed.\r\n"},
    {0xC0000005u, u"The instruction at 0x%p referenced memory at 0x%p. The memory could not be %s.\r\n"},
    {0xC0000006u,
     u"The instruction at 0x%p referenced memory at 0x%p. The required data was not placed into memory "
     u"because of "
     u"an I/O error status of 0x%x.\r\n"},
    {0xC0000008u, u"An invalid HANDLE was specified.\r\n"},
    {0xC000001Du,
     u"{EXCEPTION}\r\nIllegal Instruction\r\nAn attempt was made to execute an illegal instruction.\r\n"},
    {0xC0000025u, u"{EXCEPTION}\r\nCannot Continue\r\nWindows cannot continue from this exception.\r\n"},
    {0xC0000026u, u"An invalid exception disposition was returned by an exception handler.\r\n"},
    {0xC000008Cu, u"{EXCEPTION}\r\nArray bounds exceeded.\r\n"},
    {0xC000008Du, u"{EXCEPTION}\r\nFloating-point denormal operand.\r\n"},
    {0xC000008Eu, u"{EXCEPTION}\r\nFloating-point division by zero.\r\n"},
    {0xC000008Fu, u"{EXCEPTION}\r\nFloating-point inexact result.\r\n"},
    {0xC0000090u, u"{EXCEPTION}\r\nFloating-point invalid operation.\r\n"},
    {0xC0000091u, u"{EXCEPTION}\r\nFloating-point overflow.\r\n"},
    {0xC0000092u, u"{EXCEPTION}\r\nFloating-point stack check.\r\n"},
    {0xC0000093u, u"{EXCEPTION}\r\nFloating-point underflow.\r\n"},
    {0xC0000094u, u"{EXCEPTION}\r\nInteger division by zero.\r\n"},
    {0xC0000095u, u"{EXCEPTION}\r\nInteger overflow.\r\n"},
    {0xC0000096u, u"{EXCEPTION}\r\nPrivileged instruction.\r\n"},
    {0xC00000FDu, u"A new guard page for the stack cannot be created.\r\n"},
};

// Overwrites bytes that are already there: the caller must have sized the buffer to at least at +
// 4. Taking an offset instead of a pointer keeps calls valid after the vector has grown and moved.
void Put32(std::vector<uint8_t>& out, size_t at, DWORD value)
{
    std::memcpy(out.data() + at, &value, 4);
}

void Put16(std::vector<uint8_t>& out, size_t at, WORD value)
{
    std::memcpy(out.data() + at, &value, 2);
}

// The message-table layout: a block count, blocks (low id, high id, offset of the first entry), and
// per id an entry (length with the header, flags 1 for UTF-16, the text padded to 4 bytes). Ids
// that follow each other share a block.
std::vector<uint8_t> MessageTable(const std::pair<DWORD, const char16_t*>* messages, size_t count)
{
    std::vector<std::pair<size_t, size_t>> blocks;  // first and last index
    for (size_t i = 0; i < count; ++i)
    {
        // A gap in the ids starts a new block. The table above gives seven: 80000001-04,
        // C0000005-06, C0000008, C000001D, C0000025-26, C000008C-96 and C00000FD.
        if (blocks.empty() || messages[i].first != messages[blocks.back().second].first + 1)
        {
            blocks.push_back({i, i});
        }
        else
        {
            blocks.back().second = i;
        }
    }
    // All block headers are reserved before the first entry is appended, so that the buffer's size
    // is the offset of the next entry. Seven blocks put the first entry at 4 + 7 * 12 = 88.
    std::vector<uint8_t> out(4 + blocks.size() * 12);
    Put32(out, 0, static_cast<DWORD>(blocks.size()));
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const size_t header = 4 + b * 12;
        Put32(out, header, messages[blocks[b].first].first);
        Put32(out, header + 4, messages[blocks[b].second].first);
        // Must be taken before this block's entries are appended below.
        Put32(out, header + 8, static_cast<DWORD>(out.size()));
        for (size_t i = blocks[b].first; i <= blocks[b].second; ++i)
        {
            const std::u16string_view text = messages[i].second;
            // Counts the terminator, then rounds up. "An invalid HANDLE was specified." with its
            // line break has 34 characters: 70 bytes with the terminator, 72 padded, and a stored
            // length of 76 with the 4-byte header.
            size_t bytes = (text.size() + 1) * 2;
            bytes = (bytes + 3) & ~size_t{3};
            const size_t at = out.size();
            // The zero fill supplies both the terminator and the padding, as the copy below writes
            // just the characters.
            out.resize(at + 4 + bytes, 0);
            // The length field has 16 bits, so a text must keep its entry below 64 KB.
            Put16(out, at, static_cast<WORD>(4 + bytes));
            Put16(out, at + 2, 1);
            std::memcpy(out.data() + at + 4, text.data(), text.size() * 2);
        }
    }
    return out;
}

// Compares without regard to the case of ASCII letters; other characters must match exactly.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
        const char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] + 32) : b[i];
        if (x != y)
        {
            return false;
        }
    }
    return true;
}

}  // namespace

// Expects a bare file name, as the whole string is compared: "NTDLL.DLL" matches, a name with a
// directory in front does not. The image is built anew on each call and belongs to the caller.
std::vector<uint8_t> SystemModuleResources(std::u16string_view fileName)
{
    if (!SameName(fileName, u"ntdll.dll"))
    {
        return {};
    }
    ResourceEntry entry;
    entry.type.id = kMessageTable;
    entry.name.id = 1;
    entry.language = 0;  // neutral
    // The entry's offset and size stay 0, because WriteResourceFile takes the size from the data
    // vector. The two lists pair up by position.
    return WriteResourceFile({entry}, {MessageTable(kNtdllMessages, std::size(kNtdllMessages))});
}

}  // namespace winplatform
