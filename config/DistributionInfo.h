#pragma once
// The distribution-wide settings and the run's two language resource modules: which language the
// installer runs in, the distribution's own localized texts (the custom module), the installer's
// localized user interface (the standard module), identity, media prompts and labels, install
// level, reboot policy, operating-system limits and the properties merged into every part.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/InfoBase.h"
#include "toolbox/StrictPath.h"

class CConfigInfo::DistributionInfo : public CConfigInfo::InfoBase
{
public:
    enum RebootMode : int
    {
        RebootNormal = 0,
        RebootSuppress = 1,
        RebootForce = 2,
    };

    explicit DistributionInfo(CConfigInfo* owner);
    void Read(IniFileErrors::ErrorList& errors) override;

    // Loads one resource module as a data file (nothing of it runs); a cabinet is first extracted
    // into a fresh temporary folder and the library of the source's name with ".dll" is taken.
    // WindowsError when the library cannot be loaded, OperationAborted when the cabinet cannot be
    // extracted.
    void LoadResourceModule(const std::u16string& path, HMODULE& module, bool cabinet,
                            const std::u16string& sourceName);
    // Frees the custom module, then the standard one unless it is the program.
    void UnloadResourceModules(HMODULE programModule);

    const std::u16string& GetTitle() const { return m_title; }
    const std::u16string& GetGuid() const { return m_guid; }
    const std::u16string& GetPackageGuid() const { return m_packageGuid; }
    uint64_t GetVersion() const { return m_version; }
    LANGID GetLanguage(size_t index) const { return index < m_languages.size() ? m_languages[index] : 0; }
    size_t GetLanguageCount() const { return m_languages.size(); }
    LANGID GetSelectedLanguage() const { return m_selectedLanguage; }
    bool IsLanguageForced() const { return m_languageForced; }
    HMODULE GetCustomResourceModule() const { return m_customResourceModule; }
    HMODULE GetStandardResourceModule() const { return m_standardResourceModule; }
    int GetRebootMode() const { return m_rebootMode; }
    int GetDefaultInstallLevel() const { return m_defaultInstallLevel; }
    bool IsBeta() const { return m_isBeta; }
    bool IsOEM() const { return m_isOEM; }
    bool Has64bitPart() const { return m_has64bitPart; }
    bool IsWindowsStarterAllowed() const { return m_allowWindowsStarter; }
    const std::u16string& GetUpgradePostProcessor() const { return m_upgradePostProcessor; }
    const std::u16string& GetStandardLanguageTransforms() const { return m_standardLanguageTransforms; }
    const std::map<std::u16string, std::u16string>& GetMergedProperties() const { return m_mergedProperties; }
    const TavoToolbox::StrictPath& GetCommonProductsDir() const { return m_commonProductsDir; }
    const TavoToolbox::StrictPath& GetMsiEngine45RootPath() const { return m_msiEngine45RootPath; }
    const std::u16string& GetIdPath() const { return m_idPath; }

    // The identity file made full as seen from the configuration's folder.
    std::u16string GetIdFilePath() const;
    // The identity file made full from the folder (the configuration's when null), cut after its
    // last backslash unless that is the first character.
    std::u16string GetVolumeRootPath(const WCHAR* folder) const;
    std::u16string FormatDiskPrompt(int disk) const;
    bool GetVolumeLabel(int volume, std::u16string& label) const;
    void GetOSVersionRange(bool nt, std::u16string& minimum, std::u16string& maximum) const;
    void GetOSErrorMessage(std::u16string& message) const;

private:
    void ReadLocalization(IniFileErrors::ErrorList& errors, LanguageMap<std::u16string>& standard,
                          LanguageMap<std::u16string>& transforms, LanguageMap<std::u16string>& custom,
                          LANGID& wanted);
    void SelectLanguage(LANGID wanted);
    // The module's path as configured, made full under the root folder and copied from removable
    // media; loaded, with the Windows error turned into InvalidResourceModule.
    HMODULE LoadLocalizedModule(const std::u16string& configured, const WCHAR* what, int line);
    void ReadLabels(const WCHAR* section, std::map<int, std::u16string>& labels, std::u16string* prompt,
                    std::u16string* defaultLabel, IniFileErrors::ErrorList& errors);
    std::u16string LoadCurrentString(UINT id) const;

    std::u16string m_title;
    std::u16string m_guid;
    std::u16string m_packageGuid;
    uint64_t m_version = 0;
    std::u16string m_idPath = u"ztdist.id";
    std::u16string m_diskPrompt;
    std::u16string m_defaultDiskLabel;
    std::map<int, std::u16string> m_diskLabels;
    std::map<int, std::u16string> m_volumeLabels;
    int m_defaultInstallLevel = 10;
    int m_rebootMode = RebootNormal;
    bool m_isBeta = false;
    bool m_isOEM = false;
    bool m_has64bitPart = false;
    bool m_languageForced = false;
    LANGID m_selectedLanguage = 0;
    int m_selectedRank = 0;
    std::vector<LANGID> m_languages;
    HMODULE m_customResourceModule = nullptr;
    HMODULE m_standardResourceModule = nullptr;
    std::u16string m_standardLanguageTransforms;
    std::u16string m_upgradePostProcessor;
    std::u16string m_version9xMin;
    std::u16string m_version9xMax;
    std::u16string m_versionNtMin;
    std::u16string m_versionNtMax;
    bool m_allowWindowsStarter = false;
    TavoToolbox::StrictPath m_commonProductsDir;
    std::map<std::u16string, std::u16string> m_mergedProperties;
    TavoToolbox::StrictPath m_msiEngine45RootPath;
};
