/*
 * Turns a .res image into a list of entries and back. ParseResourceFile walks the image with one
 * bounds-checked Reader per header, and its entries hold offsets into the caller's buffer, not the
 * data. WriteResourceFile appends to a growing vector through the Put helpers and takes data and
 * sizes from its second argument. Text names are upper-cased on the way in, by Reader::Name and
 * ResourceName::FromApi, so that plain equality and operator< are enough to match them.
 */
#include "resources/ResourceFile.h"

#include <cstring>

#include "libloaderapi.h"

namespace winplatform
{
namespace
{

// Folds ASCII letters and leaves other characters alone, so names that differ in the case of an
// accented letter stay different.
char16_t Upper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

// A cursor over bytes[offset, end). A read that would pass the end returns false and leaves the
// position where it was. It refers to the vector, which must outlive it.
class Reader
{
public:
    Reader(const std::vector<uint8_t>& bytes, size_t offset, size_t end)
        : m_bytes(bytes), m_pos(offset), m_end(end)
    {
    }

    bool Word(WORD& value) { return Raw(&value, 2); }
    bool Dword(DWORD& value) { return Raw(&value, 4); }

    // The word 0xFFFF announces an id in the next word; any other first word is already the first
    // character of a zero-terminated text. Fails when the range ends before the terminator.
    bool Name(ResourceName& name)
    {
        WORD first = 0;
        if (!Word(first))
        {
            return false;
        }
        if (first == 0xFFFF)
        {
            return Word(name.id);
        }
        name.text.clear();
        for (WORD c = first; c != 0;)
        {
            name.text += Upper(static_cast<char16_t>(c));
            if (!Word(c))
            {
                return false;
            }
        }
        return true;
    }

    // Rounds the distance from base up, not the absolute position: 18 bytes past base becomes 20.
    // The result may lie past the end, which the next read then reports.
    void AlignTo4(size_t base) { m_pos = base + ((m_pos - base + 3) & ~size_t(3)); }

private:
    bool Raw(void* out, size_t size)
    {
        if (m_pos + size > m_end)
        {
            return false;
        }
        std::memcpy(out, m_bytes.data() + m_pos, size);
        m_pos += size;
        return true;
    }

