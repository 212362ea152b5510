/*
 * Collects the machine's products into one process-wide list, first from the registry and then
 * from table rows that Windows Installer reports as present. The list is built by the first
 * Instance() call and kept in g_products until Release(). A registry product reads its texts and
 * part codes while it is constructed; a table product gets its codes afterwards through
 * AddPartCode. GetPartInfo later turns the codes into part records and keeps the result, so the
 * codes have to be complete before its first call.
 */
#include "sysinfo/ZTProductInfo.h"

#include <stdexcept>

#include "msi/MsiBinding.h"
#include "sysinfo/LegacyTables.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTSystemInfo.h"

using namespace ZTSystemInfoUtil;

namespace
{

std::unique_ptr<ZTProductList> g_products;

// Advertised, installed and the states between count; absent, unknown and invalid do not.
bool IsPresentState(INSTALLSTATE state)
{
    // INSTALLSTATE_ABSENT is 2, so 0, 1, 3, 4 and 5 pass, while INSTALLSTATE_UNKNOWN (-1) fails
    // the lower bound.
    return state >= 0 && state <= 5 && state != INSTALLSTATE_ABSENT;
}

}  // namespace

ZTProductInfo::ZTProductInfo(HKEY productsKey, const WCHAR* key)
{
    DuplicateText(m_key, key);
    RegKey record;
    if (record.Open(productsKey, key) != ERROR_SUCCESS)
    {
        return;
    }
    // One table serves both the reading pass and the FillEmpty pass below, so a field added here
    // takes part in both.
    const std::pair<const char16_t*, OwnedText*> texts[] = {
        {u"Name", &m_name},
        {u"Version", &m_version},
        {u"ZTUpdateProductCode", &m_updateProductCode},
        {u"ZTUpdateProductVersion", &m_updateProductVersion},
        {u"CompanyEnum", &m_companyEnum},
        {u"ProductOrderCategory", &m_productOrderCategory},
        {u"ZTSxS", &m_sxs},
        {u"ZTSxS_UpgradeMinUPV", &m_sxsUpgradeMinUpv},
    };
    ForEachValue(record.get(),
                 [&](const std::u16string& name, const TavoToolbox::RegValue& value)
                 {
                     if (name == u"Visible")
                     {
                         if (value.GetType() == REG_DWORD)
                         {
                             const DWORD visible = value.GetDword();
                             // 0, 1 and 2 are kept as stored. A larger number, such as 7, becomes
                             // 1, which is also the default when the value is missing or not a
                             // DWORD.
                             m_visible = visible <= 2 ? static_cast<int>(visible) : 1;
                         }
                         return;
                     }
                     for (const auto& [text, field] : texts)
                     {
                         if (name == text)
                         {
                             TakeText(*field, value);
                             return;
                         }
                     }
                 });
    for (const auto& [text, field] : texts)
    {
        FillEmpty(*field);
    }
    std::u16string part;
    for (DWORD index = 0; EnumSubkey(record.get(), index, part); ++index)
    {
        // The name of each subkey is itself the part code; nothing inside the subkey is read here.
        AddPartCode(part.c_str());
    }
}

ZTProductInfo::ZTProductInfo(const WCHAR* productCode, const WCHAR* upgradeCode, const WCHAR* version,
                             const WCHAR* name, int visible, const WCHAR* companyEnum,
                             const WCHAR* productOrderCategory, const WCHAR* language, int legacyKind)
    : m_legacyKind(legacyKind), m_visible(visible)
{
    DuplicateText(m_key, productCode);
    DuplicateText(m_upgradeCode, upgradeCode);
    DuplicateText(m_version, version);
    DuplicateText(m_name, name);
    DuplicateText(m_language, language);
    DuplicateText(m_companyEnum, companyEnum);
    DuplicateText(m_productOrderCategory, productOrderCategory);
    // The constructor has no arguments for these four texts, so they are filled here.
    for (OwnedText* text : {&m_updateProductCode, &m_updateProductVersion, &m_sxs, &m_sxsUpgradeMinUpv})
    {
        FillEmpty(*text);
    }
}

