/*
 * Works out what installing a part would do to products already on the machine, and whether it may
 * go ahead. The UpgradeTable has to be filled first: RelatedPartList asks it whether an installed
 * product is replaced, and RemovingPartList walks its rows. Both lists draw on
 * ForEachRelatedProduct. UpgradeInfo then folds the related products and the installed patches
 * into three modes that its decisions rest on. It keeps raw pointers into the related list, so
 * that list must outlive it.
 */
#include "model/PartUpgrade.h"

#include <cwchar>

#include "config/ArdoLogOStream.h"
#include "config/ConfigHost.h"
#include "model/PartHost.h"
#include "msi/InstallerError.h"
#include "msi/MsiInstaller.h"
#include "msi/MsiQueryCache.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTProductInfo.h"
#include "toolbox/Version.h"

namespace
{

// Stops at the first character that is not a digit, so "1033" gives 1033 and an empty text 0. The
// cast keeps the low 16 bits.
LANGID ToLanguage(const std::u16string& text)
{
    unsigned long value = 0;
    for (char16_t c : text)
    {
        if (c < u'0' || c > u'9')
        {
            break;
        }
        value = value * 10 + (c - u'0');
    }
    return static_cast<LANGID>(value);
}

int ToInt(const std::u16string& text)
{
    return static_cast<int>(ToLanguage(text));
}

bool IsSkippedState(INSTALLSTATE state)
{
    return state == INSTALLSTATE_ADVERTISED || state == INSTALLSTATE_ABSENT ||
           state == INSTALLSTATE_BADCONFIG;
}

std::u16string ProductInfo(const WCHAR* productCode, const WCHAR* property)
{
    MsiOmegaString text;
    MsiInstaller::GetInstance()->GetProductInfo(text, productCode, property);
    return text.c_str();
}

// The error line of a list builder, then the exception passes on.
void LogBuilderError(const CPart& part, const WCHAR* function, const WCHAR* what, const std::u16string& code)
{
    if (part.GetPartInfo() != nullptr)
    {
        part.GetPartInfo()->GetOwner()->GetHost().Log(2, 0)
            << u"Error: Exception in function " << function << u". " << what << u"=\"" << code
            << u"\", CPart ProductCode=\"" << part.GetProductCode() << u"\"" << ArdoLogOStream::flush;
    }
}

// Calls `visit` with each product the installer relates to the upgrade code, in its order, leaving
// out advertised, absent and broken ones. An enumeration the installer fails ends the list; an
// installer error about one product passes it over; any other error is logged and passes on.
template <class Visit>
void ForEachRelatedProduct(const CPart& part, const WCHAR* upgradeCode, const WCHAR* function,
                           const WCHAR* what, Visit&& visit)
{
    SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
    MsiOmegaString code;
    // The index counts the installer's enumeration, so it also goes up for skipped and failed
    // products; otherwise the same one would come back.
    for (DWORD index = 0;; ++index)
    {
        try
        {
            if (!installer->EnumRelatedProducts(upgradeCode, index, code))
            {
                break;
            }
        }
        catch (const InstallerError&)
        {
            break;
        }
        const std::u16string productCode = code.c_str();
        try
        {
            if (IsSkippedState(installer->QueryProductState(productCode.c_str())))
            {
                continue;
            }
            // Runs inside the try, so an InstallerError from the visitor drops this product too. A
            // visitor should add to its list last, or a half-filled entry would stay.
            visit(productCode);
        }
        catch (const InstallerError&)
        {
        }
        catch (...)
        {
            LogBuilderError(part, function, what, productCode);
            throw;
        }
    }
}

}  // namespace

