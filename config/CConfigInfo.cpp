/*
 * Loads the installer's ini file and builds from it the info objects that the rest of the
 * installer asks for. SetIniFile comes first: it settles the root folder, loads the reader and
 * indexes the sections. The populate steps then create their info objects, hand them this object
 * as owner and let them read; Populate refuses to run until three other steps have been done.
 * Problems found while reading are gathered in a list and thrown together at the end of a step.
 * The Read methods at the end of the class supply values from the index, with defaults and
 * resource texts filled in.
 */
#include "config/CConfigInfo.h"

#include "config/ArdoLogOStream.h"
#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "config/DebugInfo.h"
#include "config/DialogInfo.h"
#include "config/DistributionInfo.h"
#include "config/DotNetPreinstall.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "config/PhoneHomeInfo.h"
#include "toolbox/Language.h"
#include "toolbox/MissingFileError.h"
#include "toolbox/NoIniFile.h"
#include "toolbox/PriorOperationRequired.h"
#include "toolbox/ResourceNotFound.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

// Goes into each exception thrown here, next to a number that tells the places apart.
constexpr const char* SourceFile = "ConfigInfo";

// Clearing the pointer matters because the populate steps may run again and Populate tests
// m_dotNet for null. If building the replacement throws, the destructor then finds null instead of
// an object already deleted.
template <class T>
void DeleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

// The vector keeps its length and is left full of nulls, so whoever refills it must assign or
// clear it first.
template <class T>
void DeleteAll(std::vector<T*>& objects)
{
    for (T*& object : objects)
    {
        DeleteAndClear(object);
    }
}

// A text for a debug template: each "%" doubled, so the error's own formatting leaves it alone.
std::u16string EscapePercent(const std::u16string& text)
{
    std::u16string escaped;
    for (WCHAR c : text)
    {
        escaped.push_back(c);
        if (c == u'%')
        {
            escaped.push_back(u'%');
        }
    }
    return escaped;
}

