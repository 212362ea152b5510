/*
 * Reads what holds for the whole distribution: languages and their resource modules, title and
 * version, disk and volume labels, operating-system limits and a few paths. Read picks the
 * language first, because the modules depend on it and later strings come from those modules.
 * Configuration mistakes are collected in the error list so that many show up in one pass, while a
 * module that can't be loaded throws. The getters then work on the stored values, and
 * UnloadResourceModules releases the modules at the end.
 */
#include "config/DistributionInfo.h"

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "msi/InstallerError.h"
#include "msi/InvalidResourceModule.h"
#include "msi/cab/ExtractCabinetFile.h"
#include "toolbox/Language.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/ResourceNotFound.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"
#include "toolbox/Version.h"

namespace
{

constexpr const WCHAR* Localization = u"Localization";

// With no dot in the path the answer is false. A true answer means that the path ends in ".cab",
// which LoadResourceModule relies on when it swaps the last four characters.
bool IsCabinetPath(const std::u16string& path)
{
    const size_t dot = path.find_last_of(u'.');
    return dot != std::u16string::npos && path.compare(dot + 1, std::u16string::npos, u"cab") == 0;
}

// Pads to four digits: 1033 gives "CustomRes1033" and 9 gives "CustomRes0009".
std::u16string KeyWithLanguage(const WCHAR* prefix, LANGID language)
{
    WCHAR key[64] = {};
    swprintf_s(key, 64, u"%s%04d", prefix, static_cast<int>(language));
    return key;
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    // Moves on past the inserted text, so a replacement that contains the searched text is not
    // expanded again and can't loop forever.
    for (size_t at = 0; (at = text.find(from, at)) != std::u16string::npos; at += to.size())
    {
        text.replace(at, from.size(), to);
    }
}

// The five numbers of an operating-system version text in order.
bool OsVersionLower(const std::u16string& a, const std::u16string& b)
{
    // The first differing number decides, so "5,1,2600,3,0" is lower than "5,2,0,0,0" in spite of
    // its larger build.
    const TavoToolbox::OsVersionSpec x = TavoToolbox::ParseOsVersionSpec(a.c_str());
    const TavoToolbox::OsVersionSpec y = TavoToolbox::ParseOsVersionSpec(b.c_str());
    if (x.major != y.major)
    {
        return x.major < y.major;
    }
    if (x.minor != y.minor)
    {
        return x.minor < y.minor;
    }
    if (x.build != y.build)
    {
        return x.build < y.build;
    }
    if (x.spMajor != y.spMajor)
    {
        return x.spMajor < y.spMajor;
    }
    return x.spMinor < y.spMinor;
}

}  // namespace

CConfigInfo::DistributionInfo::DistributionInfo(CConfigInfo* owner)
    : InfoBase(owner),
      m_commonProductsDir(TavoToolbox::StrictPath::Directory),
      m_msiEngine45RootPath(TavoToolbox::StrictPath::Directory)
{
}

// Sorts the section's keys into the language list, the forced language and three maps by language.
// The key prefixes are tried in turn until one matches; a key that matches none is passed over
// without an error.
void CConfigInfo::DistributionInfo::ReadLocalization(IniFileErrors::ErrorList&,
                                                     LanguageMap<std::u16string>& standard,
                                                     LanguageMap<std::u16string>& transforms,
                                                     LanguageMap<std::u16string>& custom, LANGID& wanted)
{
    SectionMap section;
    m_owner->ReadSection(Localization, section);
    for (const auto& [key, value] : section)
    {
        if (_wcsicmp(key.c_str(), u"Languages") == 0)
        {
            std::vector<std::u16string> pieces;
            SplitText(value, u',', pieces);
            for (const std::u16string& piece : pieces)
            {
                m_languages.push_back(static_cast<LANGID>(ParseDecimal(TrimWhiteSpace(piece).c_str())));
            }
        }
        else if (_wcsicmp(key.c_str(), u"ForceLanguage") == 0)
        {
            // Marks the choice as forced, which makes Read insist on an exact match.
            m_languageForced = true;
            wanted = static_cast<LANGID>(ParseDecimal(value.c_str()));
        }
        else if (!ReadLanguageKey(u"StandardRes", key.c_str(), value.c_str(), standard) &&
                 !ReadLanguageKey(u"StandardLangXfm", key.c_str(), value.c_str(), transforms))
        {
            ReadLanguageKey(u"CustomRes", key.c_str(), value.c_str(), custom);
        }
    }
}