// An empty text or ERROR_UNKNOWN_PROPERTY leads on to the packed number; another MsiInstallerError
// ends the search at once with an empty result.
std::u16string ReadInstalledVersion(const WCHAR* productCode)
{
    try
    {
        // Windows answers an unset VersionString with an empty text (older versions with 1608).
        std::u16string text = ProductInfo(productCode, u"VersionString");
        if (!text.empty())
        {
            return text;
        }
    }
    catch (const MsiInstallerError& error)
    {
        if (error.GetErrorCode() != ERROR_UNKNOWN_PROPERTY)
        {
            return std::u16string();
        }
    }
    try
    {
        const std::u16string packed = ProductInfo(productCode, u"Version");
        if (packed.empty())
        {
            return std::u16string();
        }
        // Major sits in the top 8 bits, minor in the next 8, build in the low 16: 16908291 is
        // 0x01020003 and gives 1, 2, 3 and a fixed 0.
        unsigned long value = 0;
        for (char16_t c : packed)
        {
            if (c < u'0' || c > u'9')
            {
                break;
            }
            value = value * 10 + static_cast<unsigned long>(c - u'0');
        }
        value &= 0xFFFFFFFFul;
        return TavoToolbox::FormatVersion(
            TavoToolbox::MakeVersion(static_cast<WORD>(value >> 24), static_cast<WORD>((value >> 16) & 0xFF),
                                     static_cast<WORD>(value & 0xFFFF), 0),
            false);
    }
    catch (const InstallerError&)
    {
        return std::u16string();
    }
}

// Versions are compared as the numbers ParseVersion gives. With VersionMin 1.0.0 and MinInclusive
// false, 1.0.0 itself is out of range.
bool CPart::UpgradeTable::Row::IsVersionInRange(const WCHAR* version) const
{
    const uint64_t value = TavoToolbox::ParseVersion(version);
    const bool aboveMin = MinInclusive ? value >= VersionMin : value > VersionMin;
    const bool belowMax = MaxInclusive ? value <= VersionMax : value < VersionMax;
    return aboveMin && belowMax;
}

bool CPart::UpgradeTable::Row::IsLanguageMatch(LANGID language) const
{
    // No listed language means no condition, even for an exclusive row. With 1033 listed, 1031
    // fails a normal row and matches an exclusive one.
    if (Languages.empty())
    {
        return true;
    }
    const bool listed = Languages.count(language) != 0;
    return LanguagesExclusive ? !listed : listed;
}

// Appends without clearing, so rows added earlier stay. An error inside one row drops that row; an
// error while executing or fetching ends the reading.
void CPart::UpgradeTable::Read(MsiSmartPtr<MsiDatabase> database)
{
    try
    {
        MsiSmartPtr<MsiView> view =
            m_part->GetDistribution()->GetQueryCache().GetUpgradeProductView(database);
        MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
        parameters->SetString(1, m_part->GetProductCode().c_str());
        view->Execute(parameters);
        while (MsiSmartPtr<MsiRecord> record = view->Fetch())
        {
            try
            {
                MsiOmegaString text;
                const std::u16string remove = record->GetString(text, 7).c_str();
                // Keeps rows whose column 7 is empty or starts with ALL in upper or lower case.
                // The length test comes first because the comparison reads three characters.
                if (!remove.empty() && (remove.size() < 3 || CompareStringOrdinal(remove.c_str(), 3, u"ALL",
                                                                                  3, TRUE) != CSTR_EQUAL))
                {
                    continue;
                }
                Row row;
                row.UpgradeCode = record->GetString(text, 1).c_str();
                row.VersionMin = TavoToolbox::ParseVersion(record->GetString(text, 2).c_str());
                const std::u16string versionMax = record->GetString(text, 3).c_str();
                if (!versionMax.empty())
                {
                    row.VersionMax = TavoToolbox::ParseVersion(versionMax.c_str());
                }
                const std::u16string languages = record->GetString(text, 4).c_str();
                // Takes "1033; 1031" apart into 1033, an empty piece that is passed over, and
                // 1031. After a trailing separator start equals the length, which substr still
                // accepts.
                size_t start = 0;
                while (start <= languages.size())
                {
                    const size_t end = languages.find_first_of(u" \t;", start);
                    const std::u16string piece = languages.substr(
                        start, end == std::u16string::npos ? std::u16string::npos : end - start);
                    if (!piece.empty())
                    {
                        row.Languages.insert(ToLanguage(piece));
                    }
                    if (end == std::u16string::npos)
                    {
                        break;
                    }
                    start = end + 1;
                }
                // Independent bits: 768 is 256 + 512, so both bounds are inclusive and the
                // language list is not exclusive.
                const int attributes = record->GetInteger(5, 0);
                row.MinInclusive = (attributes & 256) != 0;
                row.MaxInclusive = (attributes & 512) != 0;
                row.LanguagesExclusive = (attributes & 1024) != 0;
                // A row that just detects is kept when column 8 holds a non-zero number. The
                // exception is caught below in the same pass, so reading goes on with the next
                // row.
                if ((attributes & 2) != 0 && ToInt(record->GetString(text, 8).c_str()) == 0)
                {
                    throw NotUpgradeRelated();
                }
                // Splits the rows between two users: IsReplaced looks at those with the part's own
                // upgrade code, RemovingPartList at the rest.
                row.IsOwnUpgradeCode = row.UpgradeCode == m_part->GetUpgradeCode();
                m_rows.push_back(std::move(row));
            }
            catch (const InstallerError&)
            {
            }
            catch (const NotUpgradeRelated&)
            {
            }
        }
    }
    catch (const InstallerError&)
    {
        // The rows read so far stand.
    }
}

