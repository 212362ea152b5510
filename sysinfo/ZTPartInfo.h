#pragma once
// Installed parts: the Windows Installer products the maker's installers registered under Parts\,
// and the process-wide list of them.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

class ZTDependencyTargetInfo;
class ZTProductInfo;

class ZTPartInfo
{
public:
    // Reads subkey `productCode` of the open Parts key.
    ZTPartInfo(HKEY partsKey, const WCHAR* productCode);
    ZTPartInfo(const WCHAR* productCode, const WCHAR* packageCode, const WCHAR* language,
               const WCHAR* productName, const WCHAR* version, const WCHAR* upgradeCode);
    ZTPartInfo(const ZTPartInfo&) = delete;
    ZTPartInfo& operator=(const ZTPartInfo&) = delete;
    ~ZTPartInfo();

    const WCHAR* GetProductCode() const { return m_productCode.get(); }
    const WCHAR* GetPackageCode() const { return m_packageCode.get(); }
    const WCHAR* GetProductLanguage() const { return m_productLanguage.get(); }
    const WCHAR* GetProductName() const { return m_productName.get(); }
    const WCHAR* GetProductVersion() const { return m_productVersion.get(); }
    const WCHAR* GetUpgradeCode() const { return m_upgradeCode.get(); }
    // The cached package's file name from Windows Installer; null when it cannot be read (asked
    // again next time).
    const WCHAR* GetPackageName();

    bool Equals(ZTPartInfo& other);
    // True for an empty name; else whether the cached package declares that feature subset.
    bool HasFeatureSubset(const WCHAR* name);

    size_t GetDependentCount();
    ZTPartInfo* GetDependent(size_t i);
    ZTDependencyTargetInfo* GetDependentTarget(size_t i);

    // The registered product that lists this part, or null.
    ZTProductInfo* GetRegisteredProduct();
    // The visible registered products reached from this part through its dependents.
    size_t GetDependentProducts(std::vector<ZTProductInfo*>& out);

private:
    using Dependents = std::vector<std::pair<ZTPartInfo*, ZTDependencyTargetInfo*>>;

    void ReadFeatureSubsets();
    Dependents& BuildDependents();
    size_t VisitDependentProducts(std::vector<ZTPartInfo*>& visited, std::vector<ZTProductInfo*>& out);

    ZTSystemInfoUtil::OwnedText m_productCode;
    ZTSystemInfoUtil::OwnedText m_packageCode;
    ZTSystemInfoUtil::OwnedText m_productLanguage;
    ZTSystemInfoUtil::OwnedText m_productName;
    ZTSystemInfoUtil::OwnedText m_productVersion;
    ZTSystemInfoUtil::OwnedText m_upgradeCode;
    ZTSystemInfoUtil::OwnedText m_packageName;
    std::unique_ptr<std::vector<std::u16string>> m_featureSubsets;
    std::unique_ptr<Dependents> m_dependents;
    bool m_registeredProductKnown = false;
    ZTProductInfo* m_registeredProduct = nullptr;
};

class ZTPartList
{
public:
    static ZTPartList& Instance();
    // Drops the list; the next Instance() reads the registry again.
    static void Release();

    size_t GetSize() const { return m_parts.size(); }
    ZTPartInfo* GetPart(size_t i) const;
    ZTPartInfo* FindPart(const WCHAR* productCode) const;
    ZTPartInfo* AddPart(const WCHAR* productCode, const WCHAR* packageCode, const WCHAR* language,
                        const WCHAR* productName, const WCHAR* version, const WCHAR* upgradeCode);
    // A part made from Windows Installer's data of an installed product; null when it cannot be read.
    ZTPartInfo* AddInstalledProduct(const WCHAR* productCode, const WCHAR* upgradeCode);

private:
    void Build();

    std::vector<std::unique_ptr<ZTPartInfo>> m_parts;
};