// Ranks the listed languages against the wanted one and keeps the best. For 3079, the list 1033,
// 1031, 7 gives the ranks 1, 2 and 3 if the code pages agree, so 7 is chosen.
void CConfigInfo::DistributionInfo::SelectLanguage(LANGID wanted)
{
    const UINT wantedCodePage = TavoToolbox::GetAnsiCodePageOrSystemDefault(wanted);
    for (LANGID language : m_languages)
    {
        // An unrelated language still ranks 1, so a list that isn't empty yields some language.
        int rank = 1;
        if (language == wanted)
        {
            rank = 4;
        }
        else if ((language & 0x3FF) == (wanted & 0x3FF) &&
                 TavoToolbox::GetAnsiCodePageForLanguage(language) == wantedCodePage)
        {
            // The low ten bits hold the primary language, so a number below 1024 has no
            // sublanguage and suits its variants better than a sibling does. The code page must
            // match as well, which keeps Traditional and Simplified Chinese apart.
            rank = language < 1024 ? 3 : 2;
        }
        // Strictly greater, so among equal ranks the language listed first wins.
        if (rank > m_selectedRank)
        {
            m_selectedRank = rank;
            m_selectedLanguage = language;
            if (rank == 4)
            {
                // Nothing can beat an exact match.
                return;
            }
        }
    }
}

// Loads a resource DLL, unpacking it first when it comes in a cabinet. The DLL inside must have
// the cabinet's name with the extension dll.
void CConfigInfo::DistributionInfo::LoadResourceModule(const std::u16string& path, HMODULE& module,
                                                       bool cabinet, const std::u16string& sourceName)
{
    CConfigHost& host = m_owner->GetHost();
    std::u16string library = path;
    if (cabinet)
    {
        host.Log(16, 0) << u"Decompressing " << path << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        const std::u16string folder = host.CreateTempDirectory();
        if (!ExtractCabinetFile(path.c_str(), folder.c_str()))
        {
            throw OperationAborted("ConfigInfo", 2943, u"Decompressing a cab file failed",
                                   u"Initialization aborted.");
        }
        // The name comes from the configured path, since the path being unpacked may be a copy.
        // "D:\res\lang1031.cab" gives "lang1031.dll"; a path without a separator is taken whole,
        // because npos + 1 is 0.
        std::u16string name = sourceName.substr(sourceName.find_last_of(u"\\/:") + 1);
        name.replace(name.size() - 4, 4, u".dll");
        library = folder + name;
        // Registered before the load, so the host knows of the unpacked file even if loading
        // fails.
        host.AddTempFile(library);
    }
    // Loaded as data: resources can be read, but none of the DLL's code runs.
    module = LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr)
    {
        // Fetched at once, before another call can change it.
        DWORD code = GetLastError();
        // A data-file load reports a missing file as 2 or 3; the module was simply not found.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        {
            code = ERROR_MOD_NOT_FOUND;
        }
        WCHAR context[MAX_PATH + 64] = {};
        swprintf_s(context, MAX_PATH + 64, u"while attempting to load the resource DLL %s", library.c_str());
        throw WindowsError(code, context);
    }
}

// Turns a configured path into a loaded module. A relative path is taken from the root folder, and
// the file may be copied off removable media first, so that the module doesn't depend on the disk
// staying in the drive.
HMODULE CConfigInfo::DistributionInfo::LoadLocalizedModule(const std::u16string& configured,
                                                           const WCHAR* what, int line)
{
    std::u16string path = configured;
    if (!IsAbsolutePath(path.c_str()))
    {
        // The root folder is put in front without a separator, so a backslash at the start of the
        // path would be doubled.
        StripLeadingBackslash(path);
        path = m_owner->GetRootFolder().GetString() + path;
    }
    std::u16string prepared;
    m_owner->GetHost().CopyIfOnRemovableMedia(path, prepared);
    HMODULE module = nullptr;
    try
    {
        // The prepared path is the one to open; the configured one only supplies the name of the
        // DLL.
        LoadResourceModule(prepared, module, IsCabinetPath(prepared), path);
    }
    catch (const WindowsError& error)
    {
        // Adds which of the two resource files failed. A cabinet that can't be unpacked throws
        // OperationAborted, which passes through here unchanged.
        std::u16string debugText = u"Unable to load the ";
        debugText += what;
        debugText += u" resource file %1 because %2";
        throw InvalidResourceModule("ConfigInfo", line, prepared.c_str(), error, debugText.c_str());
    }
    return module;
}