bool CPart::UpgradeTable::IsReplaced(const std::u16string& productCode, const std::u16string& version,
                                     LANGID language) const
{
    // Under the part's own product code the rows do not count: a different version or language is
    // enough. For a part 1.2.0 in 1033, both 1.1.0 in 1033 and 1.2.0 in 1031 are replaced.
    if (productCode == m_part->GetProductCode())
    {
        return !(TavoToolbox::ParseVersion(version.c_str()) ==
                     TavoToolbox::ParseVersion(m_part->GetProductVersion().c_str()) &&
                 language == m_part->GetLanguage());
    }
    for (const Row& row : m_rows)
    {
        if (row.IsOwnUpgradeCode && row.IsVersionInRange(version.c_str()) && row.IsLanguageMatch(language))
        {
            return true;
        }
    }
    return false;
}

LANGID CPart::RelatedPart::GetLanguageId() const
{
    return ToLanguage(Language);
}

// The table must have been read before. unique_ptr keeps each entry at a fixed address, which
// FindFirst and UpgradeInfo rely on when they hand out pointers.
CPart::RelatedPartList::RelatedPartList(const CPart& part, const UpgradeTable& table)
{
    ForEachRelatedProduct(part, part.GetUpgradeCode().c_str(), u"CPart::RelatedPartList::RelatedPartList",
                          u"Related ProductCode",
                          [&](const std::u16string& productCode)
                          {
                              auto related = std::make_unique<RelatedPart>();
                              related->ProductName = ProductInfo(productCode.c_str(), u"ProductName");
                              related->PackageCode = ProductInfo(productCode.c_str(), u"PackageCode");
                              related->Language = ProductInfo(productCode.c_str(), u"Language");
                              related->ProductCode = productCode;
                              related->UpgradeCode = part.GetUpgradeCode();
                              related->Version = ReadInstalledVersion(productCode.c_str());
                              related->IsReplaced = table.IsReplaced(related->ProductCode, related->Version,
                                                                     related->GetLanguageId());
                              m_parts.push_back(std::move(related));
                          });
}

CPart::RelatedPart* CPart::RelatedPartList::FindFirst(const CPart& part,
                                                      bool (CPart::*test)(const RelatedPart&) const) const
{
    for (const auto& related : m_parts)
    {
        if ((part.*test)(*related))
        {
            return related.get();
        }
    }
    return nullptr;
}

// A product that matches two rows is entered twice, so size() can exceed the number of products;
// Contains is not affected.
CPart::RemovingPartList::RemovingPartList(const CPart& part, const UpgradeTable& table)
{
    for (const UpgradeTable::Row& row : table.GetRows())
    {
        if (row.IsOwnUpgradeCode)
        {
            continue;
        }
        ForEachRelatedProduct(
            part, row.UpgradeCode.c_str(), u"CPart::RemovingPartList::RemovingPartList",
            u"Removing ProductCode",
            [&](const std::u16string& productCode)
            {
                const LANGID language = ToLanguage(ProductInfo(productCode.c_str(), u"Language"));
                const std::u16string version = ReadInstalledVersion(productCode.c_str());
                if (row.IsLanguageMatch(language) && row.IsVersionInRange(version.c_str()))
                {
                    auto removing = std::make_unique<RemovingPart>();
                    removing->PackageCode = ProductInfo(productCode.c_str(), u"PackageCode");
                    m_parts.push_back(std::move(removing));
                }
            });
    }
}

bool CPart::RemovingPartList::Contains(const WCHAR* packageCode) const
{
    if (packageCode == nullptr)
    {
        throw static_cast<HRESULT>(E_FAIL);
    }
    for (const auto& removing : m_parts)
    {
        if (removing->PackageCode == packageCode)
        {
            return true;
        }
    }
    return false;
}