    const std::vector<uint8_t>& m_bytes;
    size_t m_pos;
    size_t m_end;
};

void PutWord(std::vector<uint8_t>& out, WORD value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutDword(std::vector<uint8_t>& out, DWORD value)
{
    PutWord(out, static_cast<WORD>(value));
    PutWord(out, static_cast<WORD>(value >> 16));
}

void PutName(std::vector<uint8_t>& out, const ResourceName& name)
{
    if (name.IsId())
    {
        PutWord(out, 0xFFFF);
        PutWord(out, name.id);
        return;
    }
    for (char16_t c : name.text)
    {
        PutWord(out, c);
    }
    PutWord(out, 0);
}

// Aligns the size of the whole buffer. This equals alignment within an entry because each entry
// starts at a multiple of 4.
void Pad4(std::vector<uint8_t>& out)
{
    out.resize((out.size() + 3) & ~size_t(3));
}

}  // namespace

std::optional<ResourceName> ResourceName::FromApi(LPCWSTR value)
{
    if (!value)
    {
        return std::nullopt;
    }
    ResourceName name;
    if (IS_INTRESOURCE(value))
    {
        name.id = static_cast<WORD>(reinterpret_cast<uintptr_t>(value));
        return name;
    }
    std::u16string_view text(value);
    if (text.size() > 1 && text[0] == u'#')
    {
        // "#123" becomes id 123. A non-digit or a value above 0xFFFF leaves id out of range, so
        // "#12a" and "#70000" stay text names. Stopping at the first excess also keeps the
        // multiplication from overflowing.
        DWORD id = 0;
        for (char16_t c : text.substr(1))
        {
            if (c < u'0' || c > u'9')
            {
                id = 0x10000;
                break;
            }
            id = id * 10 + (c - u'0');
            if (id > 0xFFFF)
            {
                break;
            }
        }
        if (id <= 0xFFFF)
        {
            name.id = static_cast<WORD>(id);
            return name;
        }
    }
    for (char16_t c : text)
    {
        name.text += Upper(c);
    }
    return name;
}

bool operator<(const ResourceName& a, const ResourceName& b)
{
    if (a.IsId() != b.IsId())
    {
        // The kinds differ here, so a sorts first exactly when it is the text.
        return !a.IsId();
    }
    return a.IsId() ? a.id < b.id : a.text < b.text;
}

std::optional<std::vector<ResourceEntry>> ParseResourceFile(const std::vector<uint8_t>& bytes)
{
    std::vector<ResourceEntry> entries;
    size_t pos = 0;
    // The loop condition guarantees the two size words, so their reads need no check. Fewer than 8
    // trailing bytes are ignored.
    while (pos + 8 <= bytes.size())
    {
        Reader head(bytes, pos, bytes.size());
        DWORD dataSize = 0;
        DWORD headerSize = 0;
        head.Dword(dataSize);
        head.Dword(headerSize);
        // The sum is made in 64 bits so that a huge dataSize cannot wrap around and pass the
        // check.
        if (headerSize < 16 || pos + headerSize + uint64_t(dataSize) > bytes.size())
        {
            return std::nullopt;
        }
        // Ends at the header's end, so an unterminated name fails instead of running on into the
        // data.
        Reader header(bytes, pos + 8, pos + headerSize);
        ResourceEntry entry;
        if (!header.Name(entry.type) || !header.Name(entry.name))
        {
            return std::nullopt;
        }
        header.AlignTo4(pos);
        if (!header.Dword(entry.dataVersion) || !header.Word(entry.memoryFlags) ||
            !header.Word(entry.language) || !header.Dword(entry.version) ||
            !header.Dword(entry.characteristics))
        {
            return std::nullopt;
        }
        entry.offset = pos + headerSize;
        entry.size = dataSize;
        // The leading marker entry has type 0 and name 0 and no data.
        const bool marker = dataSize == 0 && entry.type.IsId() && entry.type.id == 0;
        if (!marker)
        {
            entries.push_back(std::move(entry));
        }
        // The next header starts at a multiple of 4: an entry at 32 with a 32-byte header and 5
        // data bytes ends at 69, and the next begins at 72. The last entry may lack its padding.
        pos = (pos + headerSize + dataSize + 3) & ~size_t(3);
    }
    return entries;
}

std::vector<uint8_t> WriteResourceFile(const std::vector<ResourceEntry>& entries,
                                       const std::vector<std::vector<uint8_t>>& data)
{
    std::vector<uint8_t> out;
    // The marker entry.
    PutDword(out, 0);
    PutDword(out, 32);
    PutName(out, ResourceName{});
    PutName(out, ResourceName{});
    // The size words and two id names fill 16 bytes; the other 16 header bytes are zero.
    out.resize(32);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const ResourceEntry& entry = entries[i];
        const size_t start = out.size();
        PutDword(out, static_cast<DWORD>(data[i].size()));
        PutDword(out, 0);  // header size, patched below
        PutName(out, entry.type);
        PutName(out, entry.name);
        Pad4(out);
        PutDword(out, entry.dataVersion);
        PutWord(out, entry.memoryFlags);
        PutWord(out, entry.language);
        PutDword(out, entry.version);
        PutDword(out, entry.characteristics);
        // The size is known once the names are written: 32 bytes with two ids, 36 when one of them
        // is a two-letter text (8 + 4 + 6, padded to 20, + 16).
        const DWORD headerSize = static_cast<DWORD>(out.size() - start);
        std::memcpy(out.data() + start + 4, &headerSize, 4);
        out.insert(out.end(), data[i].begin(), data[i].end());
        Pad4(out);
    }
    return out;
}

}  // namespace winplatform
