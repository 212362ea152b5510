/*
 * Fills the identity strings of a distribution from one section of an ini file. Read checks that
 * the file and its section are there, then walks a small table that pairs each key with its member
 * and says whether it is required. Missing keys are gathered instead of stopping the pass, so a
 * single exception names them all.
 */
#include "engine/CIdFile.h"

#include "config/IniFileErrors.h"
#include "toolbox/ini/IniReader.h"

namespace
{

constexpr const WCHAR* kReadingIdFile = u"Found while attemping to read the volume id file.";

}  // namespace

void CIdFile::Read(const WCHAR* path)
{
    IniFileErrors::ErrorList errors;
    TavoToolbox::IniReader reader;
    // A null path is loaded as an empty one. A file that fails to load is reported just like a
    // file without the section.
    if (!reader.Load(path != nullptr ? path : u"") || !reader.HasSection(u"Volume Id"))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingSection, u"Volume Id");
        throw IniFileErrors("IdFile", 123, std::move(errors), kReadingIdFile);
    }
    const TavoToolbox::IniReaderSection& section = reader.FindSection(u"Volume Id");
    struct Key
    {
        const WCHAR* name;
        std::u16string* member;
        bool required;
    };
    const Key keys[] = {
        {u"ExePath", &m_exePath, m_strict},
        {u"DistributionGUID", &m_distributionGuid, true},
        {u"DistributionVersion", &m_distributionVersion, true},
        {u"Volume", &m_volume, true},
        {u"DistributionType", &m_distributionType, false},
        {u"DistributionLanguage", &m_distributionLanguage, false},
        {u"UpdateInfoFile", &m_updateInfoFile, false},
        {u"DistPackageGUID", &m_distPackageGuid, false},
    };
    for (const Key& key : keys)
    {
        bool found = false;
        for (const TavoToolbox::IniReaderItem& item : section.GetItems())
        {
            // The first item that matches wins, and a later duplicate is ignored. The name alone
            // decides, so an empty value still satisfies a required key.
            if (CompareStringOrdinal(item.name.c_str(), -1, key.name, -1, TRUE) == CSTR_EQUAL)
            {
                *key.member = item.value;
                found = true;
                break;
            }
        }
        if (!found && key.required)
        {
            IniFileErrors::Add(errors, IniFileErrors::MissingKey, u"Volume Id", key.name);
        }
    }
    if (!errors.empty())
    {
        throw IniFileErrors("IdFile", 123, std::move(errors), kReadingIdFile);
    }
}