// Unlike in ForEachRelatedProduct, an installer error from the enumeration is logged and passed
// on, so no shortened list is left behind.
CPart::InstalledPatchList::InstalledPatchList(const CPart& part)
{
    SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
    MsiOmegaString code;
    std::u16string patchCode;
    try
    {
        for (DWORD index = 0; installer->EnumPatches(part.GetProductCode().c_str(), index, code); ++index)
        {
            patchCode = code.c_str();
            WCHAR buffer[MAX_PATH] = {};
            // Set anew for each patch, because MsiGetPatchInfoW overwrites it with the length
            // found. If the call fails, the patch is still listed, with an empty path.
            DWORD size = MAX_PATH;
            std::u16string localPackage;
            if (MsiGetPatchInfoW(patchCode.c_str(), u"LocalPackage", buffer, &size) == ERROR_SUCCESS)
            {
                localPackage = buffer;
            }
            m_entries.push_back(Entry{patchCode, localPackage});
        }
    }
    catch (...)
    {
        LogBuilderError(part, u"CPart::InstalledPatchList::InstalledPatchList", u"Related PatchCode",
                        patchCode);
        throw;
    }
}

// Gives each related product a version step m and, where it applies, a language step g; Raise
// keeps the highest seen. Example: the part is 1.2.0, and the single related product has 1.1.0,
// another product code and package, and is replaced. Then m is 2, no language step is taken and
// the upgrade mode becomes 1, so the install is allowed and ReplacesOlderVersion holds.
CPart::UpgradeInfo::UpgradeInfo(CPart& part, const RelatedPartList& related,
                                const InstalledPatchList& patches)
{
    m_hasInstalledPatches = patches.size() > 0 ? 1 : 0;
    const uint64_t own = TavoToolbox::ParseVersion(part.GetProductVersion().c_str());
    for (size_t i = 0; i < related.size(); ++i)
    {
        RelatedPart& r = related[i];
        const bool sameProduct = r.ProductCode == part.GetProductCode();
        const bool samePackage = r.PackageCode == part.GetPackageCode();
        const uint64_t version = TavoToolbox::ParseVersion(r.Version.c_str());
        // 1 and 2 are older, 3 equal, 4 and 5 newer; 2 and 5 mean replaced.
        int m = 0;
        if (version < own)
        {
            m = r.IsReplaced ? 2 : 1;
        }
        else if (version == own)
        {
            m = 3;
        }
        else
        {
            m = r.IsReplaced ? 5 : 4;
        }
        if (m == 2 || m == 5)
        {
            m_replacedParts.push_back(&r);
        }
        bool languageStep = false;
        if (samePackage && m == 3)
        {
            // Assigned, not raised: the same package at the same version also brings a 4 or 5 from
            // an earlier product back to 3. The order of the list therefore counts.
            m_versionMode = 3;
            languageStep = true;
        }
        else
        {
            Raise(m_versionMode, m);
            // The mode already includes this product, so an equal version counts here unless an
            // earlier product left the mode at 4 or 5.
            languageStep = (m_versionMode == 3 && m == 3) || sameProduct;
        }
        int g = 0;
        if (languageStep)
        {
            if (r.GetLanguageId() == part.GetLanguage())
            {
                g = 1;
            }
            else if (r.IsReplaced)
            {
                g = 3;
                m_replacedParts.push_back(&r);
            }
            else
            {
                g = 2;
            }
            Raise(m_languageMode, g);
        }
        // Mode 5 blocks the install: the same package is present under another product code, or
        // under this one in another language.
        if (samePackage && !sameProduct)
        {
            Raise(m_upgradeMode, 5);
        }
        else if (samePackage && sameProduct && g > 1)
        {
            Raise(m_upgradeMode, 5);
        }
        else if (sameProduct)
        {
            // g is at least 1 here, since the own product took the language step. With 2 or 3 and
            // another package the mode stays as it is.
            if (g == 1)
            {
                if (m == 3)
                {
                    Raise(m_upgradeMode, 2);
                }
                else if (m < 3)
                {
                    Raise(m_upgradeMode, 3);
                }
                else
                {
                    // A patch can lift the installed version above the part's, so with patches a
                    // newer install counts like an equal one. Raising to 0 changes nothing.
                    Raise(m_upgradeMode, m_hasInstalledPatches == 1 ? 2 : 0);
                }
            }
        }
        else
        {
            Raise(m_upgradeMode, part.GetDistribution()->IsRVKBuiltDist() && m == 3 ? 4 : 1);
        }
    }
}

