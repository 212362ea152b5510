#pragma once
// Dialog templates written in memory (DLGTEMPLATE with its items) for the window manager's own
// dialogs: message boxes and the file dialogs.
#include <string_view>
#include <vector>

#include "windows.h"

namespace winplatform
{

// A DLGTEMPLATE in memory, written word by word with the alignment the layout asks for.
class DialogTemplateWriter
{
public:
    void Word(WORD value) { m_words.push_back(value); }
    void Dword(DWORD value)
    {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(std::u16string_view text)
    {
        for (const char16_t c : text)
        {
            Word(c);
        }
        Word(0);
    }
    void AlignDword()
    {
        if (m_words.size() % 2)
        {
            Word(0);
        }
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classOrdinal,
              std::u16string_view title)
    {
        ItemHead(style, x, y, cx, cy, id, classOrdinal);
        Text(title);
        Word(0);  // no creation data
    }
    // An item whose title is a resource number (an image static's image).
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classOrdinal,
              WORD titleOrdinal)
    {
        ItemHead(style, x, y, cx, cy, id, classOrdinal);
        Word(0xFFFF);
        Word(titleOrdinal);
        Word(0);  // no creation data
    }
    std::vector<WORD>& Words() { return m_words; }

private:
    void ItemHead(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classOrdinal)
    {
        AlignDword();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Word(id);
        Word(0xFFFF);
        Word(classOrdinal);
    }

    std::vector<WORD> m_words;
};

}  // namespace winplatform
