// The spec file's answers applied to the loaded distribution, and the new spec file of a
// generation run.
#include "config/CConfigInfo.h"
#include "config/CSpecFileProcessor.h"
#include "config/NoCaseLess.h"
#include "config/PageConfigs.h"
#include "config/PhoneHomeInfo.h"
#include "config/SpecFileTarget.h"
#include "toolbox/FileOperations.h"
#include "toolbox/SpecFileHeader.h"

// Without a spec file nothing is applied and m_target stays as it was. Otherwise the steps collect
// their problems in m_errors and ThrowIfErrors comes last, so one run can report them together; by
// then, values may already have been applied to the target.
void CSpecFileProcessor::ApplySpecFile(SpecFileTarget& target)
{
    if (m_strSpecFile.empty())
    {
        return;
    }
    // The address is kept after the return, so the target must live as long as m_target is used.
    m_target = &target;
    ValidateFeatures(target);
    ApplyDirectories(target);
    ApplyUserInfo();
    ApplyPhoneHome();
    ThrowIfErrors();
}

void CSpecFileProcessor::ValidateFeatures(SpecFileTarget& target)
{
    for (const auto& [feature, state] : m_featureStates)
    {
        if (!target.HasFeature(feature.c_str()))
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"Features", feature.c_str());
        }
    }
    // A feature listed here need not have an answer. If it has one and it is 2, the state this
    // list forbids, the record names [Features], because that is where the refused answer stands.
    for (const std::u16string& feature : m_disallowAbsent)
    {
        if (!target.HasFeature(feature.c_str()))
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"FeatureDisallowAbsent", feature.c_str());
            continue;
        }
        const auto answer = m_featureStates.find(feature);
        if (answer != m_featureStates.end() && answer->second == 2)
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"Features", feature.c_str());
        }
    }
}

// Keys are of two kinds: a "<RootDirectory...>" placeholder, which stands for a directory of the
// configured page, or the name of a feature.
void CSpecFileProcessor::ApplyDirectories(SpecFileTarget& target)
{
    Section entries;
    ReadSection(u"Directories", entries);
    static const std::u16string kRoot = u"<RootDirectory";
    for (const auto& [key, value] : entries)
    {
        if (key.compare(0, kRoot.size(), kRoot) == 0)
        {
            size_t end = kRoot.size();
            size_t number = 0;
            // The limit keeps the number from overflowing. In "<RootDirectory1234567>" the loop
            // stops after 123456, the remaining "7>" is not ">", and the key is recorded as bad.
            while (end < key.size() && key[end] >= u'0' && key[end] <= u'9' && number < 100000)
            {
                number = number * 10 + (key[end] - u'0');
                ++end;
            }
            if (key.substr(end) != u">")
            {
                IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"Directories", key.c_str());
                continue;
            }
            // Placeholders count from 1 and GetDirectory from 0: "<RootDirectory3>" gives index 2,
            // while no number, 0 and 1 all give index 0.
            const size_t index = end == kRoot.size() || number == 0 ? 0 : number - 1;
            CConfigInfo::DialogInfo* page = nullptr;
            // A placeholder with no configuration or no such page is passed over without an error.
            // The static_cast below is unchecked and relies on type 5 being the single-directory
            // page.
            if (m_config == nullptr || !m_config->GetDialogInfo(5, page))
            {
                continue;
            }
            std::u16string property;
            std::u16string label;
            if (static_cast<CConfigInfo::SingleDirectoryDialogInfo*>(page)->GetDirectory(index, property,
                                                                                         label) != 0 ||
                property.empty() || value.empty())
            {
                continue;
            }
            // A refused root directory is logged and dropped, unlike a refused feature directory,
            // which becomes an error record. The log's directory item is set only after the path
            // was accepted.
            if (target.SetCheckedTargetPath(property.c_str(), value.c_str()))
            {
                target.SetDetailedLogDirectoryDirItem(property.c_str(), value.c_str());
            }
            else
            {
                Log(u"Error in spec file [Directories] section. Ignoring the bad value. " + value);
            }
            continue;
        }
        // An empty value is skipped before the name is checked, so it raises no error even for an
        // unknown feature.
        if (value.empty())
        {
            continue;
        }
        // The short circuit keeps unknown features away from SetFeatureDirectory; both failures
        // give the same record.
        if (!target.HasFeature(key.c_str()) || !target.SetFeatureDirectory(key.c_str(), value.c_str()))
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"Directories", key.c_str());
        }
    }
}

