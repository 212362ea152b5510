#pragma once
// A configured part: one Windows Installer package of the distribution (or "Merged", the package
// that stands for the whole distribution), with its language databases, transforms and product
// codes; it opens its package once as a session and a database with the language transform applied.
#include <map>
#include <string>

#include "config/InfoBase.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiSession.h"

class CConfigInfo::PartInfo : public CConfigInfo::InfoBase
{
public:
    PartInfo(CConfigInfo* owner, const WCHAR* sectionName) : InfoBase(owner), m_sectionName(sectionName) {}
    void Read(IniFileErrors::ErrorList& errors) override;
    virtual bool IsCfxBaselinePart() const { return false; }

    const std::u16string& GetSectionName() const { return m_sectionName; }
    int GetVolume() const { return m_volume; }
    const std::u16string& GetPath() const { return m_path; }
    const std::map<std::u16string, std::u16string>& GetProperties() const { return m_properties; }
    const std::u16string& GetProductId() const { return m_productId; }
    const std::u16string& GetLocalPackagePath() const { return m_localPackagePath; }

    // The language database of the selected language (exact), else the path.
    const std::u16string& GetDatabasePath() const;
    // The language product code of the selected language (exact), else the product code.
    const std::u16string& GetProductCode() const;
    // The exact transform, else the neutral or highest regional one of the primary language.
    bool GetLanguageTransform(LANGID language, std::u16string& transform) const;
    // The local copy when one exists, else the database path under the distribution's root.
    std::u16string GetFullDatabasePath() const;
    // Volume 1 only: the database, transforms and language databases under the configuration's
    // folder; each missing one is appended to the list ("\n" between). False when any is missing.
    bool VerifyOnDisk(std::u16string& missing) const;

    // The package as a session with the language transform, opened once; its Property rows go to
    // the distribution. Kept only when every step succeeded, so a failed request opens again.
    MsiSmartPtr<MsiSession> GetSession();
    MsiSmartPtr<MsiDatabase> GetDatabase();
    void CloseSession() { m_session = MsiSmartPtr<MsiSession>(); }
    void ApplyLanguageTransform(const MsiSmartPtr<MsiDatabase>& database) const;
    void MakeLocalCopy();
    // Rewrites a local copy's summary information so Windows Installer treats it as 64-bit; true
    // when it was saved. Failures are logged.
    bool ConvertTo64bitMSI();

protected:
    // Records "Missing Section" itself; the section's items for the derived readers.
    void ReadPartSection(IniFileErrors::ErrorList& errors, SectionMap& items);
    LANGID SelectedLanguage() const;
    std::u16string UnderConfigFolder(const std::u16string& path) const;
    // Extracts a cabinet package into a fresh folder; its "merged.bin" becomes the local path.
    bool ExtractPackageCabinet(const std::u16string& cabinet);

    std::u16string m_sectionName;
    int m_volume = 1;
    std::map<std::u16string, std::u16string> m_properties;
    LanguageMap<std::u16string> m_languageTransforms;
    LanguageMap<std::u16string> m_languageDatabases;
    LanguageMap<std::u16string> m_languageProductCodes;
    MsiSmartPtr<MsiSession> m_session;
    MsiSmartPtr<MsiDatabase> m_database;
    std::u16string m_path;
    std::u16string m_localPackagePath;
    std::u16string m_productCode;
    std::u16string m_productId;
};

// A part whose installed version decides whether its driver properties are used.
class CConfigInfo::CfxBaselinePartInfo : public CConfigInfo::PartInfo
{
public:
    using PartInfo::PartInfo;
    void Read(IniFileErrors::ErrorList& errors) override;
    bool IsCfxBaselinePart() const override { return true; }
    // The highest installed related version is greater than the product version.
    bool IsInstalledVersionNewer() const;

    const std::u16string& GetUpgradeCode() const { return m_upgradeCode; }
    uint64_t GetInstalledVersion() const { return m_installedVersion; }
    uint64_t GetProductVersion() const { return m_productVersion; }
    const std::u16string& GetDriverProperty() const { return m_driverProperty; }
    const std::u16string& GetVersions() const { return m_versions; }
    uint64_t GetVersionMin() const { return m_versionMin; }
    uint64_t GetVersionMax() const { return m_versionMax; }
    const std::u16string& GetSecondaryDriverProperty() const { return m_secondaryDriverProperty; }
    uint64_t GetSecondaryVersionMin() const { return m_secondaryVersionMin; }
    uint64_t GetSecondaryVersionMax() const { return m_secondaryVersionMax; }

private:
    std::u16string m_versions;
    std::u16string m_driverProperty;
    uint64_t m_versionMin = 0;
    uint64_t m_versionMax = 0;
    std::u16string m_secondaryDriverProperty;
    uint64_t m_secondaryVersionMin = 0;
    uint64_t m_secondaryVersionMax = 0;
    std::u16string m_upgradeCode;
    uint64_t m_installedVersion = 0;
    uint64_t m_productVersion = 0;
};

// The platform part of a summary template made 64-bit: unchanged when a platform is already
// 64-bit, else each whole "Intel" becomes "x64", else "x64" goes in front.
std::u16string Make64bitTemplate(const std::u16string& templateText);
