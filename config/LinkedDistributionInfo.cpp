/*
 * Turns each name listed in one section into a CLinkedDistribution, read from the section of that
 * name. Read takes the localized texts from the distribution's resource module, so the
 * distribution section has to be read first; entries without a title or GUID are recorded and left
 * out, and the rest go into a map keyed by the listed name. The two lookups return references into
 * that map, which stay valid while later records are added, and the installation-type page keeps
 * such addresses as keys.
 */
#include "config/LinkedDistributionInfo.h"

#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "toolbox/NoAdminPriv.h"
#include "toolbox/SystemUtilities.h"

void CConfigInfo::LinkedDistributionInfo::Read(IniFileErrors::ErrorList& errors)
{
    CConfigHost& host = m_owner->GetHost();
    SectionMap listed;
    m_owner->ReadSection(u"Linked Distributions", listed, true);
    // This problem is thrown and not recorded, before any record is built; an empty list needs no
    // administrator.
    if (!listed.empty() && !host.IsUserAdministrator())
    {
        throw NoAdminPriv("ConfigInfo", 3040);
    }
    const HMODULE module = GetResourceModule();
    for (const auto& item : listed)
    {
        const WCHAR* section = item.first.c_str();
        CLinkedDistribution record;
        if (!m_owner->ReadString(section, u"Title", record.m_title, nullptr, module))
        {
            IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"Title");
            continue;
        }
        if (!m_owner->ReadString(section, u"GUID", record.m_guid))
        {
            IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"GUID");
            continue;
        }
        m_owner->ReadString(section, u"CDPrompt", record.m_diskPrompt, nullptr, module);
        m_owner->ReadString(section, u"CDPromptTitle", record.m_diskPromptTitle, nullptr, module);
        m_owner->ReadString(section, u"LeftButtonText", record.m_leftButtonText, nullptr, module);
        m_owner->ReadString(section, u"RightButtonText", record.m_rightButtonText, nullptr, module);
        m_owner->ReadString(section, u"IDFile", record.m_idFile, u"ztdist.id");
        std::u16string text;
        m_owner->ReadString(section, u"VersionMin", text);
        record.m_versionMin = StringToVersion(text.c_str());
        m_owner->ReadString(section, u"VersionMax", text);
        record.m_versionMax = StringToVersion(text.c_str());

        // Path wins over VolumeLabel and is made full against the root folder. A label Disk2
        // becomes ..\Disk2, which stays relative, and m_explicitPath is not set for it.
        if (m_owner->ReadString(section, u"Path", text))
        {
            record.m_path = MakeFullPath(m_owner->GetRootFolder().c_str(), text.c_str());
            record.m_explicitPath = true;
        }
        else if (m_owner->ReadString(section, u"VolumeLabel", text))
        {
            StripLeadingBackslash(text);
            StripTrailingBackslash(text);
            record.m_path = u"..\\" + text;
        }

        if (m_owner->ReadString(section, u"SpecFile", text))
        {
            CPath spec(m_owner->GetRootFolder());
            spec.Append(text.c_str());
            if (FileExists(spec.c_str()))
            {
                host.CopyToTempDirectory(spec.GetString(), record.m_specFile);
            }
            else
            {
                // The distribution is kept even so; only m_specFile stays as it was.
                IniFileErrors::Add(errors, IniFileErrors::FileNotFound, section, u"SpecFile", text.c_str());
            }
        }
        if (m_owner->ReadString(section, u"Properties", text))
        {
            std::vector<std::u16string> names;
            SplitText(text, u',', names);
            for (const std::u16string& name : names)
            {
                // Names from all the accepted distributions go into one list, in the order their
                // sections are read, and repeats are kept.
                m_propertyNames.push_back(TrimWhiteSpace(name));
            }
        }
        m_linkedDistributions.emplace(item.first, std::move(record));
    }
}

CLinkedDistribution& CConfigInfo::LinkedDistributionInfo::GetLinkedDistribution(size_t index)
{
    if (index >= m_linkedDistributions.size())
    {
        WCHAR number[24] = {};
        swprintf_s(number, 24, u"%u", static_cast<unsigned>(index));
        throw ObjectNotFound("ConfigInfo", 2992, typeid(CLinkedDistribution), u"index", number,
                             u"No %2 matching '%3'");
    }
    // The index counts in the map's key order, not in the order of the file. Map iterators cannot
    // jump, so the entry is reached step by step.
    auto entry = m_linkedDistributions.begin();
    std::advance(entry, static_cast<long>(index));
    return entry->second;
}

CLinkedDistribution& CConfigInfo::LinkedDistributionInfo::FindIndex(const WCHAR* key)
{
    const auto found = m_linkedDistributions.find(key != nullptr ? key : u"");
    if (found == m_linkedDistributions.end())
    {
        throw ObjectNotFound("ConfigInfo", 2976, typeid(CLinkedDistribution), u".ini key", key,
                             u"No %2 matching '%3'");
    }
    return found->second;
}
