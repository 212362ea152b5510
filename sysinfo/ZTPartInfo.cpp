/*
 * Keeps the process-wide list of installed parts and answers which parts and products depend on
 * one. The list is read from the Parts key on first use and can grow later, when a dependency
 * names a product that is not in it. A part holds the texts of its record and works out the rest
 * when asked: package name and feature subsets from Windows Installer, dependents and registered
 * product from the other lists of ZTSystemInfo. Apart from an empty package name, these answers
 * are kept for the life of the part, so changes made afterwards are not seen until the list is
 * released and read again.
 */
#include "sysinfo/ZTPartInfo.h"

#include <algorithm>
#include <stdexcept>

#include "msi/MsiBinding.h"
#include "sysinfo/SystemInfoErrors.h"
#include "sysinfo/ZTDependencyInfo.h"
#include "sysinfo/ZTProductInfo.h"
#include "sysinfo/ZTSystemInfo.h"

using namespace ZTSystemInfoUtil;

namespace
{

std::unique_ptr<ZTPartList> g_parts;

// Null and empty count as the same text; otherwise the comparison is exact, case included.
bool SameText(const WCHAR* a, const WCHAR* b)
{
    return std::u16string_view(OrEmpty(a)) == std::u16string_view(OrEmpty(b));
}

}  // namespace

// productCode is the name of the subkey. If it cannot be opened the part still exists, with its
// code and empty texts.
ZTPartInfo::ZTPartInfo(HKEY partsKey, const WCHAR* productCode)
{
    DuplicateText(m_productCode, productCode);
    RegKey key;
    if (key.Open(partsKey, productCode) == ERROR_SUCCESS)
    {
        // Values with other names are passed over, whatever the key holds.
        ForEachValue(key.get(),
                     [&](const std::u16string& name, const TavoToolbox::RegValue& value)
                     {
                         if (name == u"ProductName")
                         {
                             TakeText(m_productName, value);
                         }
                         else if (name == u"PackageCode")
                         {
                             TakeText(m_packageCode, value);
                         }
                         else if (name == u"ProductLanguage")
                         {
                             TakeText(m_productLanguage, value);
                         }
                         else if (name == u"ProductVersion")
                         {
                             TakeText(m_productVersion, value);
                         }
                         else if (name == u"UpgradeCode")
                         {
                             TakeText(m_upgradeCode, value);
                         }
                     });
    }
    // The product code is not among these because it was set above, nor the package name because
    // GetPackageName fetches it on demand.
    for (OwnedText* text :
         {&m_packageCode, &m_productLanguage, &m_productName, &m_productVersion, &m_upgradeCode})
    {
        FillEmpty(*text);
    }
}

// The texts are taken as given, without filling the missing ones. Since SameText treats null as
// empty, such a part can still equal one read from the registry.
ZTPartInfo::ZTPartInfo(const WCHAR* productCode, const WCHAR* packageCode, const WCHAR* language,
                       const WCHAR* productName, const WCHAR* version, const WCHAR* upgradeCode)
{
    DuplicateText(m_productCode, productCode);
    DuplicateText(m_packageCode, packageCode);
    DuplicateText(m_productLanguage, language);
    DuplicateText(m_productName, productName);
    DuplicateText(m_productVersion, version);
    DuplicateText(m_upgradeCode, upgradeCode);
}

ZTPartInfo::~ZTPartInfo() = default;

const WCHAR* ZTPartInfo::GetPackageName()
{
    // Only a name that is not empty is kept; an empty or failed answer is asked for again on the
    // next call.
    if (!IsEmpty(m_packageName.get()))
    {
        return m_packageName.get();
    }
    try
    {
        TextBuffer buffer;
        GetProductInfoString(m_productCode.get(), u"PackageName", buffer);
        DuplicateText(m_packageName, buffer.get());
        return m_packageName.get();
    }
    catch (const CTAVOUNIST_MSIERROR&)
    {
        // Null tells the caller that Windows Installer could not give the name, for instance
        // because the product is not installed.
        m_packageName.reset();
        return nullptr;
    }
}