ZTProductInfo::~ZTProductInfo() = default;

void ZTProductInfo::AddPartCode(const WCHAR* code)
{
    OwnedText copy;
    DuplicateText(copy, code);
    m_partCodes.push_back(std::move(copy));
}

const WCHAR* ZTProductInfo::GetPart(size_t i) const
{
    if (i >= m_partCodes.size())
    {
        throw std::out_of_range("Invalid part index");
    }
    return m_partCodes[i].get();
}

// Looks up all codes on the first call. Entry i belongs to code i, and a code without a record
// keeps its null entry so that positions stay aligned. The pointers are borrowed from the part
// list and not freed here.
ZTPartInfo* ZTProductInfo::GetPartInfo(size_t i)
{
    if (!m_partInfos)
    {
        const ZTPartList& parts = ZTSystemInfo::GetParts();
        auto infos = std::make_unique<std::vector<ZTPartInfo*>>();
        for (const OwnedText& code : m_partCodes)
        {
            infos->push_back(parts.FindPart(code.get()));
        }
        // Stored after the last lookup, so an exception on the way leaves the cache unset and the
        // next call starts again.
        m_partInfos = std::move(infos);
    }
    if (i >= m_partInfos->size())
    {
        throw std::out_of_range("Invalid part index");
    }
    return (*m_partInfos)[i];
}

ZTPartInfo* ZTProductInfo::GetFirstPartInfo()
{
    // A product registered without parts is legal: it simply has no first part.
    return m_partCodes.empty() ? nullptr : GetPartInfo(0);
}

ZTProductList& ZTProductList::Instance()
{
    if (!g_products)
    {
        auto list = std::make_unique<ZTProductList>();
        list->Build();
        // Published only once Build has finished; if it throws, no half-filled list stays behind.
        g_products = std::move(list);
    }
    return *g_products;
}

// Destroys the product objects too, so pointers and references taken from the list must not be
// used afterwards.
void ZTProductList::Release()
{
    g_products.reset();
}

void ZTProductList::Build()
{
    RegKey products;
    if (products.Open(HKEY_LOCAL_MACHINE, (std::u16string(kRootKey) + u"Products\\").c_str()) ==
        ERROR_SUCCESS)
    {
        std::u16string name;
        for (DWORD index = 0; EnumSubkey(products.get(), index, name); ++index)
        {
            RegKey test;
            // A subkey that cannot be opened is left out of the list instead of becoming a product
            // with nothing but a key.
            if (test.Open(products.get(), name.c_str()) == ERROR_SUCCESS)
            {
                test.Close();
                m_products.push_back(std::make_unique<ZTProductInfo>(products.get(), name.c_str()));
            }
        }
        products.Close();
    }
    for (const LegacyProductRow& row : LegacyProducts())
    {
        if (!IsPresentState(msidll::MsiQueryProductStateW(row.productCode)))
        {
            continue;
        }
        auto product =
            std::make_unique<ZTProductInfo>(row.productCode, row.upgradeCode, row.version, row.name,
                                            row.visible, u"", u"", row.language, row.legacyKind);
        for (const WCHAR* code : row.partCodes)
        {
            if (IsEmpty(code))
            {
                // The first empty code ends the row: A, B, empty gives two parts.
                break;
            }
            product->AddPartCode(code);
        }
        m_products.push_back(std::move(product));
    }
}

ZTProductInfo* ZTProductList::GetProduct(size_t i) const
{
    if (i >= m_products.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_products[i].get();
}

// Compares codes exactly, including letter case. The first match wins, and since Build adds
// registry products before table products, a registry product is preferred when both list the
// part.
ZTProductInfo* ZTProductList::FindProductOfPart(const WCHAR* partCode) const
{
    const std::u16string_view wanted(OrEmpty(partCode));
    for (const auto& product : m_products)
    {
        for (size_t i = 0; i < product->GetPartCount(); ++i)
        {
            if (wanted == product->GetPart(i))
            {
                return product.get();
            }
        }
    }
    return nullptr;
}
