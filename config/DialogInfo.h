#pragma once
// A wizard page's configuration: whether the page is shown, its graphics, the texts it draws and
// its own settings, read from the configuration file and the distribution's language module. The
// factories make one per registered page; the plain one serves the pages without settings of their
// own.
#include <memory>
#include <string>
#include <vector>

#include "config/ControlSettings.h"
#include "config/InfoBase.h"

class CConfigInfo::DialogInfo : public CConfigInfo::InfoBase
{
public:
    // The base name names the page ("Welcome"); its own section is the base name + "Dialog".
    DialogInfo(CConfigInfo* owner, const WCHAR* baseName);

    // Graphics and whether the page is shown; derived pages read their own keys after it.
    void Read(IniFileErrors::ErrorList& errors) override;

    size_t AddTextCtrl(const std::u16string& text, const RECT& rect, const LOGFONTW* mask,
                       const LOGFONTW* font, UINT alignment, const COLORREF* colour);
    size_t AddBitmap(std::vector<StringOrId> names, HMODULE module, std::vector<std::u16string> files,
                     const BitmapLayout& layout);

    size_t GetTextCtrlCount() const { return m_texts.size(); }
    // The text with the page font merged with its override and its colour; false out of range.
    bool GetTextCtrl(size_t index, const LOGFONTW& pageFont, std::u16string& text, RECT& rect, LOGFONTW& font,
                     UINT& flags, COLORREF& colour) const;
    const TextInfo* GetTextInfo(size_t index) const
    {
        return index < m_texts.size() ? m_texts[index].get() : nullptr;
    }
    size_t GetBitmapCount() const { return m_bitmaps.size(); }
    BitmapInfo* GetBitmapInfo(size_t index) const
    {
        return index < m_bitmaps.size() ? m_bitmaps[index].get() : nullptr;
    }
    // The bitmap for the page's window (BitmapInfo::GetBitmap); false out of range.
    bool GetBitmap(size_t index, HWND window, HBITMAP* bitmap, RECT* target, RECT* source);

    const std::u16string& GetBaseName() const { return m_baseName; }
    const std::u16string& GetSectionName() const { return m_sectionName; }
    const std::u16string& GetGraphicsCab() const { return m_graphicsCab; }
    bool IsShown() const { return m_bShow; }

protected:
    // A value "<text or string number>[;<left>,<top>,<right>,<bottom>[;RGB(r,g,b)]]": the text, the
    // rectangle's numbers given (the others keep theirs) and the colour when given. ResourceNotFound
    // for a string number the module lacks.
    void ReadTextSpec(const WCHAR* section, const WCHAR* key, HMODULE module, std::u16string& text,
                      RECT* rect, COLORREF* colour) const;
    // ReadTextSpec into a new text; a missing string records 5 for the section and key instead.
    void AddTextSpec(IniFileErrors::ErrorList& errors, const WCHAR* section, const WCHAR* key, RECT rect,
                     const LOGFONTW* mask, const LOGFONTW* font, const COLORREF* defaultColour);
    bool IsWelcome() const;

    std::vector<std::unique_ptr<TextInfo>> m_texts;
    std::vector<std::unique_ptr<BitmapInfo>> m_bitmaps;
    std::u16string m_baseName;
    std::u16string m_sectionName;
    std::u16string m_graphicsCab;
    bool m_bShow = true;

private:
    void ReadGraphics(IniFileErrors::ErrorList& errors);
};

class CConfigInfo::IDialogConfigFactory
{
public:
    virtual ~IDialogConfigFactory() = default;
    // A new page configuration for the base name; the caller owns it.
    virtual DialogInfo* Create(CConfigInfo& config, const WCHAR* baseName) const = 0;
};

// The factory of one kind of page configuration.
template <class Info>
class PageConfigFactory : public CConfigInfo::IDialogConfigFactory
{
public:
    CConfigInfo::DialogInfo* Create(CConfigInfo& config, const WCHAR* baseName) const override
    {
        return new Info(&config, baseName);
    }
};

class CConfigInfo::DialogInfoFactory : public PageConfigFactory<CConfigInfo::DialogInfo>
{
};