// Looks in the host's current module, so the result depends on whether Read has already switched
// it to the localized one. A missing string gives an empty text instead of an exception.
std::u16string CConfigInfo::DistributionInfo::LoadCurrentString(UINT id) const
{
    std::u16string text;
    try
    {
        LoadStringResource(m_owner->GetHost().GetCurrentResourceModule(), id, text);
    }
    catch (const ResourceNotFound&)
    {
        text.clear();
    }
    return text;
}

// Reads a section of numbered labels. Keys "Prompt" and "Default" are accepted only where the
// caller passes a place for them; otherwise they count as bad keys like other keys without a
// number.
void CConfigInfo::DistributionInfo::ReadLabels(const WCHAR* section, std::map<int, std::u16string>& labels,
                                               std::u16string* prompt, std::u16string* defaultLabel,
                                               IniFileErrors::ErrorList& errors)
{
    const HMODULE custom = GetResourceModule();
    auto resolve = [custom](const std::u16string& value)
    {
        // A value with a number stands for a string in the module, other values for themselves. A
        // number the module lacks throws ResourceNotFound, which is not caught here.
        const unsigned number = LeadingDigits(value.c_str());
        if (number == 0)
        {
            return value;
        }
        std::u16string text;
        LoadStringResource(custom, number, text);
        return text;
    };
    SectionMap items;
    m_owner->ReadSection(section, items);
    for (const auto& [key, value] : items)
    {
        if (prompt != nullptr && _wcsicmp(key.c_str(), u"Prompt") == 0)
        {
            *prompt = resolve(value);
        }
        else if (defaultLabel != nullptr && _wcsicmp(key.c_str(), u"Default") == 0)
        {
            *defaultLabel = resolve(value);
        }
        else if (const unsigned number = LeadingDigits(key.c_str()); number != 0)
        {
            // Different keys can yield the same number; the first one met keeps its label.
            if (labels.find(static_cast<int>(number)) == labels.end())
            {
                labels.emplace(static_cast<int>(number), resolve(value));
            }
        }
        else
        {
            IniFileErrors::Add(errors, IniFileErrors::BadKey, section, key.c_str());
        }
    }
}

