#pragma once
// The whole configuration of the distribution being run: its configuration file read once into
// memory and one reader object per configured section. It is filled in five steps of fixed order:
// the application's start-up runs the first four on the UI thread, the load thread the last. Each
// step reads its sections completely and reports every problem at once (IniFileErrors).
#include <map>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "config/IniFileErrors.h"
#include "toolbox/CPath.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/ini/IniReader.h"

class CConfigHost;

// A section read whole: keys ordered by UTF-16 code unit (case-sensitive), the first one read
// of two equal keys stays.
using SectionMap = std::map<std::u16string, std::u16string>;
template <class T>
using LanguageMap = std::map<LANGID, T>;

class CConfigInfo
{
public:
    class InfoBase;
    class DialogInfo;
    class IDialogConfigFactory;
    class DialogInfoFactory;
    class WelcomeDialogInfo;
    class WelcomeDialogInfoFactory;
    class LicenseTypeInfo;
    class LicenseInfo;
    class LicenseDialogInfo;
    class LicenseDialogInfoFactory;
    class WinFastStartupDialogInfo;
    class WinFastStartupDialogInfoFactory;
    class UserInfoDialogInfo;
    class UserInfoDialogInfoFactory;
    class SingleDirectoryDialogInfo;
    class SingleDirectoryDialogInfoFactory;
    class InstallTypeDialogInfo;
    class InstallTypeDialogInfoFactory;
    class EndDialogInfo;
    class EndDialogInfoFactory;
    class DebugInfo;
    class DotNetPreinstall;
    class PhoneHomeInfo;
    class DistributionInfo;
    class PartInfo;
    class CfxBaselinePartInfo;
    class PatchInfo;
    class LinkedDistributionInfo;

    static constexpr int DialogSlotCount = 18;

    explicit CConfigInfo(CConfigHost& host);
    virtual ~CConfigInfo();
    CConfigInfo(const CConfigInfo&) = delete;
    CConfigInfo& operator=(const CConfigInfo&) = delete;

    // Chooses the root folder and the configuration file (null: beside the program), makes the
    // root the current folder and loads the file. Raises NoIniFile for a root the system code page
    // cannot hold; a missing file is reported by the steps.
    void SetIniFile(const WCHAR* root, const WCHAR* iniFile);
    void PrePopulateInfo();       // step 1: [Debug]
    void LoadLanguageResource();  // step 2: the distribution section, languages, resource modules
    void PopulateDotNetInfo();    // step 3: [DotNetPreinstall]
    void PopulateDialogInfo();    // step 4: linked distributions, page configurations, [PhoneHome]
    void Populate();              // step 5: merged part, parts, baseline providers, patches
    void UnloadResourceModules();

    // Accessors; none of them throws.
    bool GetDialogInfo(int page, DialogInfo*& info) const;
    bool IsDialogEnabled(int page) const;
    PartInfo* GetPartInfo(size_t index) const { return index < m_parts.size() ? m_parts[index] : nullptr; }
    size_t GetPartCount() const { return m_parts.size(); }
    PatchInfo* GetPatchInfo(size_t index) const
    {
        return index < m_patches.size() ? m_patches[index] : nullptr;
    }
    size_t GetPatchCount() const { return m_patches.size(); }
    PartInfo* FindPartInfo(const WCHAR* sectionName) const;
    size_t GetCfxBaselinePartCount() const { return m_cfxBaselineParts.size(); }
    CfxBaselinePartInfo* GetCfxBaselinePartInfo(size_t index) const;
    PartInfo* GetMergedPart() const { return m_mergedPart; }
    DistributionInfo* GetDistributionInfo() const { return m_distribution; }
    LinkedDistributionInfo* GetLinkedDistributionInfo() const { return m_linkedDistributions; }
    DotNetPreinstall* GetDotNetPreinstall() const { return m_dotNet; }
    DebugInfo* GetDebugInfo() const { return m_debug; }
    PhoneHomeInfo* GetPhoneHomeInfo() const { return m_phoneHome; }
    const std::u16string& GetCfxCoreUpgradeCodes() const { return m_cfxCoreUpgradeCodes; }

    // The root folder, always ending with a backslash once set.
    const CPath& GetRootFolder() const { return m_rootFolder; }
    const std::u16string& GetIniFilePath() const { return m_iniPath; }
    CConfigHost& GetHost() const { return m_host; }

