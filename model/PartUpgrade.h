#pragma once
// The upgrade analysis of a part: its upgrade rows, the installed products related to it, the
// products it removes, the patches on its own product, and the modes that decide whether the part
// may be installed.
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/CPart.h"

class CPart::UpgradeTable
{
public:
    class NotUpgradeRelated : public std::exception
    {
    public:
        const char* what() const noexcept override
        {
            return "Upgrade Table Row not related to upgrade process (Detect only).";
        }
    };

    struct Row
    {
        uint64_t VersionMin = 0;
        uint64_t VersionMax = ~uint64_t(0);
        bool MinInclusive = false;
        bool MaxInclusive = false;
        std::set<LANGID> Languages;
        bool LanguagesExclusive = false;
        bool IsOwnUpgradeCode = false;
        std::u16string UpgradeCode;

        bool IsVersionInRange(const WCHAR* version) const;
        bool IsLanguageMatch(LANGID language) const;
    };

    explicit UpgradeTable(const CPart& part) : m_part(&part) {}
    // The part's ZTUpgradeProduct rows through the distribution's prepared view.
    void Read(MsiSmartPtr<MsiDatabase> database);
    void AddRow(Row row) { m_rows.push_back(std::move(row)); }
    const std::vector<Row>& GetRows() const { return m_rows; }
    bool IsReplaced(const std::u16string& productCode, const std::u16string& version, LANGID language) const;

private:
    const CPart* m_part;
    std::vector<Row> m_rows;
};

class CPart::RelatedPart
{
public:
    virtual ~RelatedPart() = default;

    std::u16string ProductName;
    std::u16string ProductCode;
    std::u16string PackageCode;
    std::u16string UpgradeCode;
    std::u16string Version;
    std::u16string Language;
    bool IsReplaced = false;

    LANGID GetLanguageId() const;
    // One of the distribution's own parts (asked once).
    bool IsDistributionPart(PartHost& distribution);
    bool HasFeatureSubset(const WCHAR* name);
    bool HasRegisteredParts();
    bool IsRegisteredPart(const WCHAR* productCode);

private:
    void ReadRegisteredPartCodes();

    int m_isDistributionPart = -1;
    std::unique_ptr<std::set<std::u16string>> m_featureSubsets;
    std::unique_ptr<std::set<std::u16string>> m_registeredPartCodes;
};

class CPart::RelatedPartList
{
public:
    RelatedPartList(const CPart& part, const UpgradeTable& table);
    virtual ~RelatedPartList() = default;
    size_t size() const { return m_parts.size(); }
    RelatedPart& operator[](size_t i) const { return *m_parts[i]; }
    // The first related part for which the test holds, else null.
    RelatedPart* FindFirst(const CPart& part, bool (CPart::*test)(const RelatedPart&) const) const;

private:
    std::vector<std::unique_ptr<RelatedPart>> m_parts;
};

class CPart::RemovingPart
{
public:
    virtual ~RemovingPart() = default;
    std::u16string PackageCode;
};

class CPart::RemovingPartList
{
public:
    RemovingPartList(const CPart& part, const UpgradeTable& table);
    virtual ~RemovingPartList() = default;
    size_t size() const { return m_parts.size(); }
    const RemovingPart& operator[](size_t i) const { return *m_parts[i]; }
    // E_FAIL for a null code.
    bool Contains(const WCHAR* packageCode) const;

private:
    std::vector<std::unique_ptr<RemovingPart>> m_parts;
};

class CPart::InstalledPatchList
{
public:
    struct Entry
    {
        std::u16string PatchCode;
        std::u16string LocalPackage;
    };
    explicit InstalledPatchList(const CPart& part);
    virtual ~InstalledPatchList() = default;
    size_t size() const { return m_entries.size(); }
    const Entry& operator[](size_t i) const { return m_entries[i]; }

private:
    std::vector<Entry> m_entries;
};

class CPart::UpgradeInfo
{
public:
    UpgradeInfo(CPart& part, const RelatedPartList& related, const InstalledPatchList& patches);

    size_t GetReplacedPartCount() const { return m_replacedParts.size(); }
    RelatedPart& GetReplacedPart(size_t index) const { return *m_replacedParts.at(index); }
    bool IsInstallAllowed() const;
    bool ReplacesOlderVersion() const;
    int GetLanguageMode() const { return m_languageMode; }
    int GetVersionMode() const { return m_versionMode; }
    int GetUpgradeMode() const { return m_upgradeMode; }
    int HasInstalledPatches() const { return m_hasInstalledPatches; }

private:
    static void Raise(int& mode, int value)
    {
        if (value > mode)
        {
            mode = value;
        }
    }

    std::vector<RelatedPart*> m_replacedParts;
    int m_languageMode = 0;
    int m_versionMode = 0;
    int m_upgradeMode = 0;
    int m_hasInstalledPatches = 0;
};

// A product's version as Windows Installer knows it: "VersionString", else the packed "Version"
// number as major.minor.build.0 when the string is empty or unknown (1608); empty when neither is
// set and on any other failure.
std::u16string ReadInstalledVersion(const WCHAR* productCode);
