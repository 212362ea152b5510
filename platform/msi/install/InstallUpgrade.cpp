// RemoveExistingProducts: the older products FindRelatedProducts found (Upgrade rows that are not
// detect-only) are removed whole, inside this install and through its rollback script, so a later
// failure brings them back as they were.
#include <algorithm>

#include "kernel/Utf.h"
#include "msi/ProductStore.h"
#include "msi/install/InstallExecution.h"
#include "msi/session/SessionQuery.h"

namespace winplatform::msi
{
namespace
{

constexpr int kOnlyDetect = 0x2;  // msidbUpgradeAttributesOnlyDetect

std::u16string CachedPackage(const std::u16string& product)
{
    WCHAR value[1024] = {};
    DWORD length = 1024;
    return MsiGetProductInfoW(product.c_str(), u"LocalPackage", value, &length) == ERROR_SUCCESS
               ? std::u16string(value, length)
               : std::u16string();
}

}  // namespace

UINT InstallExecution::RemoveExistingProducts()
{
    const auto& database = m_session.GetDatabase();
    if (!TableExists(database, u"Upgrade"))
        return ERROR_SUCCESS;
    std::vector<std::u16string> products;
    for (const auto& row : QueryRows(database, u"SELECT `Attributes`, `ActionProperty` FROM `Upgrade`"))
    {
        if (row->fields[1].integer & kOnlyDetect)
            continue;
        const std::u16string list = m_session.Property(row->fields[2].Text());
        for (std::size_t start = 0; start < list.size();)
        {
            const std::size_t end = std::min(list.find(u';', start), list.size());
            const std::u16string code = list.substr(start, end - start);
            if (IsBracedGuid(code) && code != m_productCode &&
                std::find(products.begin(), products.end(), code) == products.end())
                products.push_back(code);
            start = end + 1;
        }
    }
    for (const std::u16string& product : products)
    {
        if (MsiQueryProductStateW(product.c_str()) != INSTALLSTATE_DEFAULT)
            continue;
        const std::u16string package = CachedPackage(product);
        MSIHANDLE handle = 0;
        if (package.empty() || MsiOpenPackageW(package.c_str(), &handle) != ERROR_SUCCESS)
            return Fail(1612, product);
        const auto older = SessionFromHandle(handle);
        UINT rc = ERROR_INSTALL_FAILURE;
        if (older)
        {
            const std::lock_guard lock(older->mutex);
            older->SetProperty(u"REMOVE", u"ALL");
            older->SetProperty(u"UPGRADINGPRODUCTCODE", m_productCode);
            m_session.Log(u"Removing the older product " + product + u".");
            InstallExecution removal(*older, m_script);
            older->executeActions = [&removal](std::u16string_view action) { return removal.Run(action); };
            rc = older->Sequence(u"InstallExecuteSequence");
            older->executeActions = nullptr;
        }
        MsiCloseHandle(handle);
        if (rc != ERROR_SUCCESS)
            return rc == ERROR_INSTALL_USEREXIT ? rc
                                                : Fail(1714, product);  // the older version cannot be removed
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