    // Value readers over the file in memory; section and key names ignore case. ReadString takes
    // the default when the section or key is missing; with a module a non-empty value is a string
    // number of it (ResourceNotFound when the module lacks it). False when the result is empty.
    bool ReadString(const WCHAR* section, const WCHAR* key, std::u16string& out,
                    const WCHAR* defaultValue = nullptr, HMODULE module = nullptr) const;
    bool HasSection(const WCHAR* section) const { return FindSection(section) != nullptr; }
    // The key is present in the section (its value may be empty).
    bool HasKey(const WCHAR* section, const WCHAR* key) const;
    // The leading decimal number (blanks and a sign allowed) of the ReadString result with the
    // default written in decimal; false (out 0) when no digit was taken.
    bool ReadInt(const WCHAR* section, const WCHAR* key, int& out, int defaultValue = 0,
                 HMODULE module = nullptr) const;
    // The section's items into the map (and, when both lists are given, keys and values in file
    // order); the item count, 0 for a missing section. With `raw`, a section present without
    // items is read from the file itself.
    size_t ReadSection(const WCHAR* section, SectionMap& map, bool raw = false,
                       std::vector<std::u16string>* keys = nullptr,
                       std::vector<std::u16string>* values = nullptr) const;
    // The section straight from the file through the profile functions: "key=value" lines split
    // at the first "=", a line without one is a key with an empty value. NoIniFile when the file
    // does not exist.
    size_t ReadSectionFromFile(const WCHAR* section, SectionMap& map,
                               std::vector<std::u16string>* keys = nullptr,
                               std::vector<std::u16string>* values = nullptr) const;
    // A key "<prefix><LANGID>" puts the value into the map (an existing entry stays); answers
    // whether the prefix matched.
    static bool ReadLanguageKey(const WCHAR* prefix, const WCHAR* key, const WCHAR* value,
                                LanguageMap<std::u16string>& map);
    // Splits a ";" list of files, makes each full under the root folder, records 4 for a missing
    // one, takes a temporary copy of one on removable media and joins the paths with ";".
    void ResolveFileList(const std::u16string& list, std::u16string& result, IniFileErrors::ErrorList& errors,
                         const WCHAR* section, const WCHAR* key) const;

    // The map's entry that ranks best for the wanted language (exact; same primary language
    // neutral, then regional, both of the same code page; the fallback), else the English neutral
    // entry, else the first. ObjectNotFound for an empty map.
    template <class T>
    static const T& FindLanguageEntry(LANGID wanted, const LanguageMap<T>& map, LANGID fallback);
    // Exact entry; else the neutral entry of the primary language, else its regional entry with the
    // highest id. False (out unchanged) when nothing matches.
    static bool LookupLanguageString(const LanguageMap<std::u16string>& map, LANGID wanted,
                                     std::u16string& out);

private:
    void CheckIniFileExists() const;
    // The section of that name (ASCII letters without regard to case, the first of a name), null
    // when there is none; through an index made when the file is loaded, so the readers of a
    // thousand part sections do not walk every section for each.
    const TavoToolbox::IniReaderSection* FindSection(const WCHAR* name) const;
    void ThrowIfErrors(IniFileErrors::ErrorList& errors, int line) const;
    size_t PopulateParts(IniFileErrors::ErrorList& errors);
    size_t PopulateCfxBaseProviders(IniFileErrors::ErrorList& errors);
    size_t PopulatePatches(IniFileErrors::ErrorList& errors);
    void WriteProgress(const WCHAR* text) const;

    CConfigHost& m_host;
    CPath m_rootFolder;
    std::u16string m_iniPath;
    TavoToolbox::IniReader m_iniReader;
    std::unordered_map<std::u16string, const TavoToolbox::IniReaderSection*> m_sectionIndex;
    bool m_languageResourceLoaded = false;
    bool m_prePopulated = false;
    bool m_populated = false;
    PartInfo* m_mergedPart = nullptr;
    std::vector<DialogInfo*> m_dialogs;
    std::vector<PartInfo*> m_parts;
    std::vector<CfxBaselinePartInfo*> m_cfxBaselineParts;
    std::u16string m_cfxCoreUpgradeCodes;
    std::vector<PatchInfo*> m_patches;
    DistributionInfo* m_distribution = nullptr;
    LinkedDistributionInfo* m_linkedDistributions = nullptr;
    DotNetPreinstall* m_dotNet = nullptr;
    DebugInfo* m_debug = nullptr;
    PhoneHomeInfo* m_phoneHome = nullptr;
};

// The ranking shared by every per-language lookup; the keys are in ascending order.
const LANGID* FindLanguageKeyRanked(LANGID wanted, const std::vector<LANGID>& keys, LANGID fallback);

template <class T>
const T& CConfigInfo::FindLanguageEntry(LANGID wanted, const LanguageMap<T>& map, LANGID fallback)
{
    if (map.empty())
    {
        WCHAR number[16] = {};
        swprintf_s(number, 16, u"%u", static_cast<unsigned>(wanted));
        throw ObjectNotFound(
            "ConfigInfo", 0, typeid(T), u"LangId", number,
            u"No items added to LANGID<-><template param> map class while looking for %2=%3");
    }
    std::vector<LANGID> keys;
    keys.reserve(map.size());
    for (const auto& entry : map)
    {
        keys.push_back(entry.first);
    }
    return map.at(*FindLanguageKeyRanked(wanted, keys, fallback));
}
