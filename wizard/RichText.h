#pragma once
// Formatted text written into a rich edit control piece by piece. A format is an ordered list of
// modifiers over the program's default paragraph and character formats (made once from the dialog
// font); the later of two modifiers of one member wins. The modifiers are not owned: they must
// outlive every format that holds them.
#include <string>
#include <vector>

#include "richedit.h"

class IFormatModifier
{
public:
    virtual ~IFormatModifier() = default;
    virtual void Apply(PARAFORMAT2& paragraph, CHARFORMAT2W& character) const = 0;
};

// Effect is a CFE_ bit (bold, underline ...).
template <DWORD Effect>
class FontEffectModifier : public IFormatModifier
{
public:
    explicit FontEffectModifier(bool on) : m_on(on) {}
    void Apply(PARAFORMAT2&, CHARFORMAT2W& character) const override
    {
        character.dwEffects = m_on ? (character.dwEffects | Effect) : (character.dwEffects & ~Effect);
    }

private:
    bool m_on;
};

class FontSizeModifier : public IFormatModifier
{
public:
    explicit FontSizeModifier(int points) : m_twips(points * 20) {}
    void Apply(PARAFORMAT2&, CHARFORMAT2W& character) const override { character.yHeight = m_twips; }

private:
    LONG m_twips;
};

class FontColorModifier : public IFormatModifier
{
public:
    explicit FontColorModifier(COLORREF colour) : m_colour(colour) {}
    void Apply(PARAFORMAT2&, CHARFORMAT2W& character) const override { character.crTextColor = m_colour; }

private:
    COLORREF m_colour;
};

class ParaBulletModifier : public IFormatModifier
{
public:
    explicit ParaBulletModifier(bool on) : m_on(on) {}
    void Apply(PARAFORMAT2& paragraph, CHARFORMAT2W&) const override
    {
        paragraph.wNumbering = m_on ? PFN_BULLET : 0;
    }

private:
    bool m_on;
};

// Indents in twips; a relative one adds to what the format holds so far.
class ParaLeftIndentModifier : public IFormatModifier
{
public:
    ParaLeftIndentModifier(LONG twips, bool relative) : m_twips(twips), m_relative(relative) {}
    void Apply(PARAFORMAT2& paragraph, CHARFORMAT2W&) const override
    {
        paragraph.dxStartIndent = m_relative ? paragraph.dxStartIndent + m_twips : m_twips;
    }

private:
    LONG m_twips;
    bool m_relative;
};

class ParaRightIndentModifier : public IFormatModifier
{
public:
    ParaRightIndentModifier(LONG twips, bool relative) : m_twips(twips), m_relative(relative) {}
    void Apply(PARAFORMAT2& paragraph, CHARFORMAT2W&) const override
    {
        paragraph.dxRightIndent = m_relative ? paragraph.dxRightIndent + m_twips : m_twips;
    }

private:
    LONG m_twips;
    bool m_relative;
};

// Moves the first line only: the following lines keep their place.
class ParaFirstIndentModifier : public IFormatModifier
{
public:
    ParaFirstIndentModifier(LONG twips, bool relative) : m_twips(twips), m_relative(relative) {}
    void Apply(PARAFORMAT2& paragraph, CHARFORMAT2W&) const override
    {
        if (m_relative)
        {
            paragraph.dxStartIndent += m_twips;
            paragraph.dxOffset -= m_twips;
        }
        else
        {
            paragraph.dxStartIndent += paragraph.dxOffset + m_twips;
            paragraph.dxOffset = -m_twips;
        }
    }

private:
    LONG m_twips;
    bool m_relative;
};

class RichTextFormat
{
public:
    RichTextFormat();
    // A null-terminated array.
    explicit RichTextFormat(const IFormatModifier* const* modifiers);

    // Answers the new count, the 1-based position of the added modifier.
    int AddModifier(const IFormatModifier* modifier);
    // 1-based; a position outside the list changes nothing.
    void RemoveModifier(int position);
    // The defaults with every modifier applied, set on the control's selection.
    void Apply(HWND richEdit) const;
    // The formats Apply sets, for callers that need them whole.
    void Compose(PARAFORMAT2& paragraph, CHARFORMAT2W& character) const;

    static const PARAFORMAT2& DefaultParagraph();
    static const CHARFORMAT2W& DefaultCharacter();

private:
    std::vector<const IFormatModifier*> m_modifiers;
};

// The program's shared modifiers and arrays: the summary's margins {left 180, right 180} and its
// emphasis {bold, red}.
const IFormatModifier* const* MarginsModifiers();
const IFormatModifier* const* EmphasisModifiers();

// Appends the text at the end of the control: plain text in the format, or an RTF document (the
// format is not used then) in the ANSI code page.
void AppendRichEditText(HWND richEdit, const std::u16string& text, const RichTextFormat& format, bool rtf);
