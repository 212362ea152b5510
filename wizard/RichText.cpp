/*
 * Builds the default paragraph and character formats once, lays a format's modifiers over them in
 * order, and streams text into a rich edit control. AppendRichEditText moves the selection to the
 * end, applies the format there for plain text, and lets the control pull the bytes through
 * RichEditStreamInCallback. RTF carries its own formatting and skips the format.
 */
#include "wizard/RichText.h"

#include <algorithm>
#include <cstring>

#include "windows.h"
#include "wizard/WizardHost.h"

namespace
{

struct DefaultFormats
{
    PARAFORMAT2 paragraph{};
    CHARFORMAT2W character{};
};

// Falls back to 96 when there is no screen device context or it reports nothing usable, so the
// divisions by the result are never by zero.
int ScreenPixelsPerInch()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr)
    {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

// The dialog font of the run; before the application has one, the classic 8-point face.
LOGFONTW TextFont(int dpi)
{
    if (const LOGFONTW* dialog = GetWizardHost().GetDialogLogFont())
    {
        return *dialog;
    }
    LOGFONTW font{};
    // A negative height means character height in pixels: 8 points at 96 dpi give -11.
    font.lfHeight = -MulDiv(8, dpi, 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = ANSI_CHARSET;
    const std::u16string face = u"MS Sans Serif";
    // The structure was zeroed, so the copied name is already terminated.
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

DefaultFormats MakeDefaults()
{
    DefaultFormats formats;
    PARAFORMAT2& paragraph = formats.paragraph;
    paragraph.cbSize = sizeof(PARAFORMAT2);
    // Members named here but left at zero still count: applying the format clears earlier indents,
    // numbering and tab stops unless a modifier sets them.
    paragraph.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS |
                       PFM_NUMBERING | PFM_OFFSETINDENT;
    paragraph.wAlignment = PFA_LEFT;

    const int dpi = ScreenPixelsPerInch();
    const LOGFONTW font = TextFont(dpi);
    // Turns pixels back into points: -11 at 96 dpi gives 8.
    const int points = font.lfHeight < 0 ? -MulDiv(font.lfHeight, 72, dpi) : font.lfHeight;
    CHARFORMAT2W& character = formats.character;
    character.cbSize = sizeof(CHARFORMAT2W);
    // Modifiers change values, not this mask, so an effect whose bit is missing here would have no
    // result in the control.
    character.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK |
                       CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET;
    // The control measures in twips, 20 to the point, so 8 points become 160.
    character.yHeight = points * 20;
    character.crTextColor = GetSysColor(COLOR_WINDOWTEXT);
    character.bCharSet = font.lfCharSet;
    character.bPitchAndFamily = font.lfPitchAndFamily;
    std::memcpy(character.szFaceName, font.lfFaceName, sizeof character.szFaceName);
    return formats;
}

// Made on the first call and kept for the run; a dialog font or window colour that changes later
// is not picked up.
const DefaultFormats& Defaults()
{
    static const DefaultFormats formats = MakeDefaults();
    return formats;
}

// Borrows the bytes, which must stay alive until the streaming message returns.
struct StreamCookie
{
    const char* bytes;
    size_t size;
    size_t offset;
};

// Called by the control until a call gives 0 bytes. With 10 bytes left and 4096 asked, one call
// gives 10 and the next gives 0, which ends the stream. The return value 0 means no error.
DWORD CALLBACK RichEditStreamInCallback(DWORD_PTR cookie, LPBYTE buffer, LONG asked, LONG* given)
{
    auto* stream = reinterpret_cast<StreamCookie*>(cookie);
    // A negative request is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    const size_t count =
        std::min(static_cast<size_t>(std::max<LONG>(asked, 0)), stream->size - stream->offset);
    std::memcpy(buffer, stream->bytes + stream->offset, count);
    stream->offset += count;
    *given = static_cast<LONG>(count);
    return 0;
}

std::string ToAnsi(const std::u16string& text)
{
    if (text.empty())
    {
        return {};
    }
    const auto length = static_cast<int>(text.size());
    // Leaves two bytes for each UTF-16 unit, as double-byte code pages need. A failed conversion
    // answers 0 and so yields an empty string.
    std::string bytes(2 * text.size() + 1, '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, bytes.data(),
                                            static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return bytes;
}

}  // namespace

RichTextFormat::RichTextFormat()
{
    Defaults();
}

// Copies the pointers, not the modifiers, so the array itself may go away afterwards. A null array
// gives the plain defaults.
RichTextFormat::RichTextFormat(const IFormatModifier* const* modifiers)
{
    Defaults();
    for (; modifiers != nullptr && *modifiers != nullptr; ++modifiers)
    {
        m_modifiers.push_back(*modifiers);
    }
}

int RichTextFormat::AddModifier(const IFormatModifier* modifier)
{
    m_modifiers.push_back(modifier);
    return static_cast<int>(m_modifiers.size());
}

void RichTextFormat::RemoveModifier(int position)
{
    if (position >= 1 && static_cast<size_t>(position) <= m_modifiers.size())
    {
        // Later modifiers move down by one, so positions AddModifier answered for them earlier no
        // longer fit.
        m_modifiers.erase(m_modifiers.begin() + (position - 1));
    }
}

// Starts from the defaults each time, so relative indents do not pile up over repeated calls.
void RichTextFormat::Compose(PARAFORMAT2& paragraph, CHARFORMAT2W& character) const
{
    paragraph = Defaults().paragraph;
    character = Defaults().character;
    for (const IFormatModifier* modifier : m_modifiers)
    {
        modifier->Apply(paragraph, character);
    }
}

void RichTextFormat::Apply(HWND richEdit) const
{
    PARAFORMAT2 paragraph{};
    CHARFORMAT2W character{};
    Compose(paragraph, character);
    // The plain forms: every member the defaults set lies in them.
    paragraph.cbSize = sizeof(PARAFORMAT);
    // The size tells the control which structure it was given, so it must match the shorter form.
    character.cbSize = sizeof(CHARFORMATW);
    SendMessageW(richEdit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
    SendMessageW(richEdit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&character));
}

const PARAFORMAT2& RichTextFormat::DefaultParagraph()
{
    return Defaults().paragraph;
}

const CHARFORMAT2W& RichTextFormat::DefaultCharacter()
{
    return Defaults().character;
}

// Function statics live until the program ends, as formats that keep these pointers require. 180
// twips are 9 points, set absolutely.
const IFormatModifier* const* MarginsModifiers()
{
    static const ParaLeftIndentModifier left(180, false);
    static const ParaRightIndentModifier right(180, false);
    static const IFormatModifier* const modifiers[] = {&left, &right, nullptr};
    return modifiers;
}

const IFormatModifier* const* EmphasisModifiers()
{
    static const FontEffectModifier<CFE_BOLD> bold(true);
    static const FontColorModifier red(RGB(255, 0, 0));
    static const IFormatModifier* const modifiers[] = {&bold, &red, nullptr};
    return modifiers;
}

void AppendRichEditText(HWND richEdit, const std::u16string& text, const RichTextFormat& format, bool rtf)
{
    // Puts an empty selection at the end, so that SFF_SELECTION below inserts there instead of
    // replacing the content.
    CHARRANGE end{-1, -1};
    SendMessageW(richEdit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    // The RTF text is converted once for the whole stream.
    const std::string ansi = rtf ? ToAnsi(text) : std::string();
    StreamCookie cookie{};
    if (rtf)
    {
        cookie = {ansi.data(), ansi.size(), 0};
    }
    else
    {
        // Has to follow the selection change and precede the streaming, because it formats the
        // insertion point that the new text takes over.
        format.Apply(richEdit);
        // The size is in bytes: 5 UTF-16 units make 10.
        cookie = {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t), 0};
    }
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&cookie), 0, RichEditStreamInCallback};
    // SendMessageW returns only after the stream has been read, so the cookie and the converted
    // text can be locals.
    SendMessageW(richEdit, EM_STREAMIN,
                 rtf ? (SF_RTF | SFF_SELECTION) : (SF_TEXT | SF_UNICODE | SFF_SELECTION),
                 reinterpret_cast<LPARAM>(&stream));
}
