// The Welcome, fast start-up, user-information, single-directory and installation-type pages.
#include "config/PageConfigs.h"

#include <algorithm>
#include <tuple>

#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "config/LinkedDistributionInfo.h"
#include "toolbox/ResourceNotFound.h"
#include "toolbox/Utilities.h"

namespace
{

// setup's own strings.
constexpr UINT DestinationDirectoryString = 280;

std::u16string IntToString(size_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

int ReadFlagInt(const CConfigInfo& config, const WCHAR* section, const WCHAR* key, int defaultValue)
{
    int value = defaultValue;
    config.ReadInt(section, key, value, defaultValue);
    return value;
}

}  // namespace

// The text specs, progress settings and auto-advance are read even for a page that is not shown,
// as m_bShow is not tested here.
void CConfigInfo::WelcomeDialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    DialogInfo::Read(errors);

    LOGFONTW mask{};
    LOGFONTW font{};
    mask.lfHeight = 1;
    mask.lfWeight = 1;
    const HDC screen = GetDC(nullptr);
    // Turns 12 points into pixels for the screen: at 96 dots per inch, 12 * 96 / 72 = 16, so
    // lfHeight is -16. The minus sign makes Windows take it as character height instead of cell
    // height.
    font.lfHeight = -MulDiv(12, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    font.lfWeight = 800;
    const COLORREF black = RGB(0, 0, 0);
    AddTextSpec(errors, u"Strings", u"WelcomeTitle", RECT{60, 92, 320, 120}, &mask, &font, nullptr);
    AddTextSpec(errors, u"Strings", u"WelcomeText", RECT{60, 120, 320, 215}, nullptr, nullptr, &black);
    AddTextSpec(errors, u"Strings", u"CopyrightText", RECT{60, 215, 320, 225}, nullptr, nullptr, &black);

    m_progressRect = RECT{ReadFlagInt(*m_owner, u"InitProgress", u"left", 0),
                          ReadFlagInt(*m_owner, u"InitProgress", u"top", 0),
                          ReadFlagInt(*m_owner, u"InitProgress", u"right", 0),
                          ReadFlagInt(*m_owner, u"InitProgress", u"bottom", 0)};
    // Each part is cut to one byte before RGB gets it, so 300 becomes 44 and -1 becomes 255.
    m_progressColour = RGB(ReadFlagInt(*m_owner, u"InitProgress", u"red", 0) & 0xFF,
                           ReadFlagInt(*m_owner, u"InitProgress", u"green", 0) & 0xFF,
                           ReadFlagInt(*m_owner, u"InitProgress", u"blue", 0) & 0xFF);
    m_autoAdvance = ReadFlagInt(*m_owner, u"Settings", u"WelcomeAutoAdvance", 0) != 0;
}

void CConfigInfo::WinFastStartupDialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    DialogInfo::Read(errors);
    if (m_bShow)
    {
        // A missing key counts as 1, so the state is true unless the file gives 0. A page that is
        // not shown keeps the member's earlier value.
        m_checkboxDefaultState =
            ReadFlagInt(*m_owner, m_sectionName.c_str(), u"CheckboxDefaultState", 1) != 0;
    }
}

void CConfigInfo::UserInfoDialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    DialogInfo::Read(errors);
    const WCHAR* section = m_sectionName.c_str();
    // The pointers let one loop body fill both members. The keys of this page are read even when
    // it is hidden, but an empty property name is an error only when it is shown.
    for (auto [key, value, defaultValue] :
         {std::tuple{u"RegUserProp", &m_userProperty, u"USERNAME"},
          std::tuple{u"RegCompanyProp", &m_companyProperty, u"COMPANYNAME"}})
    {
        m_owner->ReadString(section, key, *value, defaultValue);
        if (m_bShow && value->empty())
        {
            IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, key);
        }
    }
    m_owner->ReadString(section, u"User", m_defaultUser);
    m_owner->ReadString(section, u"Company", m_defaultCompany);
    ReadTextSpec(section, u"ExtraText", GetResourceModule(), m_extraText, &m_extraTextRect, nullptr);
}