bool ZTPartInfo::Equals(ZTPartInfo& other)
{
    // The package name comes last because it may need a query to Windows Installer; a difference
    // in one of the six stored texts, say the version, ends the comparison before that. The query
    // also stores its result, so neither part can be const.
    return SameText(GetProductCode(), other.GetProductCode()) &&
           SameText(GetPackageCode(), other.GetPackageCode()) &&
           SameText(GetProductLanguage(), other.GetProductLanguage()) &&
           SameText(GetProductVersion(), other.GetProductVersion()) &&
           SameText(GetProductName(), other.GetProductName()) &&
           SameText(GetUpgradeCode(), other.GetUpgradeCode()) &&
           SameText(GetPackageName(), other.GetPackageName());
}

bool ZTPartInfo::HasFeatureSubset(const WCHAR* name)
{
    // Asking for no particular subset succeeds for every part, without opening the package.
    if (IsEmpty(name))
    {
        return true;
    }
    // A null pointer means not read yet; an empty vector means read, with nothing declared.
    if (!m_featureSubsets)
    {
        ReadFeatureSubsets();
    }
    return std::find(m_featureSubsets->begin(), m_featureSubsets->end(), std::u16string_view(name)) !=
           m_featureSubsets->end();
}

void ZTPartInfo::ReadFeatureSubsets()
{
    // Stored first, so the package is read once whatever comes of it.
    m_featureSubsets = std::make_unique<std::vector<std::u16string>>();
    try
    {
        TextBuffer package;
        // LocalPackage is the path of the package copy that Windows Installer keeps, so the
        // original media is not needed.
        GetProductInfoString(m_productCode.get(), u"LocalPackage", package);
        MsiHandle database;
        if (const UINT result = msidll::MsiOpenDatabaseW(package.get(), MSIDBOPEN_READONLY, database.put()))
        {
            throw CTAVOUNIST_MSIERROR("ZTPartInfo.cpp", __LINE__, result);
        }
        // A package without this table declares no subsets, and the stored list stays empty.
        if (!TableExists(database.get(), u"ZTFeatureSubset"))
        {
            return;
        }
        // With the second table present, the names come from its SubsetName column, limited to
        // rows whose FeatureSubset also occurs in the first table. Otherwise the FeatureSubset
        // column of the first table gives them directly.
        const WCHAR* query = TableExists(database.get(), u"ZTFeatureSubsetProduct")
                                 ? u"SELECT ZTFeatureSubsetProduct.SubsetName FROM ZTFeatureSubset, "
                                   u"ZTFeatureSubsetProduct WHERE "
                                   u"ZTFeatureSubset.FeatureSubset=ZTFeatureSubsetProduct.FeatureSubset"
                                 : u"SELECT FeatureSubset FROM ZTFeatureSubset";
        MsiHandle view;
        if (const UINT result = msidll::MsiDatabaseOpenViewW(database.get(), query, view.put()))
        {
            throw CTAVOUNIST_MSIERROR("ZTPartInfo.cpp", __LINE__, result);
        }
        if (const UINT result = msidll::MsiViewExecute(view.get(), 0))
        {
            throw CTAVOUNIST_MSIERROR("ZTPartInfo.cpp", __LINE__, result);
        }
        TextBuffer field;
        for (;;)
        {
            // A fresh handle for each row, so that the one fetched before is not overwritten while
            // still open.
            MsiHandle row;
            const UINT result = msidll::MsiViewFetch(view.get(), row.put());
            // The normal end of the rows, not an error; it has to be tested before the general
            // check below.
            if (result == ERROR_NO_MORE_ITEMS)
            {
                break;
            }
            if (result != ERROR_SUCCESS)
            {
                throw CTAVOUNIST_MSIERROR("ZTPartInfo.cpp", __LINE__, result);
            }
            // Record fields count from 1, and both queries select a single column.
            GetRecordString(row.get(), 1, field);
            m_featureSubsets->emplace_back(field.get());
        }
    }
    catch (...)
    {
        // What was read stays; a package that cannot be read declares nothing more.
    }
}