// The steps depend on each other: the languages, then the choice among them, then the modules,
// then the values that use strings from those modules.
void CConfigInfo::DistributionInfo::Read(IniFileErrors::ErrorList& errors)
{
    CConfigHost& host = m_owner->GetHost();
    // The empty path for 1033 stands for the program's own resources, so US English needs no
    // StandardRes key.
    LanguageMap<std::u16string> standard{{1033, u""}};
    LanguageMap<std::u16string> transforms;
    LanguageMap<std::u16string> custom;
    LANGID wanted = 0;

    ReadLocalization(errors, standard, transforms, custom, wanted);
    if (m_languages.empty())
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, Localization, u"Languages");
    }
    // ForceLanguage comes first, then the command line, then the user's default language. The
    // first two count as forced, the last one doesn't.
    if (wanted == 0)
    {
        const LANGID option = host.GetCmdLine().m_wLanguage;
        if (option != 0)
        {
            wanted = option;
            m_languageForced = true;
        }
        else
        {
            wanted = TavoToolbox::GetDefaultUserLanguage();
        }
    }
    SelectLanguage(wanted);
    // A forced language has to be in the list itself; a mere relative of it is still selected but
    // recorded as an error. The command line's choice is reported under the same key.
    if (m_languageForced && m_selectedRank != 4)
    {
        IniFileErrors::Add(errors, IniFileErrors::BadValue, Localization, u"ForceLanguage");
    }
    host.SetThreadLanguage(TavoToolbox::GetDefaultUserLanguage());
    // Checks the whole list and not just the selected language, so a gap shows on a machine of any
    // language.
    for (LANGID language : m_languages)
    {
        if (custom.find(language) == custom.end())
        {
            IniFileErrors::Add(errors, IniFileErrors::MissingKey, Localization,
                               KeyWithLanguage(u"CustomRes", language).c_str());
        }
    }
    // Without a language there is nothing to fall back on: the recorded problem ends the step.
    if (m_languages.empty())
    {
        return;
    }
    const LANGID first = m_languages.front();

    // Without any CustomRes key nothing is loaded; the missing keys recorded above end the step.
    if (!custom.empty())
    {
        // The first listed language is passed as the fallback for a selected language without an
        // entry.
        m_customResourceModule =
            LoadLocalizedModule(FindLanguageEntry(m_selectedLanguage, custom, first), u"custom", 2484);
    }

    for (LANGID language : m_languages)
    {
        // English variants are exempt: 2057 & 0x3FF is 9, just as for 1033.
        if (standard.find(language) == standard.end() && (language & 0x3FF) != 9)
        {
            IniFileErrors::Add(errors, IniFileErrors::MissingKey, Localization,
                               KeyWithLanguage(u"StandardRes", language).c_str());
        }
    }
    const std::u16string& standardPath = FindLanguageEntry(m_selectedLanguage, standard, first);
    if (standardPath.empty())
    {
        // This module belongs to the program and was not loaded here, so UnloadResourceModules
        // must not free it.
        m_standardResourceModule = host.GetProgramModule();
    }
    else
    {
        m_standardResourceModule = LoadLocalizedModule(standardPath, u"localized standard", 2524);
        // From here on LoadCurrentString finds the localized strings, so the disk prompt and label
        // must be loaded after this.
        host.SetCurrentResourceModule(m_standardResourceModule);
    }
    host.CreateDialogFont(m_selectedLanguage);

    if (!transforms.empty())
    {
        // Gives English an empty list, meaning no transform, unless the configuration has an entry
        // for 9 already.
        transforms.emplace(9, u"");
        const std::u16string& list = FindLanguageEntry(m_selectedLanguage, transforms, first);
        if (!list.empty())
        {
            m_owner->ResolveFileList(list, m_standardLanguageTransforms, errors, Localization,
                                     u"StandardLangXfm");
        }
    }

    std::u16string text;
    m_owner->ReadString(u"Settings", u"Reboot", text, u"Normal");
    if (_wcsicmp(text.c_str(), u"Normal") == 0)
    {
        m_rebootMode = RebootNormal;
    }
    else if (_wcsicmp(text.c_str(), u"Suppress") == 0)
    {
        m_rebootMode = RebootSuppress;
    }
    else if (_wcsicmp(text.c_str(), u"Force") == 0)
    {
        m_rebootMode = RebootForce;
    }
    else
    {
        // An unknown word leaves the reboot mode as it was.
        IniFileErrors::Add(errors, IniFileErrors::BadKey, u"Settings", u"Reboot", text.c_str());
    }
    int number = 0;
    m_owner->ReadInt(u"Settings", u"IsBeta", number, 0);
    m_isBeta = number != 0;
    m_owner->ReadInt(u"Settings", u"IsOEM", number, 0);
    m_isOEM = number != 0;

    // Passes the resource module along, so this has to come after the modules are loaded.
    if (!m_owner->ReadString(u"Distribution", u"Title", m_title, nullptr, GetResourceModule()))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, u"Distribution", u"Title");
    }
    if (!m_owner->ReadString(u"Distribution", u"GUID", m_guid))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, u"Distribution", u"GUID");
    }
    m_owner->ReadString(u"Distribution", u"PackageGUID", m_packageGuid);
    if (!m_owner->ReadString(u"Distribution", u"Version", text))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, u"Distribution", u"Version");
    }
    m_version = StringToVersion(text.c_str());
    m_owner->ReadString(u"Distribution", u"IDPath", m_idPath, u"ztdist.id");
    m_owner->ReadInt(u"Distribution", u"Has64bitPart", number, 0);
    m_has64bitPart = number != 0;

    // The built-in texts go in first; ReadLabels replaces them only if the section has "Prompt" or
    // "Default".
    m_diskPrompt = LoadCurrentString(264);
    m_defaultDiskLabel = LoadCurrentString(265);
    ReadLabels(u"Disk Labels", m_diskLabels, &m_diskPrompt, &m_defaultDiskLabel, errors);
    // Volume labels have no prompt or default, so those two keys are errors in this section.
    ReadLabels(u"Volume Labels", m_volumeLabels, nullptr, nullptr, errors);

    m_owner->ReadInt(u"InstallLevels", u"Default", m_defaultInstallLevel, 10);

    if (!m_owner->ReadString(u"Utilities", u"UpgradeManagerPostProcessor", text))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, u"Utilities", u"UpgradeManagerPostProcessor");
    }
    else
    {
        CPath full(m_owner->GetRootFolder());
        full.Append(text.c_str());
        if (!FileExists(full.c_str()))
        {
            // Recorded and not thrown, so the remaining settings are still read.
            IniFileErrors::Add(errors, IniFileErrors::FileNotFound, u"Utilities",
                               u"UpgradeManagerPostProcessor", text.c_str());
        }
        host.CopyIfOnRemovableMedia(full.GetString(), m_upgradePostProcessor);
    }

    SectionMap section;
    if (m_owner->ReadSection(u"OS", section) > 0)
    {
        m_owner->ReadString(u"OS", u"Version9XMin", m_version9xMin);
        m_owner->ReadString(u"OS", u"Version9XMax", m_version9xMax);
        m_owner->ReadString(u"OS", u"VersionNTMin", m_versionNtMin);
        m_owner->ReadString(u"OS", u"VersionNTMax", m_versionNtMax);
        m_owner->ReadInt(u"OS", u"AllowWindowsStarter", number, 0);
        m_allowWindowsStarter = number != 0;
    }
    else
    {
        // Without an [OS] section the lower limits are zero; GetOSVersionRange later lifts the NT
        // one to its floor.
        m_version9xMin = u"0,0,0";
        m_versionNtMin = u"0,0,0,0,0";
    }

    m_owner->ReadSection(u"MergedProperties", section);
    m_mergedProperties.insert(section.begin(), section.end());

    try
    {
        if (m_owner->ReadString(u"Deduping", u"CommonProductsDir", text))
        {
            m_commonProductsDir.Assign(text.c_str(), TavoToolbox::StrictPath::Directory);
        }
    }
    catch (...)
    {
        // A path that is refused leaves the setting empty and is recorded, so a bad value doesn't
        // stop the whole read.
        m_commonProductsDir.Clear();
        IniFileErrors::Add(errors, IniFileErrors::BadValue, u"Deduping", u"CommonProductsDir", text.c_str());
    }
    try
    {
        if (m_owner->ReadString(u"MSIEngineDetection", u"MSIEngine45RootPath", text))
        {
            m_msiEngine45RootPath.Assign(text.c_str(), TavoToolbox::StrictPath::Directory);
            if (!m_msiEngine45RootPath.IsAbsolute())
            {
                // A relative path is accepted and completed; a failure here is handled like a bad
                // value.
                m_msiEngine45RootPath.MakeAbsolute(TavoToolbox::StrictPath::Directory);
            }
        }
    }
    catch (...)
    {
        m_msiEngine45RootPath.Clear();
        IniFileErrors::Add(errors, IniFileErrors::BadValue, u"MSIEngineDetection", u"MSIEngine45RootPath",
                           text.c_str());
    }
}