void CConfigInfo::SingleDirectoryDialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    DialogInfo::Read(errors);
    if (!m_bShow)
    {
        return;
    }
    const WCHAR* section = m_sectionName.c_str();
    // Looks for a label such as Dir2EditLabel; without the key it takes setup's own string from
    // the host's current resource module. A missing resource is recorded under the label's key and
    // does not stop the loop that calls this.
    auto readLabel = [&](int n)
    {
        const std::u16string key = u"Dir" + IntToString(n) + u"EditLabel";
        std::u16string label;
        try
        {
            if (m_owner->HasKey(section, key.c_str()))
            {
                m_owner->ReadString(section, key.c_str(), label, nullptr, GetResourceModule());
            }
            else
            {
                LoadStringResource(m_owner->GetHost().GetCurrentResourceModule(), DestinationDirectoryString,
                                   label);
            }
        }
        catch (const ResourceNotFound&)
        {
            IniFileErrors::Add(errors, IniFileErrors::ResourceMissing, section, key.c_str());
        }
        return label;
    };
    // Directories are numbered from 1 without gaps: the first missing number ends the loop. If
    // Dir1 itself is missing, ZTDIR stands in, so a shown page has at least one directory after
    // reading.
    for (int n = 1;; ++n)
    {
        const std::u16string key = u"Dir" + IntToString(n);
        std::u16string property;
        if (!m_owner->ReadString(section, key.c_str(), property))
        {
            if (n == 1)
            {
                m_directories.emplace_back(u"ZTDIR", readLabel(1));
            }
            break;
        }
        m_directories.emplace_back(property, readLabel(n));
        // Dir7 and later numbers are recorded as errors but have already been added, and the loop
        // goes on past them.
        if (n > 6)
        {
            IniFileErrors::Add(errors, IniFileErrors::BadKey, key.c_str(), property.c_str());
        }
    }
    const COLORREF navy = RGB(0, 0, 128);
    AddTextSpec(errors, u"Strings", u"DirText1", RECT{40, 68, 307, 107}, nullptr, nullptr, nullptr);
    AddTextSpec(errors, u"Strings", u"DirText2", RECT{40, 115, 307, 154}, nullptr, nullptr, &navy);
    const size_t count = GetTextCtrlCount();
    // Looks at the last two text controls, and the last one with text sets m_directoryTextRect.
    // The test on count keeps the unsigned subtraction from wrapping: with one control, the loop
    // starts at 0 and not at a huge number.
    for (size_t index = count >= 2 ? count - 2 : 0; index < count; ++index)
    {
        std::u16string text;
        RECT rect{};
        LOGFONTW font{};
        UINT format = 0;
        COLORREF colour = 0;
        if (GetTextCtrl(index, LOGFONTW{}, text, rect, font, format, colour) && !text.empty())
        {
            m_directoryTextRect = rect;
        }
    }
}

// For a valid index fills both texts and returns 0; at or past the end leaves them alone and
// returns the number of directories.
size_t CConfigInfo::SingleDirectoryDialogInfo::GetDirectory(size_t index, std::u16string& property,
                                                            std::u16string& label) const
{
    if (index >= m_directories.size())
    {
        return m_directories.size();
    }
    property = m_directories[index].first;
    label = m_directories[index].second;
    return 0;
}

// Under WOW64 the whole list is kept. Erasing moves later entries down, so an index taken before
// this call may name another directory after it.
void CConfigInfo::SingleDirectoryDialogInfo::PruneDirectories()
{
    if (TavoToolbox::IsWow64())
    {
        return;
    }
    CConfigHost& host = m_owner->GetHost();
    std::erase_if(m_directories, [&host](const auto& directory)
                  { return host.GetZTPathsDefinitionAttributes(directory.first.c_str()) == 2; });
}