// Collects pairs of a dependent part and the target through which it depends on this one. A
// dependent with two matching targets gives two pairs, so GetDependentCount counts matches and not
// distinct parts.
ZTPartInfo::Dependents& ZTPartInfo::BuildDependents()
{
    if (m_dependents)
    {
        return *m_dependents;
    }
    m_dependents = std::make_unique<Dependents>();
    ZTDependencyList& dependencies = ZTSystemInfo::GetDependencies();
    ZTPartList& parts = ZTSystemInfo::GetParts();
    for (size_t d = 0; d < dependencies.GetSize(); ++d)
    {
        ZTDependentInfo* dependent = dependencies.GetDependent(static_cast<int>(d));
        for (size_t t = 0; t < dependent->GetTargetCount(); ++t)
        {
            ZTDependencyTargetInfo* target = dependent->GetTarget(t);
            if (!target->MatchesPart(*this))
            {
                continue;
            }
            // The key of a dependent is used as its product code. One that is not in the list is
            // looked up in Windows Installer and added, which makes the shared list grow during
            // this loop. Parts are held by unique_ptr, so this part and those already collected
            // keep their addresses.
            ZTPartInfo* part = parts.FindPart(dependent->GetKey());
            if (part == nullptr)
            {
                part = parts.AddInstalledProduct(dependent->GetKey(), dependent->GetUpgradeCode());
            }
            // Null here means that Windows Installer could not describe the dependent, so it is
            // left out of the pairs.
            if (part != nullptr)
            {
                m_dependents->emplace_back(part, target);
            }
        }
    }
    return *m_dependents;
}

size_t ZTPartInfo::GetDependentCount()
{
    return BuildDependents().size();
}

ZTPartInfo* ZTPartInfo::GetDependent(size_t i)
{
    // The first call to any of these accessors builds the pairs; at throws std::out_of_range for
    // an index past the end.
    return BuildDependents().at(i).first;
}

ZTDependencyTargetInfo* ZTPartInfo::GetDependentTarget(size_t i)
{
    return BuildDependents().at(i).second;
}

ZTProductInfo* ZTPartInfo::GetRegisteredProduct()
{
    // The separate flag also remembers that no product was found, which the null pointer alone
    // could not tell from not having looked.
    if (!m_registeredProductKnown)
    {
        m_registeredProductKnown = true;
        const ZTProductList& products = ZTSystemInfo::GetProducts();
        // The first product listing this part wins: the break leaves the inner loop, and the
        // pointer test ends the outer one.
        for (size_t p = 0; p < products.GetSize() && m_registeredProduct == nullptr; ++p)
        {
            ZTProductInfo* product = products.GetProduct(p);
            for (size_t i = 0; i < product->GetPartCount(); ++i)
            {
                if (SameText(product->GetPart(i), GetProductCode()))
                {
                    m_registeredProduct = product;
                    break;
                }
            }
        }
    }
    return m_registeredProduct;
}

size_t ZTPartInfo::GetDependentProducts(std::vector<ZTProductInfo*>& out)
{
    // Earlier contents of out are discarded, and each call starts with an empty set of visited
    // parts.
    out.clear();
    std::vector<ZTPartInfo*> visited;
    return VisitDependentProducts(visited, out);
}

