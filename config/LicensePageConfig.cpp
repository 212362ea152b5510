// The licence pages: one agreement ("License") or a row of them ("License2"), each with a text file
// per language, typed by [LicenseTypes].
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "config/DistributionInfo.h"
#include "config/PageConfigs.h"
#include "toolbox/Language.h"

namespace
{

std::u16string Decimal(int value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// The object is filled on construction. The virtual call here reaches this class's own Read, never
// an override in a derived class.
CConfigInfo::LicenseTypeInfo::LicenseTypeInfo(CConfigInfo* owner, const std::u16string& typeName,
                                              IniFileErrors::ErrorList& errors)
    : InfoBase(owner), m_typeName(typeName)
{
    Read(errors);
}

// Only IsThirdParty can add an error: when ReadInt returns false, the raw text is read again and
// recorded as BadValue, and m_thirdParty keeps the value it had.
void CConfigInfo::LicenseTypeInfo::Read(IniFileErrors::ErrorList& errors)
{
    int value = 0;
    m_owner->ReadInt(m_typeName.c_str(), u"IsDisplayedAlone", value, 0);
    m_displayedAlone = value != 0;
    if (m_owner->ReadInt(m_typeName.c_str(), u"IsThirdParty", value, 1))
    {
        m_thirdParty = value != 0;
    }
    else
    {
        std::u16string text;
        m_owner->ReadString(m_typeName.c_str(), u"IsThirdParty", text);
        IniFileErrors::Add(errors, IniFileErrors::BadValue, m_typeName.c_str(), u"IsThirdParty",
                           text.c_str());
    }
}

// The language is worked out at each call and not stored, so it follows the command line's
// m_wEulaLanguage; 0 there means the user's default language.
LANGID CConfigInfo::LicenseInfo::WantedLanguage() const
{
    const LANGID eula = m_owner->GetHost().GetCmdLine().m_wEulaLanguage;
    return eula != 0 ? eula : TavoToolbox::GetDefaultUserLanguage();
}

LANGID CConfigInfo::LicenseInfo::FallbackLanguage() const
{
    const DistributionInfo* distribution = m_owner->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetLanguage(0) : 0;
}

std::u16string CConfigInfo::LicenseInfo::GetTextFile() const
{
    return FindLanguageEntry(WantedLanguage(), m_files, FallbackLanguage());
}

std::u16string CConfigInfo::LicenseInfo::GetTabCaption() const
{
    return FindLanguageEntry(WantedLanguage(), m_captions, FallbackLanguage());
}

// Searches the agreements shown together before those shown alone and takes the first whose type
// name matches exactly, case included; path is empty when none does.
void CConfigInfo::LicenseDialogInfo::GetTextFileByType(const std::u16string& typeName,
                                                       std::u16string& path) const
{
    path.clear();
    for (const auto* list : {&m_together, &m_alone})
    {
        for (const auto& agreement : *list)
        {
            if (agreement->GetTypeName() == typeName)
            {
                path = agreement->GetTextFile();
                return;
            }
        }
    }
}

void CConfigInfo::LicenseDialogInfo::Read(IniFileErrors::ErrorList& errors)
{
    DialogInfo::Read(errors);
    if (!m_bShow)
    {
        return;
    }
    int disabled = 0;
    m_owner->ReadInt(u"Settings", u"DisableLicenseRequiredByText", disabled, 0);
    m_licenseRequiredByTextDisabled = disabled != 0;
    // License has no digit at its end and is a single agreement; License2 ends in 2 and stands for
    // a row.
    const WCHAR last = m_baseName.empty() ? 0 : m_baseName.back();
    m_single = !(last >= u'1' && last <= u'9');

    SectionMap files;
    SectionMap types;
    std::vector<std::u16string> fileKeys;
    std::vector<std::u16string> fileValues;
    m_owner->ReadSection(u"Files", files, false, &fileKeys, &fileValues);
    if (m_owner->ReadSection(u"LicenseTypes", types) == 0)
    {
        m_owner->GetHost().SetNoLicenseTypes();
    }

    const std::u16string root = m_owner->GetRootFolder().GetString();
    const size_t firstDigit = m_baseName.find_first_of(u"0123456789");
    bool anyEntry = false;
    std::u16string prefix;
    // A single License reads LicenseTextFile and LicenseType1. A row counts from 2:
    // License2TextFile with LicenseType2, then License3TextFile with LicenseType3, and so on.
    for (int n = m_single ? 1 : 2;; ++n)
    {
        prefix = (m_single ? m_baseName : m_baseName.substr(0, firstDigit) + Decimal(n)) + u"TextFile";
        const auto type = types.find(u"LicenseType" + Decimal(n));
        const std::u16string typeName = type != types.end() ? type->second : std::u16string();

        LanguageMap<std::u16string> paths;
        LanguageMap<std::u16string> captions;
        for (size_t i = 0; i < fileKeys.size(); ++i)
        {
            const std::u16string& key = fileKeys[i];
            if (key.size() < prefix.size() || _wcsnicmp(key.c_str(), prefix.c_str(), prefix.size()) != 0)
            {
                continue;
            }
            // The rest of the key is the language in decimal: LicenseTextFile1033 gives 1033, and
            // a key with nothing after the prefix gives 0.
            const auto language = static_cast<LANGID>(_wtoi(key.c_str() + prefix.size()));
            const std::u16string& value = fileValues[i];
            const size_t semicolon = value.find(u';');
            std::u16string caption;
            std::u16string file = value;
            if (semicolon != std::u16string::npos)
            {
                // "Agreement; eula.rtf" gives the caption Agreement and the file eula.rtf. Only
                // the first semicolon splits; without one the whole value is the file and the
                // caption is empty.
                caption = value.substr(0, semicolon);
                file = value.substr(semicolon + 1);
                file.erase(0, file.find_first_not_of(u" \t"));
            }
            const std::u16string path = root + file;
            if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            {
                // A missing file is recorded, but its entry is still added below, so the agreement
                // counts as found and a row goes on.
                IniFileErrors::Add(errors, IniFileErrors::FileNotFound, u"Files", key.c_str(), path.c_str());
            }
            paths.emplace(language, path);
            captions.emplace(language, caption);
        }
        // Taken before the maps are moved into the agreement, because the end of the loop still
        // needs the answer.
        const bool found = !paths.empty();
        if (found)
        {
            anyEntry = true;
            const LicenseTypeInfo typeInfo(m_owner, typeName, errors);
            auto agreement =
                std::make_unique<LicenseInfo>(m_owner, std::move(paths), std::move(captions), typeInfo);
            (typeInfo.IsDisplayedAlone() ? m_alone : m_together).push_back(std::move(agreement));
        }
        // The first number without an entry ends a row: with 2 and 4 configured but not 3, number
        // 4 is not looked at.
        if (m_single || !found)
        {
            break;
        }
    }
    // With no entry at all the loop ran once, so prefix still holds the first name that was looked
    // for.
    if (!anyEntry)
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, u"Files", prefix.c_str());
    }
}