void CSpecFileProcessor::ApplyUserInfo()
{
    Section entries;
    ReadSection(u"UserInfo", entries);
    // A key that is absent leaves the name or company as it was.
    for (const auto& [key, value] : entries)
    {
        if (EqualsIgnoringCase(key, u"Name"))
        {
            m_strUserName = value;
        }
        else if (EqualsIgnoringCase(key, u"Company"))
        {
            m_strCompanyName = value;
        }
        else
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"UserInfo", key.c_str());
        }
    }
}

void CSpecFileProcessor::ApplyPhoneHome()
{
    // Cleared before the early return, so answers from an earlier call cannot remain when the
    // option is not configured.
    m_strPhoneHomeDefaultState.clear();
    m_strPhoneHomeVisible.clear();
    const CConfigInfo::PhoneHomeInfo* phoneHome =
        m_config != nullptr ? m_config->GetPhoneHomeInfo() : nullptr;
    if (phoneHome == nullptr || phoneHome->GetLibPathAsWritten().empty())
    {
        return;
    }
    Section entries;
    ReadSection(u"PhoneHome", entries);
    // Unlike in [UserInfo], key names must match in case and unknown keys are ignored. The values
    // are kept as text, unchecked.
    for (const auto& [key, value] : entries)
    {
        if (key == u"DefaultState")
        {
            m_strPhoneHomeDefaultState = value;
        }
        else if (key == u"Visible")
        {
            m_strPhoneHomeVisible = value;
        }
    }
}

// Must run before WriteValue and ClearSection, which write to the m_outputPath set here.
void CSpecFileProcessor::CreateOutputFile(const WCHAR* path)
{
    m_outputPath = path != nullptr ? path : u"";
    const size_t slash = m_outputPath.rfind(u'\\');
    // With no backslash, or one at the very start, there is no folder to create.
    if (slash != std::u16string::npos && slash > 0)
    {
        const std::u16string folder = m_outputPath.substr(0, slash);
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        {
            try
            {
                TavoToolbox::CreateDirectoryRecurse(folder.c_str(), nullptr, nullptr);
            }
            catch (...)
            {
                // The file cannot be made there either; its failure is recorded below.
            }
        }
    }
    // CREATE_ALWAYS empties an existing file, so nothing of an earlier spec file remains.
    const HANDLE file = CreateFileW(m_outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        IniFileErrors::Add(m_errors, IniFileErrors::FileNotFound, u"", m_outputPath.c_str());
        return;
    }
    // The byte order mark must come first: the profile functions used below keep a file in UTF-16
    // only if it already is, and would otherwise write ANSI text and lose characters.
    std::u16string text(1, u'\xFEFF');
    std::u16string header;
    TavoToolbox::BuildSpecFileHeader(header);
    text += header;
    std::string bytes;
    for (const char16_t unit : text)
    {
        // Low byte first, so the mark U+FEFF becomes FF FE.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    DWORD written = 0;
    // A short write counts as a failure too. Both outcomes go on to CloseHandle, which must come
    // before the profile functions open the file, as it was opened without sharing.
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
    {
        IniFileErrors::Add(m_errors, IniFileErrors::WriteFailed, u"", m_outputPath.c_str());
    }
    CloseHandle(file);
}

void CSpecFileProcessor::WriteValue(const WCHAR* section, const WCHAR* key, const WCHAR* value)
{
    // Windows takes a null value as a request to delete the key, and a null key as one to delete
    // the section.
    if (!WritePrivateProfileStringW(section, key, value, m_outputPath.c_str()))
    {
        IniFileErrors::Add(m_errors, IniFileErrors::WriteFailed, section, key);
    }
}

void CSpecFileProcessor::ClearSection(const WCHAR* section)
{
    // The function expects a list of strings closed by an extra null; two nulls are an empty list,
    // which removes the section's old entries.
    const WCHAR empty[2] = {0, 0};
    if (!WritePrivateProfileSectionW(section, empty, m_outputPath.c_str()))
    {
        IniFileErrors::Add(m_errors, IniFileErrors::WriteFailed, section);
    }
}