// Walks up the dependents until it reaches visible products. If this part has none and its
// dependents B and C both belong to visible product P, out receives P twice and the result is 2,
// since parts are marked as visited and products are not.
size_t ZTPartInfo::VisitDependentProducts(std::vector<ZTPartInfo*>& visited, std::vector<ZTProductInfo*>& out)
{
    // Parts can depend on each other in a circle; a part met before adds nothing, which ends the
    // recursion.
    if (std::find(visited.begin(), visited.end(), this) != visited.end())
    {
        return 0;
    }
    visited.push_back(this);
    ZTProductInfo* product = GetRegisteredProduct();
    // The walk stops at a visible product, so what depends on this part further up is not looked
    // at. A part whose product is hidden is treated like one without a product.
    if (product != nullptr && product->GetVisible() != 0)
    {
        out.push_back(product);
        return 1;
    }
    size_t found = 0;
    const size_t count = GetDependentCount();
    for (size_t i = 0; i < count; ++i)
    {
        // GetDependent cannot give null here, because BuildDependents stores only parts it found.
        found += GetDependent(i)->VisitDependentProducts(visited, out);
    }
    return found;
}

ZTPartList& ZTPartList::Instance()
{
    if (!g_parts)
    {
        auto list = std::make_unique<ZTPartList>();
        list->Build();
        // Stored after Build has succeeded, so a failure leaves no half-read list behind.
        g_parts = std::move(list);
    }
    return *g_parts;
}

void ZTPartList::Release()
{
    g_parts.reset();
}

void ZTPartList::Build()
{
    RegKey parts;
    if (parts.Open(HKEY_LOCAL_MACHINE, (std::u16string(kRootKey) + u"Parts\\").c_str()) != ERROR_SUCCESS)
    {
        return;
    }
    std::u16string name;
    for (DWORD index = 0; EnumSubkey(parts.get(), index, name); ++index)
    {
        RegKey test;
        // Opened only to see whether the subkey can be read, and closed before the constructor
        // opens it again by name.
        if (test.Open(parts.get(), name.c_str()) == ERROR_SUCCESS)
        {
            test.Close();
            m_parts.push_back(std::make_unique<ZTPartInfo>(parts.get(), name.c_str()));
        }
    }
}

ZTPartInfo* ZTPartList::GetPart(size_t i) const
{
    if (i >= m_parts.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_parts[i].get();
}

// The first part with this code is returned; the list may hold several, since AddPart compares
// more than the code.
ZTPartInfo* ZTPartList::FindPart(const WCHAR* productCode) const
{
    for (const auto& part : m_parts)
    {
        if (SameText(part->GetProductCode(), productCode))
        {
            return part.get();
        }
    }
    return nullptr;
}

ZTPartInfo* ZTPartList::AddPart(const WCHAR* productCode, const WCHAR* packageCode, const WCHAR* language,
                                const WCHAR* productName, const WCHAR* version, const WCHAR* upgradeCode)
{
    // The candidate is built first so that Equals can compare whole parts. Only a match in all
    // texts reuses the existing part; the same product code with another version, for example, is
    // appended as a new one. Either way the list owns the part returned.
    auto part =
        std::make_unique<ZTPartInfo>(productCode, packageCode, language, productName, version, upgradeCode);
    for (const auto& existing : m_parts)
    {
        if (existing->Equals(*part))
        {
            return existing.get();
        }
    }
    m_parts.push_back(std::move(part));
    return m_parts.back().get();
}

// Windows Installer supplies all but the upgrade code, which the caller passes on. If one of the
// four queries fails, nothing is added and the result is null.
ZTPartInfo* ZTPartList::AddInstalledProduct(const WCHAR* productCode, const WCHAR* upgradeCode)
{
    try
    {
        TextBuffer packageCode;
        TextBuffer version;
        TextBuffer name;
        TextBuffer language;
        GetProductInfoString(productCode, u"PackageCode", packageCode);
        GetProductInfoString(productCode, u"VersionString", version);
        GetProductInfoString(productCode, u"ProductName", name);
        GetProductInfoString(productCode, u"Language", language);
        return AddPart(productCode, packageCode.get(), language.get(), name.get(), version.get(),
                       upgradeCode);
    }
    catch (const CTAVOUNIST_MSIERROR&)
    {
        return nullptr;
    }
}