bool CPart::UpgradeInfo::IsInstallAllowed() const
{
    if (m_upgradeMode == 5)
    {
        return false;
    }
    // A newer product that would be replaced stops the install unless the part's own product has
    // patches. Mode 4, newer but not replaced, does not.
    if (m_versionMode >= 5 && m_hasInstalledPatches != 1)
    {
        return false;
    }
    return !(m_versionMode == 3 && m_languageMode == 3);
}

bool CPart::UpgradeInfo::ReplacesOlderVersion() const
{
    // The version mode must be exactly 2, so one related product of equal or newer version makes
    // this false unless the upgrade mode is 4.
    return m_upgradeMode != 5 && (m_versionMode == 2 || m_upgradeMode == 4);
}

bool CPart::RelatedPart::IsDistributionPart(PartHost& distribution)
{
    // -1 means not asked yet. The first distribution settles the answer, and a later call with
    // another one gets the same result.
    if (m_isDistributionPart == -1)
    {
        m_isDistributionPart = 0;
        for (size_t i = 0; i < distribution.GetPartCount(); ++i)
        {
            const CPart& part = *distribution.GetPart(i);
            if (part.GetUpgradeCode() == UpgradeCode && part.GetProductCode() == ProductCode &&
                part.GetPackageCode() == PackageCode && part.GetProductVersion() == Version &&
                part.GetLanguage() == GetLanguageId() && part.GetProductName() == ProductName)
            {
                m_isDistributionPart = 1;
                break;
            }
        }
    }
    return m_isDistributionPart == 1;
}

bool CPart::RelatedPart::HasFeatureSubset(const WCHAR* name)
{
    // ZTPartList is asked on each call and takes precedence; the set read from the installer's
    // local package is the fallback.
    if (ZTPartInfo* installed = ZTPartList::Instance().FindPart(ProductCode.c_str()))
    {
        return installed->HasFeatureSubset(name);
    }
    if (!m_featureSubsets)
    {
        // Created before reading, so a missing package or an installer error leaves an empty or
        // partial set that is not read again.
        m_featureSubsets = std::make_unique<std::set<std::u16string>>();
        try
        {
            const std::u16string localPackage = ProductInfo(ProductCode.c_str(), u"LocalPackage");
            if (!localPackage.empty())
            {
                MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(localPackage.c_str());
                // Tested first because opening a view on a missing table fails in Windows
                // Installer.
                if (database->TableExists(u"ZTFeatureSubset"))
                {
                    MsiSmartPtr<MsiView> view =
                        database->TableExists(u"ZTFeatureSubsetProduct")
                            ? database->OpenView(
                                  u"SELECT ZTFeatureSubsetProduct.SubsetName FROM ZTFeatureSubset, "
                                  u"ZTFeatureSubsetProduct WHERE "
                                  u"ZTFeatureSubset.FeatureSubset=ZTFeatureSubsetProduct.FeatureSubset")
                            : database->OpenView(u"SELECT FeatureSubset FROM ZTFeatureSubset");
                    view->Execute();
                    MsiOmegaString text;
                    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
                    {
                        m_featureSubsets->insert(row->GetString(text, 1).c_str());
                    }
                }
            }
        }
        catch (const InstallerError&)
        {
        }
    }
    return name != nullptr && m_featureSubsets->count(name) != 0;
}

void CPart::RelatedPart::ReadRegisteredPartCodes()
{
    if (m_registeredPartCodes)
    {
        return;
    }
    // Created before the lookup, so a product unknown to ZTProductList is remembered as having no
    // parts.
    m_registeredPartCodes = std::make_unique<std::set<std::u16string>>();
    if (ZTProductInfo* product = ZTProductList::Instance().FindProductOfPart(ProductCode.c_str()))
    {
        for (size_t i = 0; i < product->GetPartCount(); ++i)
        {
            m_registeredPartCodes->insert(product->GetPart(i));
        }
    }
}

bool CPart::RelatedPart::HasRegisteredParts()
{
    ReadRegisteredPartCodes();
    return !m_registeredPartCodes->empty();
}

bool CPart::RelatedPart::IsRegisteredPart(const WCHAR* productCode)
{
    ReadRegisteredPartCodes();
    return productCode != nullptr && m_registeredPartCodes->count(productCode) != 0;
}
