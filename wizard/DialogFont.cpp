/*
 * Turns the font entry of a dialog template into a LOGFONTW. BuildDialogFont finds the template
 * resource and hands its bytes to ReadDialogTemplateFont, which walks the header with a
 * TemplateReader. The reader keeps one running offset, so the fields have to be consumed in the
 * order the template stores them, even those whose values are not wanted. A read that would pass
 * the end returns false, that failure goes up unchanged, and BuildDialogFont then keeps its
 * default face and size.
 */
#include "wizard/DialogFont.h"

#include "toolbox/Language.h"

namespace
{

constexpr DWORD DS_SETFONT_STYLE = 0x40;

// Reads the template one unit at a time, never past its end.
class TemplateReader
{
public:
    TemplateReader(const BYTE* data, DWORD size) : m_data(data), m_size(size) {}

    bool Word(WORD& value)
    {
        if (m_at + 2 > m_size)
        {
            return false;
        }
        // Low byte first and one byte at a time, so the data needs no alignment: 08 00 gives 8.
        value = static_cast<WORD>(m_data[m_at] | (m_data[m_at + 1] << 8));
        m_at += 2;
        return true;
    }
    bool Dword(DWORD& value)
    {
        WORD low = 0;
        WORD high = 0;
        if (!Word(low) || !Word(high))
        {
            return false;
        }
        value = low | (static_cast<DWORD>(high) << 16);
        return true;
    }
    bool Skip(DWORD bytes)
    {
        if (m_at + bytes > m_size)
        {
            return false;
        }
        m_at += bytes;
        return true;
    }
    // A string or an ordinal (0xFFFF and a number) or nothing (0).
    bool SkipStringOrOrdinal()
    {
        WORD first = 0;
        if (!Word(first))
        {
            return false;
        }
        if (first == 0xFFFF)
        {
            return Skip(2);
        }
        // The unit already read starts the loop: a first unit of 0 ends it at once, otherwise it
        // reads through the terminator.
        for (WORD c = first; c != 0;)
        {
            if (!Word(c))
            {
                return false;
            }
        }
        return true;
    }
    bool String(WCHAR* out, size_t capacity)
    {
        size_t length = 0;
        for (;;)
        {
            WORD c = 0;
            if (!Word(c))
            {
                return false;
            }
            if (c == 0)
            {
                break;
            }
            // One place stays free for the terminator. Units that do not fit are still read, so a
            // face of 40 units is cut to 31 but consumed whole.
            if (length + 1 < capacity)
            {
                out[length++] = c;
            }
        }
        out[length] = 0;
        return true;
    }

private:
    const BYTE* m_data;
    DWORD m_size;
    DWORD m_at = 0;
};

}  // namespace

bool ReadDialogTemplateFont(const BYTE* data, DWORD size, WORD& points, WCHAR (&face)[LF_FACESIZE])
{
    TemplateReader reader(data, size);
    WORD version = 0;
    WORD signature = 0;
    if (!reader.Word(version) || !reader.Word(signature))
    {
        return false;
    }
    // A plain template has no version: its first four bytes are the style, so the two words read
    // here are put together again below.
    const bool extended = version == 1 && signature == 0xFFFF;
    DWORD style = 0;
    if (extended)
    {
        // The help ID and the extended style come before the style in the extended layout.
        DWORD ignored = 0;
        if (!reader.Dword(ignored) || !reader.Dword(ignored) || !reader.Dword(style))
        {
            return false;
        }
    }
    else
    {
        style = version | (static_cast<DWORD>(signature) << 16);
        DWORD exStyle = 0;
        if (!reader.Dword(exStyle))
        {
            return false;
        }
    }
    // Item count and the four coordinates, then menu, class and title.
    if (!reader.Skip(10) || !reader.SkipStringOrOrdinal() || !reader.SkipStringOrOrdinal() ||
        !reader.SkipStringOrOrdinal() || (style & DS_SETFONT_STYLE) == 0)
    {
        return false;
    }
    // The extended layout has weight, italic and character set, four bytes, between size and face.
    if (!reader.Word(points) || (extended && !reader.Skip(4)))
    {
        return false;
    }
    return reader.String(face, LF_FACESIZE);
}

LOGFONTW BuildDialogFont(HMODULE resourceModule, LANGID language)
{
    LOGFONTW font{};
    WORD points = 8;
    WCHAR face[LF_FACESIZE] = u"MS Sans Serif";
    HRSRC found = FindResourceW(resourceModule, MAKEINTRESOURCEW(DialogFontTemplateId), MAKEINTRESOURCEW(5));
    if (HGLOBAL loaded = found != nullptr ? LoadResource(resourceModule, found) : nullptr)
    {
        // Read into temporaries, because a template that ends inside the face has already changed
        // the size.
        WORD templatePoints = 0;
        WCHAR templateFace[LF_FACESIZE] = {};
        if (ReadDialogTemplateFont(static_cast<const BYTE*>(LockResource(loaded)),
                                   SizeofResource(resourceModule, found), templatePoints, templateFace))
        {
            points = templatePoints;
            wcscpy_s(face, LF_FACESIZE, templateFace);
        }
    }
    HDC screen = GetDC(nullptr);
    // A negative height means character height without internal leading. 8 points at 96 dpi give 8
    // * 96 / 72, rounded to 11, so -11.
    font.lfHeight = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    font.lfWeight = FW_NORMAL;
    CHARSETINFO charset{};
    const UINT codePage = TavoToolbox::GetAnsiCodePageForLanguage(language);
    // With TCI_SRCCODEPAGE the pointer argument carries the code page number itself. If the call
    // fails, lfCharSet stays 0, which is ANSI_CHARSET.
    if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(codePage)), &charset,
                             TCI_SRCCODEPAGE))
    {
        font.lfCharSet = static_cast<BYTE>(charset.ciCharset);
    }
    wcscpy_s(font.lfFaceName, LF_FACESIZE, face);
    return font;
}
