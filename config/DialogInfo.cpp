/*
 * Fills and serves the settings of a wizard page. Read finds the page's bitmaps and whether it is
 * shown; AddTextSpec parses a configured text with ReadTextSpec and stores it through AddTextCtrl.
 * Texts and bitmaps sit in two lists, and the index an Add method returns is the one the getters
 * take. The pages share one unpacked graphics cabinet through the host, so the first page that
 * needs it does the extraction. A missing resource is recorded in the error list and reading goes
 * on, while a cabinet that can't be unpacked ends the start with OperationAborted.
 */
#include "config/DialogInfo.h"

#include "config/ArdoLogOStream.h"
#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "msi/cab/ExtractCabinetFile.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/ResourceNotFound.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

// The whole client area, and a bar 36 dialog units high across the top.
constexpr BitmapLayout FullScreenLayout{{0, 0, 0, 0}, {AnchorLeft, AnchorRight, AnchorTop, AnchorBottom}};
constexpr BitmapLayout TopBarLayout{{0, 0, 0, 36}, {AnchorLeft, AnchorRight, AnchorTop, AnchorNone}};

// Needed beside _wtoi, which stops at the first other character and would take "12 files" for 12.
// An empty text is no number.
bool IsAllDigits(const std::u16string& text)
{
    return !text.empty() && text.find_first_not_of(u"0123456789") == std::u16string::npos;
}

}  // namespace

// "Welcome" gives the section "WelcomeDialog"; a null or empty base name leaves the section name
// empty too.
CConfigInfo::DialogInfo::DialogInfo(CConfigInfo* owner, const WCHAR* baseName)
    : InfoBase(owner), m_baseName(baseName != nullptr ? baseName : u"")
{
    if (!m_baseName.empty())
    {
        m_sectionName = m_baseName + u"Dialog";
    }
}

bool CConfigInfo::DialogInfo::IsWelcome() const
{
    return _wcsicmp(m_baseName.c_str(), u"Welcome") == 0;
}

void CConfigInfo::DialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    ReadGraphics(errors);
    if (IsWelcome())
    {
        // The welcome page can't be hidden: its key in [Dialogs] is not even read.
        m_bShow = true;
    }
    else
    {
        // A page without a key in [Dialogs] is shown; the value 0 hides it.
        int shown = 1;
        m_owner->ReadInt(u"Dialogs", m_baseName.c_str(), shown, 1);
        m_bShow = shown != 0;
    }
}

void CConfigInfo::DialogInfo::ReadGraphics(IniFileErrors::ErrorList& errors)
{
    CConfigHost& host = m_owner->GetHost();
    m_owner->ReadString(u"Graphics", u"CabPath", m_graphicsCab);
    std::u16string folder;
    // Without a cabinet the folder stays empty and the file names below are used as written. Once
    // a page has unpacked the cabinet, the host hands out its folder and the extraction is
    // skipped.
    if (!m_graphicsCab.empty() && !host.GetGraphicsFolder(folder))
    {
        // Joined without a separator, so the root folder has to bring its own trailing backslash.
        const std::u16string cabinet = std::u16string(m_owner->GetRootFolder().GetString()) + m_graphicsCab;
        host.Log(16, 0) << u"Decompressing " << cabinet << u" " << TavoToolbox::GetTimeString()
                        << ArdoLogOStream::flush;
        folder = host.CreateTempDirectory();
        host.SetGraphicsFolder(folder);
        if (!ExtractCabinetFile(cabinet.c_str(), folder.c_str()))
        {
            throw OperationAborted("ConfigInfo", 0, u"Decompressing a cab file failed",
                                   u"Initialization aborted.");
        }
    }

    const WCHAR* key = IsWelcome() ? u"FullScreen" : u"TopBar";
    std::u16string list;
    m_owner->ReadString(u"Graphics", key, list);
    std::vector<std::u16string> items;
    SplitText(list, u',', items);
    const HMODULE module = GetResourceModule();
    std::vector<StringOrId> names;
    std::vector<std::u16string> files;
    bool missing = false;
    for (const std::u16string& item : items)
    {
        // A dot marks a file, digits a resource number, the rest a resource name:
        // "bar.bmp,120,LOGO" gives the file bar.bmp, the resource 120 and the resource "LOGO".
        if (item.find(u'.') != std::u16string::npos)
        {
            files.push_back(folder + item);
            missing = missing || GetFileAttributesW(files.back().c_str()) == INVALID_FILE_ATTRIBUTES;
            continue;
        }
        const WCHAR* name = IsAllDigits(item) ? MAKEINTRESOURCEW(_wtoi(item.c_str())) : item.c_str();
        names.emplace_back(name);
        // The null test comes first because FindResourceW with a null module would search the
        // running program instead.
        missing = missing || module == nullptr || FindResourceW(module, name, RT_BITMAP) == nullptr;
    }
    // One record for the key, however many of its items are missing.
    if (missing)
    {
        IniFileErrors::Add(errors, IniFileErrors::ResourceMissing, u"Graphics", key);
    }
    // Added even when the list is empty or items are missing, so a page that has been read has a
    // bitmap entry.
    AddBitmap(std::move(names), module, std::move(files), IsWelcome() ? FullScreenLayout : TopBarLayout);
}