// Names compare as the ini reader compares them: ASCII letters without regard to case.
std::u16string FoldAscii(const WCHAR* name)
{
    // A null name is folded to the empty name, as a string cannot be built from a null pointer.
    std::u16string folded(name != nullptr ? name : u"");
    for (WCHAR& c : folded)
    {
        if (c >= u'a' && c <= u'z')
        {
            c = static_cast<WCHAR>(c - u'a' + u'A');
        }
    }
    return folded;
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty: it would be found at every
// position and the loop would not end.
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::u16string::npos; at += to.size())
    {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// Null until LoadLanguageResource has created the distribution. ReadString takes a null module to
// mean that the value is used as it stands.
HMODULE CConfigInfo::InfoBase::GetResourceModule() const
{
    const DistributionInfo* distribution = m_owner->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetCustomResourceModule() : nullptr;
}

CConfigInfo::CConfigInfo(CConfigHost& host) : m_host(host) {}

// The info objects are held by raw pointer and die here, so callers that got one from a getter
// must neither delete it nor keep it longer than this object.
CConfigInfo::~CConfigInfo()
{
    DeleteAndClear(m_distribution);
    DeleteAndClear(m_linkedDistributions);
    DeleteAndClear(m_dotNet);
    DeleteAndClear(m_mergedPart);
    DeleteAndClear(m_debug);
    DeleteAndClear(m_phoneHome);
    DeleteAll(m_parts);
    DeleteAll(m_cfxBaselineParts);
    DeleteAll(m_dialogs);
    DeleteAll(m_patches);
}

// A null root means the program's folder and a null file its name with ".ini": "C:\inst\setup.exe"
// gives "C:\inst\" and "setup.ini". The call also changes the current directory of the whole
// process.
void CConfigInfo::SetIniFile(const WCHAR* root, const WCHAR* iniFile)
{
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string moduleName(module);
    std::u16string defaultRoot;
    std::u16string defaultFile;
    const size_t slash = moduleName.find_last_of(u'\\');
    if (slash != std::u16string::npos)
    {
        defaultRoot = moduleName.substr(0, slash + 1);
        defaultFile = moduleName.substr(slash + 1);
    }
    else
    {
        WCHAR current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        defaultRoot = current;
        defaultFile = moduleName;
    }
    // The folder has been cut off by now, so a dot in it does no harm: "C:\v1.2\setup" yields
    // "setup.ini".
    const size_t dot = defaultFile.find_last_of(u'.');
    if (dot != std::u16string::npos)
    {
        defaultFile.erase(dot);
    }
    defaultFile += u".ini";

    std::u16string rootText = root != nullptr ? root : defaultRoot;
    const std::u16string fileText = iniFile != nullptr ? iniFile : defaultFile;

    const UINT systemCodePage = TavoToolbox::GetAnsiCodePageForLocale(GetSystemDefaultLCID());
    // A root that the system's ANSI code page cannot express is refused before the current
    // directory or a member is changed, so the previous state survives the exception.
    if (TavoToolbox::HasUnmappableCharacters(rootText.c_str(), systemCodePage))
    {
        std::u16string detail;
        LoadStringResource(m_host.GetProgramModule(), 3, detail);
        std::u16string language;
        TavoToolbox::GetLanguageName(LANGIDFROMLCID(GetUserDefaultLCID()), language);
        ReplaceAll(detail, u"%1", EscapePercent(rootText));
        ReplaceAll(detail, u"%2", EscapePercent(language));
        throw NoIniFile(SourceFile, 3247, rootText.c_str(), detail.c_str());
    }

    // The current directory is set without a closing backslash, except for a bare drive: "D:"
    // would mean the current folder of that drive, not its root, so it becomes "D:\". m_rootFolder
    // always ends in a backslash.
    StripTrailingBackslash(rootText);
    if (rootText.size() == 2 && rootText[1] == u':')
    {
        rootText.push_back(u'\\');
    }
    SetCurrentDirectoryW(rootText.c_str());
    EnsureTrailingBackslash(rootText);
    m_rootFolder = rootText;

    WCHAR fileName[MAX_PATH] = {};
    // Names too long for the buffer are cut to MAX_PATH - 1 characters; without _TRUNCATE the copy
    // would fail instead.
    wcsncpy_s(fileName, MAX_PATH, fileText.c_str(), _TRUNCATE);
    // The full path is needed by the profile functions in ReadSectionFromFile, which look for a
    // bare file name in the Windows folder.
    m_iniPath =
        IsAbsolutePath(fileName) ? std::u16string(fileName) : MakeFullPath(rootText.c_str(), fileName);
    m_iniReader.Load(fileName);
    // The index holds pointers to the reader's sections, so it is stale after every load and must
    // be rebuilt at once. When two names differ only in case, emplace keeps the first section.
    m_sectionIndex.clear();
    for (const TavoToolbox::IniReaderSection& section : m_iniReader.GetSections())
    {
        m_sectionIndex.emplace(FoldAscii(section.name.c_str()), &section);
    }
}

const TavoToolbox::IniReaderSection* CConfigInfo::FindSection(const WCHAR* name) const
{
    const auto found = m_sectionIndex.find(FoldAscii(name));
    return found != m_sectionIndex.end() ? found->second : nullptr;
}

// The steps that call this do so before they delete or create anything, so a missing file leaves
// the earlier info objects in place.
void CConfigInfo::CheckIniFileExists() const
{
    if (!m_iniReader.FileExists())
    {
        throw NoIniFile(SourceFile, 3342, m_iniPath.c_str(), u"File %1 not found.");
    }
}

// Does nothing for an empty list, so a step can call it unconditionally. The number passed in
// tells which step collected the errors.
void CConfigInfo::ThrowIfErrors(IniFileErrors::ErrorList& errors, int line) const
{
    if (!errors.empty())
    {
        throw IniFileErrors(SourceFile, line, errors);
    }
}

void CConfigInfo::PrePopulateInfo()
{
    CheckIniFileExists();
    IniFileErrors::ErrorList errors;
    DeleteAndClear(m_debug);
    m_debug = new DebugInfo(this);
    m_debug->Read(errors);
    ThrowIfErrors(errors, 3315);
    // Set only once the list has proved empty, so a first run with errors does not satisfy
    // Populate.
    m_prePopulated = true;
}

void CConfigInfo::LoadLanguageResource()
{
    CheckIniFileExists();
    IniFileErrors::ErrorList errors;
    DeleteAndClear(m_distribution);
    m_distribution = new DistributionInfo(this);
    m_distribution->Read(errors);
    // Set before the list is checked, unlike in PrePopulateInfo: the step counts as done even when
    // it ends by throwing the collected errors.
    m_languageResourceLoaded = true;
    ThrowIfErrors(errors, 3353);
}

// Populate recognises this step by m_dotNet not being null, so it counts as done as soon as the
// object exists, even if reading it reported errors.
void CConfigInfo::PopulateDotNetInfo()
{
    CheckIniFileExists();
    IniFileErrors::ErrorList errors;
    DeleteAndClear(m_dotNet);
    m_dotNet = new DotNetPreinstall(this);
    m_dotNet->Read(errors);
    ThrowIfErrors(errors, 3378);
}

// One error list runs through the linked distributions, all pages and the phone-home section, so a
// single exception reports the problems of all three.
void CConfigInfo::PopulateDialogInfo()
{
    IniFileErrors::ErrorList errors;
    DeleteAndClear(m_linkedDistributions);
    m_linkedDistributions = new LinkedDistributionInfo(this);
    m_linkedDistributions->Read(errors);

    DeleteAll(m_dialogs);
    // Every slot starts as null and stays so for pages the host does not name.
    m_dialogs.assign(DialogSlotCount, nullptr);
    // Page 0 asks for the first page and also marks the end of the walk. Pages count from 1, so
    // page 1 lives in slot 0.
    for (int page = m_host.NextPage(0); page != 0; page = m_host.NextPage(page))
    {
        DialogInfo* info = m_host.CreatePageConfig(page, *this);
        if (page >= 1 && page <= DialogSlotCount)
        {
            // Stored before it is read, so that the destructor still deletes it if reading throws.
            // A page number without a slot is not read at all.
            m_dialogs[page - 1] = info;
            info->Read(errors);
        }
        else
        {
            delete info;
        }
    }
    DeleteAndClear(m_phoneHome);
    m_phoneHome = new PhoneHomeInfo(this);
    m_phoneHome->Read(errors);
    ThrowIfErrors(errors, 3420);
}

void CConfigInfo::WriteProgress(const WCHAR* text) const
{
    // The time follows the text directly, hence the blank at the end of the callers' texts.
    m_host.Log(16, 0) << text << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
}

// The three earlier steps are tested in a fixed order and the exception names the first one
// missing. m_populated is set at the very end, so it does not change when anything on the way
// throws.
void CConfigInfo::Populate()
{
    WriteProgress(u"***Progress Info*** Start: CConfigInfo::Populate. ");
    const WCHAR* missing = nullptr;
    if (!m_prePopulated)
    {
        missing = u"CConfigInfo::PrePopulateInfo";
    }
    else if (m_dotNet == nullptr)
    {
        missing = u"CConfigInfo::PopulateDotNetInfo";
    }
    else if (!m_languageResourceLoaded)
    {
        missing = u"CConfigInfo::LoadLanguageResource";
    }
    if (missing != nullptr)
    {
        throw PriorOperationRequired(SourceFile, 3444, missing, u"CConfigInfo::Populate",
                                     u"%1 must be called before calling %2");
    }
    CheckIniFileExists();

    IniFileErrors::ErrorList errors;
    DeleteAndClear(m_mergedPart);
    m_mergedPart = new PartInfo(this, u"Merged");
    m_mergedPart->Read(errors);
    std::u16string missingFiles;
    // Missing files end the step at once. They are reported alone, and errors already collected
    // from the merged part are dropped.
    if (!m_mergedPart->VerifyOnDisk(missingFiles))
    {
        throw MissingFileError(SourceFile, 3465, missingFiles.c_str());
    }

    PopulateParts(errors);
    PopulateCfxBaseProviders(errors);
    PopulatePatches(errors);
    // Covers the merged part, the parts, the base providers and the patches together.
    ThrowIfErrors(errors, 3484);

    m_populated = true;
    WriteProgress(u"***Progress Info*** End: CConfigInfo::Populate. ");
}

// Releases modules and the merged part's session but keeps the info objects themselves.
void CConfigInfo::UnloadResourceModules()
{
    if (m_distribution != nullptr)
    {
        // The framework must not keep loading from a module that is about to go.
        if (m_distribution->GetStandardResourceModule() == m_host.GetCurrentResourceModule())
        {
            m_host.SetCurrentResourceModule(nullptr);
        }
        m_distribution->UnloadResourceModules(m_host.GetProgramModule());
    }
    if (m_mergedPart != nullptr)
    {
        m_mergedPart->CloseSession();
    }
}

// True only says that the page number has a slot; the info handed out may still be null. On false
// the caller's pointer is left untouched.
bool CConfigInfo::GetDialogInfo(int page, DialogInfo*& info) const
{
    if (page < 1 || static_cast<size_t>(page - 1) >= m_dialogs.size())
    {
        return false;
    }
    info = m_dialogs[page - 1];
    return true;
}

bool CConfigInfo::IsDialogEnabled(int page) const
{
    DialogInfo* info = nullptr;
    return GetDialogInfo(page, info) && info != nullptr && info->IsShown();
}

// A null name matches no part; when several parts share a section name, the first in m_parts is
// returned.
CConfigInfo::PartInfo* CConfigInfo::FindPartInfo(const WCHAR* sectionName) const
{
    for (PartInfo* part : m_parts)
    {
        if (sectionName != nullptr && part->GetSectionName() == sectionName)
        {
            return part;
        }
    }
    return nullptr;
}

CConfigInfo::CfxBaselinePartInfo* CConfigInfo::GetCfxBaselinePartInfo(size_t index) const
{
    return index < m_cfxBaselineParts.size() ? m_cfxBaselineParts[index] : nullptr;
}

// Takes the ini value or else the default, and with a module treats that text as the number of a
// string resource. The result tells whether the final text is non-empty, not whether the key
// exists: a key with an empty value returns false and does not receive the default.
bool CConfigInfo::ReadString(const WCHAR* section, const WCHAR* key, std::u16string& out,
                             const WCHAR* defaultValue, HMODULE module) const
{
    bool found = false;
    if (const TavoToolbox::IniReaderSection* items = FindSection(section))
    {
        try
        {
            // A missing key is reported by an exception, which is swallowed so that the default
            // below applies.
            out = items->GetValue(key);
            found = true;
        }
        catch (const TavoToolbox::IniException2&)
        {
        }
    }
    if (!found)
    {
        out = defaultValue != nullptr ? defaultValue : u"";
    }
    // The default passes through here as well. A value of "101" is replaced by string 101 of the
    // module; if nothing is loaded, "101" itself stays as the result.
    if (!out.empty() && module != nullptr)
    {
        // The numbered placeholders stay in the template; only section and key are inserted here,
        // with their percent signs doubled so that they cannot pass for placeholders.
        std::u16string debugText = u"Failed load %2 resource %3 from module %1.\r\nWindowsError %4. From [";
        debugText += EscapePercent(section);
        debugText += u"] ";
        debugText += EscapePercent(key);
        std::u16string loaded;
        LoadStringResource(module, LeadingDigits(out.c_str()), loaded, debugText.c_str());
        if (!loaded.empty())
        {
            out = std::move(loaded);
        }
    }
    return !out.empty();
}

// Unlike ReadString, this is true for a key whose value is empty.
bool CConfigInfo::HasKey(const WCHAR* section, const WCHAR* key) const
{
    const TavoToolbox::IniReaderSection* items = FindSection(section);
    if (items == nullptr)
    {
        return false;
    }
    try
    {
        items->GetValue(key);
        return true;
    }
    catch (const TavoToolbox::IniException2&)
    {
        return false;
    }
}

// The default applies only when the key is missing. A value that is empty or does not start with a
// number gives 0 and false, and text behind the digits is ignored, so "12px" gives 12.
bool CConfigInfo::ReadInt(const WCHAR* section, const WCHAR* key, int& out, int defaultValue,
                          HMODULE module) const
{
    // The default travels as text so that it takes the same way through ReadString as a real
    // value.
    WCHAR defaultText[16] = {};
    swprintf_s(defaultText, 16, u"%d", defaultValue);
    std::u16string text;
    ReadString(section, key, text, defaultText, module);
    const WCHAR* at = text.c_str();
    while (iswspace(*at))
    {
        ++at;
    }
    bool negative = false;
    if (*at == u'-' || *at == u'+')
    {
        negative = *at == u'-';
        ++at;
    }
    if (*at < u'0' || *at > u'9')
    {
        out = 0;
        return false;
    }
    long long value = 0;
    for (; *at >= u'0' && *at <= u'9'; ++at)
    {
        value = value * 10 + (*at - u'0');
        // Capped after each digit, so a number of any length stays far from overflowing the 64-bit
        // value. The cap is 2^31, one more than INT_MAX, because the negative side needs it for
        // -2147483648.
        if (value > 0x80000000LL)
        {
            value = 0x80000000LL;
        }
    }
    value = negative ? -value : value;
    // Only the positive side needs the second cap: "99999999999" gives 2147483647 and
    // "-99999999999" gives -2147483648.
    out = static_cast<int>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
    return true;
}

// The two vectors keep the items in the reader's order. They are appended to, not cleared, and are
// filled only when both are given.
size_t CConfigInfo::ReadSection(const WCHAR* section, SectionMap& map, bool raw,
                                std::vector<std::u16string>* keys, std::vector<std::u16string>* values) const
{
    map.clear();
    const TavoToolbox::IniReaderSection* found = FindSection(section);
    if (found == nullptr)
    {
        return 0;
    }
    // Only a section that the reader knows but holds no items for is read again from the file; an
    // unknown one has already returned 0. The direct read takes lines without "=" too, as keys
    // with empty values.
    if (found->items.empty() && raw)
    {
        return ReadSectionFromFile(section, map, keys, values);
    }
    for (const TavoToolbox::IniReaderItem& item : found->items)
    {
        map.emplace(item.name, item.value);
        if (keys != nullptr && values != nullptr)
        {
            keys->push_back(item.name);
            values->push_back(item.value);
        }
    }
    return found->items.size();
}

size_t CConfigInfo::ReadSectionFromFile(const WCHAR* section, SectionMap& map,
                                        std::vector<std::u16string>* keys,
                                        std::vector<std::u16string>* values) const
{
    map.clear();
    if (!TavoToolbox::FileExists(m_iniPath.c_str()))
    {
        throw NoIniFile(SourceFile, 3208, m_iniPath.c_str(), u"File %1 not found.");
    }
    WCHAR refresh[2] = {};
    GetPrivateProfileStringW(nullptr, nullptr, nullptr, refresh, 2, m_iniPath.c_str());
    std::u16string buffer;
    DWORD size = 1024;
    DWORD length = 0;
    for (;;)
    {
        buffer.assign(size, u'\0');
        length = GetPrivateProfileSectionW(section, buffer.data(), size, m_iniPath.c_str());
        // A buffer that is too small is reported as size - 2: with 1024 characters a length of
        // 1022 means cut text, and 1021 or less means that everything fitted. Otherwise the size
        // doubles and the section is read again.
        if (length + 3 <= size)
        {
            break;
        }
        size *= 2;
    }
    // The buffer holds the lines one after another, each closed by a null, and an empty line marks
    // the end.
    for (const WCHAR* line = buffer.c_str(); *line != u'\0'; line += wcslen(line) + 1)
    {
        const std::u16string text(line);
        // Split at the first "=", so "A=b=c" gives key "A" and value "b=c".
        const size_t equals = text.find(u'=');
        std::u16string key = equals == std::u16string::npos ? text : text.substr(0, equals);
        std::u16string value = equals == std::u16string::npos ? std::u16string() : text.substr(equals + 1);
        // These copies must be made before the map takes the strings over by move.
        if (keys != nullptr && values != nullptr)
        {
            keys->push_back(key);
            values->push_back(value);
        }
        map.emplace(std::move(key), std::move(value));
    }
    return map.size();
}

// The key is the prefix, in any case, followed by a language id: with prefix "Title", "title1033"
// is stored under 1033. False means that the key belongs to something else and the map is
// unchanged.
bool CConfigInfo::ReadLanguageKey(const WCHAR* prefix, const WCHAR* key, const WCHAR* value,
                                  LanguageMap<std::u16string>& map)
{
    const size_t length = wcslen(prefix);
    if (_wcsnicmp(key, prefix, length) != 0)
    {
        return false;
    }
    map.emplace(static_cast<LANGID>(LeadingDigits(key + length)), value != nullptr ? value : u"");
    return true;
}

// A missing file is added to the errors but still goes through the copy step and into the result,
// so one pass reports all missing files. list and result must be different strings, as result is
// cleared before list is split.
void CConfigInfo::ResolveFileList(const std::u16string& list, std::u16string& result,
                                  IniFileErrors::ErrorList& errors, const WCHAR* section,
                                  const WCHAR* key) const
{
    result.clear();
    std::vector<std::u16string> names;
    SplitText(list, u';', names);
    for (const std::u16string& name : names)
    {
        std::u16string path = name;
        if (!IsAbsolutePath(name.c_str()))
        {
            CPath full(m_rootFolder);
            full.Append(name.c_str());
            path = full.GetString();
        }
        if (!FileExists(path.c_str()))
        {
            IniFileErrors::Add(errors, IniFileErrors::FileNotFound, section, key, path.c_str());
        }
        std::u16string copy;
        // The result takes the path the host hands back, while the error above names the original
        // one.
        m_host.CopyIfOnRemovableMedia(path, copy);
        if (!result.empty())
        {
            result += u";";
        }
        result += copy;
    }
}

// Ranks each key: 4 for the wanted id, 3 for its neutral form, 2 for another variant of the same
// language, 1 for the fallback. With no ranked key, English (9) is taken, then the first key; null
// comes back only for an empty list. The pointer points into keys and lasts only as long as that
// vector is unchanged.
const LANGID* FindLanguageKeyRanked(LANGID wanted, const std::vector<LANGID>& keys, LANGID fallback)
{
    const UINT wantedCodePage = TavoToolbox::GetAnsiCodePageOrSystemDefault(wanted);
    const LANGID* best = nullptr;
    int bestRank = 0;
    for (const LANGID& key : keys)
    {
        int rank = 0;
        if (key == wanted)
        {
            rank = 4;
        }
        else if ((key & 0x3FF) == (wanted & 0x3FF) &&
                 TavoToolbox::GetAnsiCodePageForLanguage(key) == wantedCodePage)
        {
            // The low ten bits name the language and the upper bits the variant. The code page
            // test keeps 1028 and 2052 apart, both Chinese but with code pages 950 and 936.
            rank = (key >> 10) == 0 ? 3 : 2;
        }
        else if (key == fallback)
        {
            rank = 1;
        }
        // Strictly greater, so the first of several equally ranked keys wins.
        if (rank > bestRank)
        {
            best = &key;
            bestRank = rank;
            if (rank == 4)
            {
                break;
            }
        }
    }
    if (best != nullptr)
    {
        return best;
    }
    for (const LANGID& key : keys)
    {
        if (key == 9)
        {
            return &key;
        }
    }
    return keys.empty() ? nullptr : &keys.front();
}

// Tries the exact id, then any entry of the same language, without the code page test or the
// fallbacks of FindLanguageKeyRanked. When nothing matches, out is left as it was.
bool CConfigInfo::LookupLanguageString(const LanguageMap<std::u16string>& map, LANGID wanted,
                                       std::u16string& out)
{
    const auto exact = map.find(wanted);
    if (exact != map.end())
    {
        out = exact->second;
        return true;
    }
    bool found = false;
    for (const auto& entry : map)
    {
        if ((entry.first & 0x3FF) == (wanted & 0x3FF))
        {
            out = entry.second;
            found = true;
            // A neutral entry ends the search. Without one, each match overwrites the one before,
            // so the variant visited last is returned.
            if ((entry.first >> 10) == 0)
            {
                break;
            }
        }
    }
    return found;
}