// The handles are cleared, so a second call does nothing. Strings must not be loaded from these
// modules afterwards.
void CConfigInfo::DistributionInfo::UnloadResourceModules(HMODULE programModule)
{
    if (m_customResourceModule != nullptr)
    {
        FreeLibrary(m_customResourceModule);
        m_customResourceModule = nullptr;
    }
    // The standard module may be the program itself, which has to stay loaded.
    if (m_standardResourceModule != nullptr && m_standardResourceModule != programModule)
    {
        FreeLibrary(m_standardResourceModule);
    }
    m_standardResourceModule = nullptr;
}

std::u16string CConfigInfo::DistributionInfo::GetIdFilePath() const
{
    return MakeFullPath(m_owner->GetRootFolder().c_str(), m_idPath.c_str());
}

// Returns the folder that holds the ID file, with its trailing backslash: "D:\setup\ztdist.id"
// becomes "D:\setup\". A null folder means the root folder.
std::u16string CConfigInfo::DistributionInfo::GetVolumeRootPath(const WCHAR* folder) const
{
    std::u16string path =
        MakeFullPath(folder != nullptr ? folder : m_owner->GetRootFolder().c_str(), m_idPath.c_str());
    const size_t slash = path.find_last_of(u'\\');
    // A path whose only backslash is its first character, or that has none, is returned uncut.
    if (slash != std::u16string::npos && slash != 0)
    {
        path.erase(slash + 1);
    }
    return path;
}

