#pragma once
// Registered products: what a user knows as one installed product, from Products\ and from the
// built-in table of older products that never registered themselves.
#include <memory>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

class ZTPartInfo;

class ZTProductInfo
{
public:
    // Reads subkey `key` of the open Products key.
    ZTProductInfo(HKEY productsKey, const WCHAR* key);
    // A record of the built-in table.
    ZTProductInfo(const WCHAR* productCode, const WCHAR* upgradeCode, const WCHAR* version, const WCHAR* name,
                  int visible, const WCHAR* companyEnum, const WCHAR* productOrderCategory,
                  const WCHAR* language, int legacyKind);
    ZTProductInfo(const ZTProductInfo&) = delete;
    ZTProductInfo& operator=(const ZTProductInfo&) = delete;
    ~ZTProductInfo();

    void AddPartCode(const WCHAR* code);

    int GetLegacyKind() const { return m_legacyKind; }
    const WCHAR* GetKey() const { return m_key.get(); }
    const WCHAR* GetUpgradeCode() const { return m_upgradeCode.get(); }
    const WCHAR* GetVersion() const { return m_version.get(); }
    const WCHAR* GetName() const { return m_name.get(); }
    int GetVisible() const { return m_visible; }
    const WCHAR* GetLanguage() const { return m_language.get(); }
    const WCHAR* GetZTUpdateProductCode() const { return m_updateProductCode.get(); }
    const WCHAR* GetZTUpdateProductVersion() const { return m_updateProductVersion.get(); }
    const WCHAR* GetCompanyEnum() const { return m_companyEnum.get(); }
    const WCHAR* GetProductOrderCategory() const { return m_productOrderCategory.get(); }
    const WCHAR* GetZTSxS() const { return m_sxs.get(); }
    const WCHAR* GetZTSxS_UpgradeMinUPV() const { return m_sxsUpgradeMinUpv.get(); }

    size_t GetPartCount() const { return m_partCodes.size(); }
    const WCHAR* GetPart(size_t i) const;
    // The installed-part record of part code i (null when not registered), resolved once.
    ZTPartInfo* GetPartInfo(size_t i);
    // The first part's record; null for a product without parts.
    ZTPartInfo* GetFirstPartInfo();

private:
    int m_legacyKind = 0;
    ZTSystemInfoUtil::OwnedText m_key;
    ZTSystemInfoUtil::OwnedText m_upgradeCode;
    ZTSystemInfoUtil::OwnedText m_version;
    ZTSystemInfoUtil::OwnedText m_name;
    int m_visible = 1;
    ZTSystemInfoUtil::OwnedText m_language;
    ZTSystemInfoUtil::OwnedText m_updateProductCode;
    ZTSystemInfoUtil::OwnedText m_updateProductVersion;
    ZTSystemInfoUtil::OwnedText m_companyEnum;
    ZTSystemInfoUtil::OwnedText m_productOrderCategory;
    ZTSystemInfoUtil::OwnedText m_sxs;
    ZTSystemInfoUtil::OwnedText m_sxsUpgradeMinUpv;
    std::vector<ZTSystemInfoUtil::OwnedText> m_partCodes;
    std::unique_ptr<std::vector<ZTPartInfo*>> m_partInfos;
};

class ZTProductList
{
public:
    static ZTProductList& Instance();
    static void Release();

    size_t GetSize() const { return m_products.size(); }
    ZTProductInfo* GetProduct(size_t i) const;
    ZTProductInfo* FindProductOfPart(const WCHAR* partCode) const;

private:
    void Build();

    std::vector<std::unique_ptr<ZTProductInfo>> m_products;
};
