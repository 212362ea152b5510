/*
 * Parses a dialog template from memory, in the classic or the extended layout, into a
 * DialogTemplate. One Cursor runs through the bytes from header to optional font to items, and
 * every read is checked against the end of the data. Fields have no markers, so the order of the
 * reads is the format itself and one wrong size would shift all that follows. The first read that
 * fails discards the whole result.
 */
#include "resources/DialogTemplate.h"

#include <cstring>

namespace winplatform
{
namespace
{

constexpr DWORD kSetFont = 0x40;  // DS_SETFONT

// Borrows the bytes, which must outlive it. The position only moves forward, and a failed Read or
// Bytes leaves it where it was.
class Cursor
{
public:
    Cursor(const BYTE* data, size_t size) : m_base(data), m_pos(0), m_size(size) {}

    template <class T>
    bool Read(T& value)
    {
        if (m_pos + sizeof(T) > m_size)
        {
            return false;
        }
        // Copied rather than cast, because a field may lie at an address not aligned for its type.
        std::memcpy(&value, m_base + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }

    // False when the data ends before the terminating zero; `text` then holds what was read so
    // far.
    bool Text(std::u16string& text)
    {
        text.clear();
        for (WORD c = 0; Read(c);)
        {
            if (c == 0)
            {
                return true;
            }
            text += static_cast<char16_t>(c);
        }
        return false;
    }

    // sz_Or_Ord: 0x0000 (absent), 0xFFFF followed by an ordinal, or a text.
    bool Name(TemplateName& name)
    {
        WORD first = 0;
        if (!Read(first))
        {
            return false;
        }
        if (first == 0xFFFF)
        {
            name.isOrdinal = true;
            return Read(name.ordinal);
        }
        // Nothing is stored for an absent name, so the caller's default stays.
        if (first == 0)
        {
            return true;
        }
        // The word already read is the first character of the text and has to be put back in
        // front: for O, K, 0 the rest is only K.
        name.text = static_cast<char16_t>(first);
        std::u16string rest;
        if (!Text(rest))
        {
            return false;
        }
        name.text += rest;
        return true;
    }

    bool Bytes(std::vector<BYTE>& out, size_t count)
    {
        if (m_pos + count > m_size)
        {
            return false;
        }
        out.assign(m_base + m_pos, m_base + m_pos + count);
        m_pos += count;
        return true;
    }

    // Rounds the offset from the template's start, not the address: 18 becomes 20, and 20 stays.
    // It may pass the end of the data, in which case the next read fails.
    void AlignTo4() { m_pos = (m_pos + 3) & ~size_t(3); }

private:
    const BYTE* m_base;
    size_t m_pos;
    size_t m_size;
};

bool ReadItem(Cursor& in, bool extended, DialogItem& item)
{
    // Names and creation data have any length, so the previous part may end between boundaries,
    // while each item starts on a multiple of four.
    in.AlignTo4();
    // The extended layout puts a help id first and has the two styles in the opposite order.
    if (extended)
    {
        if (!in.Read(item.helpId) || !in.Read(item.exStyle) || !in.Read(item.style))
        {
            return false;
        }
    }
    else if (!in.Read(item.style) || !in.Read(item.exStyle))
    {
        return false;
    }
    if (!in.Read(item.x) || !in.Read(item.y) || !in.Read(item.cx) || !in.Read(item.cy))
    {
        return false;
    }
    if (extended)
    {
        if (!in.Read(item.id))
        {
            return false;
        }
    }
    else
    {
        // Read takes as many bytes as its argument's type has, so the classic one-word id goes
        // through a WORD.
        WORD id = 0;
        if (!in.Read(id))
        {
            return false;
        }
        item.id = id;
    }
    WORD extra = 0;
    if (!in.Name(item.windowClass) || !in.Name(item.title) || !in.Read(extra))
    {
        return false;
    }
    // In the classic layout the count includes its own word.
    const size_t count = extended ? extra : (extra >= 2 ? extra - 2 : 0);
    // A stored 6 means 6 bytes in the extended layout and 4 in the classic one. Classic 0 and 1
    // both mean none, which keeps the subtraction from going below zero.
    return in.Bytes(item.creationData, count);
}

}  // namespace

// Bytes after the last item are ignored.
std::optional<DialogTemplate> ParseDialogTemplate(const void* data, size_t size)
{
    if (!data)
    {
        return std::nullopt;
    }
    Cursor in(static_cast<const BYTE*>(data), size);
    DialogTemplate dialog;
    WORD version = 0;
    WORD signature = 0;
    if (!in.Read(version) || !in.Read(signature))
    {
        return std::nullopt;
    }
    dialog.extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    if (dialog.extended)
    {
        if (!in.Read(dialog.helpId) || !in.Read(dialog.exStyle) || !in.Read(dialog.style))
        {
            return std::nullopt;
        }
    }
    else
    {
        // The classic layout has no version or signature: the four bytes just read are its style,
        // low word first. Words 0x00C0 and 0x80C8 give 0x80C800C0.
        dialog.style = DWORD(version) | (DWORD(signature) << 16);
        if (!in.Read(dialog.exStyle))
        {
            return std::nullopt;
        }
    }
    if (!in.Read(count) || !in.Read(dialog.x) || !in.Read(dialog.y) || !in.Read(dialog.cx) ||
        !in.Read(dialog.cy) || !in.Name(dialog.menu) || !in.Name(dialog.windowClass) ||
        !in.Text(dialog.title))
    {
        return std::nullopt;
    }
    // Without this style bit the template has no font block, and reading one would swallow the
    // start of the first item. The classic block holds only the point size and the font name.
    if (dialog.style & kSetFont)
    {
        if (!in.Read(dialog.pointSize))
        {
            return std::nullopt;
        }
        if (dialog.extended &&
            (!in.Read(dialog.weight) || !in.Read(dialog.italic) || !in.Read(dialog.charset)))
        {
            return std::nullopt;
        }
        if (!in.Text(dialog.font))
        {
            return std::nullopt;
        }
    }
    // The count is the template's word, not what it holds: items grow as they are read, so a
    // damaged count costs no 65,535 empty items.
    for (WORD i = 0; i < count; ++i)
    {
        if (!ReadItem(in, dialog.extended, dialog.items.emplace_back()))
        {
            return std::nullopt;
        }
    }
    return dialog;
}

}  // namespace winplatform