// With the title "Suite", the label "[Title] disk [DiskNumber]" and the prompt "Insert
// [DiskLabel]", disk 2 gives "Insert Suite disk 2".
std::u16string CConfigInfo::DistributionInfo::FormatDiskPrompt(int disk) const
{
    const std::u16string number = [disk]
    {
        WCHAR text[16] = {};
        swprintf_s(text, 16, u"%d", disk);
        return std::u16string(text);
    }();
    const auto found = m_diskLabels.find(disk);
    // A disk without a label of its own gets the default one, which can still show the number
    // through its placeholder.
    std::u16string label = found != m_diskLabels.end() ? found->second : m_defaultDiskLabel;
    ReplaceAll(label, u"[Title]", m_title);
    ReplaceAll(label, u"[DiskNumber]", number);
    std::u16string prompt = m_diskPrompt;
    ReplaceAll(prompt, u"[Title]", m_title);
    ReplaceAll(prompt, u"[DiskNumber]", number);
    // The label goes in last and already expanded, so its text is not searched again for the other
    // placeholders.
    ReplaceAll(prompt, u"[DiskLabel]", label);
    return prompt;
}

// Unlike disk labels there is no default: an unknown volume returns false and leaves the argument
// alone.
bool CConfigInfo::DistributionInfo::GetVolumeLabel(int volume, std::u16string& label) const
{
    const auto found = m_volumeLabels.find(volume);
    if (found == m_volumeLabels.end())
    {
        return false;
    }
    label = found->second;
    return true;
}

void CConfigInfo::DistributionInfo::GetOSVersionRange(bool nt, std::u16string& minimum,
                                                      std::u16string& maximum) const
{
    if (!nt)
    {
        // For the 9x family the minimum is "-1" whatever the configuration says, which marks the
        // family as not supported.
        minimum = u"-1";
        maximum = m_version9xMax;
        return;
    }
    minimum = m_versionNtMin;
    maximum = m_versionNtMax;
    // No configured minimum means Service Pack 3 of build 2600. A configured one may go lower, but
    // not below the same build without a service pack: "0,0,0,0,0" becomes "5,1,2600,0,0".
    if (minimum.empty())
    {
        minimum = u"5,1,2600,3,0";
    }
    else if (minimum != u"-1" && OsVersionLower(minimum, u"5,1,2600,0,0"))  // "-1": no NT system
    {
        minimum = u"5,1,2600,0,0";
    }
}

// A configured string number takes precedence. Otherwise the message names the minimum system if
// there is no upper limit and the system has a known name; in the remaining cases it is a general
// text.
void CConfigInfo::DistributionInfo::GetOSErrorMessage(std::u16string& message) const
{
    int number = 0;
    m_owner->ReadInt(u"OS", u"OSErrorMessage", number, 0);
    if (number != 0)
    {
        // A number the module lacks throws ResourceNotFound to the caller, while the built-in
        // strings below would just be empty.
        LoadStringResource(GetResourceModule(), static_cast<UINT>(number), message);
        return;
    }
    std::u16string minimum;
    std::u16string maximum;
    GetOSVersionRange(true, minimum, maximum);
    // With an upper limit, naming only the minimum would be misleading; with "-1" there is no
    // minimum system to name.
    if (maximum.empty() && minimum != u"-1")
    {
        const std::u16string name = TavoToolbox::GetOsVersionName(minimum.c_str(), m_selectedLanguage);
        if (!name.empty())
        {
            message = LoadCurrentString(323);
            ReplaceAll(message, u"%1", name);
            return;
        }
    }
    message = LoadCurrentString(234);
}