size_t CConfigInfo::DialogInfo::AddTextCtrl(const std::u16string& text, const RECT& rect,
                                            const LOGFONTW* mask, const LOGFONTW* font, UINT alignment,
                                            const COLORREF* colour)
{
    auto info = std::make_unique<TextInfo>(text, rect);
    // The mask goes with the font, so one without the other leaves the page font in force.
    if (mask != nullptr && font != nullptr)
    {
        info->SetFont(*mask, *font);
    }
    info->SetAlignment(alignment);
    if (colour != nullptr)
    {
        info->SetColour(*colour);
    }
    m_texts.push_back(std::move(info));
    return m_texts.size() - 1;
}

size_t CConfigInfo::DialogInfo::AddBitmap(std::vector<StringOrId> names, HMODULE module,
                                          std::vector<std::u16string> files, const BitmapLayout& layout)
{
    m_bitmaps.push_back(std::make_unique<BitmapInfo>(std::move(names), module, std::move(files), layout));
    return m_bitmaps.size() - 1;
}

bool CConfigInfo::DialogInfo::GetBitmap(size_t index, HWND window, HBITMAP* bitmap, RECT* target,
                                        RECT* source)
{
    BitmapInfo* info = GetBitmapInfo(index);
    return info != nullptr && info->GetBitmap(window, bitmap, target, source);
}

// Merges the page font with the text's own at each call, so one stored text can serve different
// page fonts. Out of range, the output arguments stay as they were.
bool CConfigInfo::DialogInfo::GetTextCtrl(size_t index, const LOGFONTW& pageFont, std::u16string& text,
                                          RECT& rect, LOGFONTW& font, UINT& flags, COLORREF& colour) const
{
    const TextInfo* info = GetTextInfo(index);
    if (info == nullptr)
    {
        return false;
    }
    text = info->GetText();
    rect = info->GetRect();
    info->MergeFont(pageFont, font);
    flags = info->GetFlags();
    colour = info->GetTextColour();
    return true;
}

// With a rectangle of 0,0,100,50, the value "120;10,20" loads string 120 and gives 10,20,100,50.
void CConfigInfo::DialogInfo::ReadTextSpec(const WCHAR* section, const WCHAR* key, HMODULE module,
                                           std::u16string& text, RECT* rect, COLORREF* colour) const
{
    std::u16string value;
    m_owner->ReadString(section, key, value);
    const size_t semicolon = value.find(u';');
    text = value.substr(0, semicolon);
    const int number = _wtoi(text.c_str());
    // A plain "0" fails the first test and stays a literal text.
    if (number != 0 && IsAllDigits(text))
    {
        std::u16string debugText = u"Failed load %2 resource %3 from module %1.\r\nWindowsError %4";
        LoadStringResource(module, static_cast<UINT>(number), text, debugText.c_str());
    }
    // A null rectangle ends the parse here, so no colour is read then either.
    if (semicolon == std::u16string::npos || semicolon + 1 >= value.size() || rect == nullptr)
    {
        return;
    }
    int numbers[4] = {rect->left, rect->top, rect->right, rect->bottom};
    std::u16string rest;
    ParseNumberList(value.c_str() + semicolon + 1, numbers, &rest);
    *rect = RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (colour != nullptr && !rest.empty() && rest[0] == u';')
    {
        ParseRgb(TrimWhiteSpace(rest.substr(1)).c_str(), colour);
    }
}

// A null default colour means that a configured one is not read and the text gets none of its own.
void CConfigInfo::DialogInfo::AddTextSpec(IniFileErrors::ErrorList& errors, const WCHAR* section,
                                          const WCHAR* key, RECT rect, const LOGFONTW* mask,
                                          const LOGFONTW* font, const COLORREF* defaultColour)
{
    std::u16string text;
    COLORREF colour = defaultColour != nullptr ? *defaultColour : 0;
    try
    {
        ReadTextSpec(section, key, GetResourceModule(), text, &rect,
                     defaultColour != nullptr ? &colour : nullptr);
    }
    catch (const ResourceNotFound&)
    {
        // The throw comes before the rectangle and colour are parsed, so the defaults stand. The
        // text is still added below, which keeps the indexes of later texts in step.
        IniFileErrors::Add(errors, IniFileErrors::ResourceMissing, section, key);
    }
    AddTextCtrl(text, rect, mask, font, 0, defaultColour != nullptr ? &colour : nullptr);
}