void CConfigInfo::InstallTypeDialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    DialogInfo::Read(errors);
    if (!m_bShow)
    {
        return;
    }
    SectionMap section;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
    m_owner->ReadSection(u"Installation Types", section, true, &keys, &values);
    for (const std::u16string& key : keys)
    {
        InstallTypeRecord& type = m_types.emplace_back();
        type.name = key;
    }
    for (InstallTypeRecord& type : m_types)
    {
        ReadType(type, errors);
    }
}

void CConfigInfo::InstallTypeDialogInfo::ReadType(InstallTypeRecord& type, IniFileErrors::ErrorList& errors)
{
    const WCHAR* name = type.name.c_str();
    if (!m_owner->HasSection(name))
    {
        // The type stays in m_types with nothing but its name filled in.
        IniFileErrors::Add(errors, IniFileErrors::MissingSection, name);
        return;
    }
    SectionMap section;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
    m_owner->ReadSection(name, section, false, &keys, &values);
    const HMODULE module = GetResourceModule();
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const std::u16string& key = keys[i];
        const std::u16string& value = values[i];
        // Keys match exactly, case included, so a key written label would be taken for a linked
        // distribution's name. The value of Label and Text is a string resource number, and an
        // empty value leaves the text empty.
        if (key == u"Label" || key == u"Text")
        {
            std::u16string& target = key == u"Label" ? type.label : type.text;
            target.clear();
            if (!value.empty())
            {
                LoadStringResource(module, LeadingDigits(value.c_str()), target);
            }
        }
        else if (key == u"Icon")
        {
            static constexpr std::pair<const WCHAR*, WORD> icons[] = {
                {u"Custom", 503}, {u"Typical", 237}, {u"Complete", 236}};
            // Icon names are compared without case: typical selects resource 237. An unknown name
            // is recorded and leaves the icon as it was.
            const auto found =
                std::find_if(std::begin(icons), std::end(icons),
                             [&value](const auto& icon) { return _wcsicmp(icon.first, value.c_str()) == 0; });
            if (found == std::end(icons))
            {
                IniFileErrors::Add(errors, IniFileErrors::BadValue, u"Installation Types", key.c_str(),
                                   value.c_str());
            }
            else
            {
                type.icon.Assign(MAKEINTRESOURCEW(found->second));
            }
        }
        else if (key == u"Level")
        {
            type.installLevel = _wtoi(value.c_str());
        }
        else if (key == u"Custom")
        {
            type.custom = _wtoi(value.c_str()) != 0;
        }
        else
        {
            // Any other key names a linked distribution.
            LinkedDistributionInfo* linked = m_owner->GetLinkedDistributionInfo();
            try
            {
                if (linked != nullptr)
                {
                    // The record's address is the key, which works because a std::map does not
                    // move its elements. If FindIndex throws, no entry has been made in
                    // linkedLevels yet. On success, continue skips the BadKey error below.
                    type.linkedLevels[&linked->FindIndex(key.c_str())] = _wtoi(value.c_str());
                    continue;
                }
            }
            catch (const ObjectNotFound&)
            {
            }
            // Reached when there is no linked distribution info or the name is unknown, as the
            // empty catch falls through to here. Linked distributions therefore have to be read
            // before the installation types.
            IniFileErrors::Add(errors, IniFileErrors::BadKey, name, key.c_str());
        }
    }
}

const InstallTypeRecord& CConfigInfo::InstallTypeDialogInfo::GetInstallType(size_t index) const
{
    if (index >= m_types.size())
    {
        throw ObjectNotFound("ConfigInfo", 0, typeid(InstallTypeRecord), u"index", IntToString(index).c_str(),
                             u"%1 object lookup by %2 failed to find object %3");
    }
    return m_types[index];
}

bool CConfigInfo::InstallTypeDialogInfo::SelectByLabel(const std::u16string& name)
{
    // Compares the name listed in the section, not the label text, and needs an exact match. When
    // nothing matches, m_selected keeps its earlier value.
    for (size_t i = 0; i < m_types.size(); ++i)
    {
        if (m_types[i].name == name)
        {
            m_selected = static_cast<int>(i);
            return true;
        }
    }
    return false;
}
