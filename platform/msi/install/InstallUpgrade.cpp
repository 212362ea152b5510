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

constexpr int kMigrateFeatures = 0x1;  // msidbUpgradeAttributesMigrateFeatures

// The related products an Upgrade row's action property lists, once each, without this product.
std::vector<std::u16string> RelatedProducts(Session& session, int requiredBits, int excludedBits)
{
    std::vector<std::u16string> products;
    const std::u16string self = session.Property(u"ProductCode");
    for (const auto& row :
         QueryRows(session.GetDatabase(), u"SELECT `Attributes`, `ActionProperty` FROM `Upgrade`"))
    {
        const int attributes = row->fields[1].integer;
        if ((attributes & requiredBits) != requiredBits || (attributes & excludedBits))
            continue;
        const std::u16string list = session.Property(row->fields[2].Text());
        for (std::size_t start = 0; start < list.size();)
        {
            const std::size_t end = std::min(list.find(u';', start), list.size());
            const std::u16string code = list.substr(start, end - start);
            if (IsBracedGuid(code) && code != self &&
                std::find(products.begin(), products.end(), code) == products.end())
                products.push_back(code);
            start = end + 1;
        }
    }
    return products;
}

}  // namespace

UINT InstallExecution::MigrateFeatureStates()
{
    // A first install without feature properties takes the feature states of the products it
    // upgrades, for the features they share.
    if (!TableExists(m_session.GetDatabase(), u"Upgrade") || !m_session.Property(u"Installed").empty())
        return ERROR_SUCCESS;
    for (const char16_t* property :
         {u"ADDLOCAL", u"REMOVE", u"ADDSOURCE", u"ADDDEFAULT", u"ADVERTISE", u"REINSTALL"})
        if (!m_session.Property(property).empty())
            return ERROR_SUCCESS;
    for (const std::u16string& product : RelatedProducts(m_session, kMigrateFeatures, kOnlyDetect))
    {
        for (const auto& row : QueryRows(m_session.GetDatabase(), u"SELECT `Feature` FROM `Feature`"))
        {
            const std::u16string feature = row->fields[1].Text();
            const INSTALLSTATE state = MsiQueryFeatureStateW(product.c_str(), feature.c_str());
            if (state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_ABSENT)
                m_session.Costing().SetFeatureState(feature, state);
        }
    }
    return ERROR_SUCCESS;
}

UINT InstallExecution::RemoveExistingProducts()
{
    const auto& database = m_session.GetDatabase();
    if (!TableExists(database, u"Upgrade"))
        return ERROR_SUCCESS;
    const std::vector<std::u16string> products = RelatedProducts(m_session, 0, kOnlyDetect);
    for (const std::u16string& product : products)
    {
        if (MsiQueryProductStateW(product.c_str()) != INSTALLSTATE_DEFAULT)
            continue;
        // The older product as it is installed: its transforms and patches applied, so the files
        // a patch added go too, and the patches' records and cached copies with the product.
        const std::u16string package = CachedPackage(product);
        MSIHANDLE handle = 0;
        PackageChanges changes;
        if (package.empty() || OpenChangedPackage(package, u"", u"", changes, handle) != ERROR_SUCCESS)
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
            removal.SetChanges(std::move(changes.transforms), std::move(changes.appliedPatches), {});
            older->executeActions = [&removal](std::u16string_view action) { return removal.Run(action); };
            rc = older->Sequence(u"InstallExecuteSequence");
            older->executeActions = nullptr;
            if (rc == ERROR_SUCCESS)
                removal.RunCommitActions();
        }
        MsiCloseHandle(handle);
        if (rc != ERROR_SUCCESS)
            return rc == ERROR_INSTALL_USEREXIT ? rc
                                                : Fail(1714, product);  // the older version cannot be removed
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
