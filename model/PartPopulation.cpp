/*
 * Fills a part from two sources: the tables of the distribution's merged database and the products
 * installed on the machine. Populate handles an ordinary part, PopulateCfxBaseProviderPart a
 * baseline provider. Both set the identity first, because the readers that follow look rows up by
 * m_productCode or m_productId and reach the query cache through m_distribution. Both then compare
 * the part with installed products in AnalyseUpgrades and settle its flags in ReadFlags.
 * CollectDirectoriesAndProperties comes after that, since it needs a session and the
 * outside-installer flag.
 */
#include <cwchar>

#include "config/ArdoLogOStream.h"
#include "config/ConfigHost.h"
#include "config/PhoneHomeInfo.h"
#include "model/CPart.h"
#include "model/DistributionErrorBox.h"
#include "model/PartErrors.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "msi/InstallerError.h"
#include "msi/MsiInstaller.h"
#include "msi/MsiQueryCache.h"
#include "sysinfo/ZTProductInfo.h"
#include "toolbox/Utilities.h"
#include "toolbox/Version.h"

namespace
{

// Parses the leading number only: "12x" gives 12, and text without one gives 0, which the flag
// readers take as off.
int ToInt(const std::u16string& text)
{
    return static_cast<int>(wcstol(text.c_str(), nullptr, 10));
}

// "platform;1033,1031": the decimal LANGIDs after the semicolon; none without one.
std::vector<LANGID> LanguageList(const std::u16string& text)
{
    std::vector<LANGID> languages;
    const size_t semicolon = text.find(u';');
    if (semicolon == std::u16string::npos)
    {
        return languages;
    }
    size_t start = semicolon + 1;
    // The bound is inclusive so that an empty last piece still counts: for "Intel;" start equals
    // the size, substr gives an empty string, and one language 0 is added. "Intel;1033,1031" adds
    // 1033, moves start past the comma, then adds 1031 and stops.
    while (start <= text.size())
    {
        const size_t comma = text.find(u',', start);
        const std::u16string piece =
            text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        languages.push_back(static_cast<LANGID>(wcstoul(piece.c_str(), nullptr, 10)));
        if (comma == std::u16string::npos)
        {
            break;
        }
        start = comma + 1;
    }
    return languages;
}

}  // namespace

// Returns the first entry that suits the user, so an earlier neutral match wins over a later exact
// one: "Intel;9,1033" for user 1033 gives 9. Without a match the first entry is the answer, and an
// empty list gives 0.
LANGID ChoosePartLanguage(const std::u16string& list, LANGID user)
{
    LANGID chosen = 0;
    const std::vector<LANGID> languages = LanguageList(list);
    for (size_t i = 0; i < languages.size(); ++i)
    {
        const LANGID l = languages[i];
        if (i == 0)
        {
            chosen = l;
        }
        // A LANGID holds the primary language in its low 10 bits and the sublanguage above them.
        // User 2057 is primary 9, sublanguage 2, so entry 9 matches as the neutral form, while
        // 1033 (primary 9, sublanguage 1) does not. Entry 0 suits every user.
        if (l == user || (SUBLANGID(l) == 0 && PRIMARYLANGID(l) == PRIMARYLANGID(user)) || l == 0)
        {
            return l;
        }
    }
    return chosen;
}

namespace
{

LANGID ChooseLanguage(const std::u16string& list)
{
    return ChoosePartLanguage(list, GetUserDefaultLangID());
}

std::u16string Field(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    return record->GetString(text, field).c_str();
}

// Execute binds this one-field record to the ? marker of a query.
MsiSmartPtr<MsiRecord> CodeRecord(const std::u16string& code)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    record->SetString(1, code.c_str());
    return record;
}

}  // namespace

// A non-null arpVisible marks the baseline provider path: it replaces the visibility property, and
// the method returns before the remaining flags are read.
void CPart::ReadFlags(const std::u16string& uniquifier, const std::u16string* arpVisible)
{
    // Uniquifier "RVK100" turns ZTARPVISIBLE into ZTARPVISIBLE.RVK100, so parts merged into one
    // database keep separate properties.
    const std::u16string suffix = uniquifier.empty() || uniquifier == u"1" ? u"" : u"." + uniquifier;
    CMsiQueryCache& cache = m_distribution->GetQueryCache();
    MsiSmartPtr<MsiDatabase> database = m_distribution->GetDatabase();
    auto property = [&](const WCHAR* name)
    { return database ? cache.GetDatabaseProperty(database, (name + suffix).c_str()) : std::u16string(); };
    // A product found in the product list decides the visibility; the package's own value counts
    // only when there is none.
    if (const ZTProductInfo* product = ZTProductList::Instance().FindProductOfPart(m_productCode.c_str()))
    {
        m_isArpVisible = product->GetVisible() != 0;
    }
    else
    {
        const std::u16string visible = arpVisible != nullptr ? *arpVisible : property(u"ZTARPVISIBLE");
        // A missing value means visible. The flags read further down work the other way round:
        // there a missing value means off.
        m_isArpVisible = visible.empty() || ToInt(visible) != 0;
    }
    if (arpVisible != nullptr)
    {
        return;
    }
    const std::u16string outside = property(u"ZT3rdPartyInstaller");
    m_isOutsideInstaller = !outside.empty() && ToInt(outside) != 0;
    m_isRvkDevicePart = uniquifier == u"RVK100";
    const std::u16string skip = property(u"ZTSkip271DepCode");
    m_skip271DepCode = !skip.empty() && ToInt(skip) != 0;
}

// Appends in row order without clearing, so a second call on the same part would add the labels
// again.
void CPart::ReadVolumeLabels(MsiSmartPtr<MsiDatabase> database)
{
    MsiSmartPtr<MsiView> view = m_distribution->GetQueryCache().GetMediaVolumeLabelView(database);
    view->Execute(CodeRecord(m_productCode));
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        m_volumeLabels.push_back(Field(row, 1));
    }
}

// Builds the lists in dependency order: the related parts first, because the state decision
// searches them, and the UpgradeInfo last, because it is given the related parts and the installed
// patches by reference. m_productCode must already be set for the state query.
void CPart::AnalyseUpgrades(const UpgradeTable& table, bool withRemovingParts)
{
    m_relatedParts = std::make_unique<RelatedPartList>(*this, table);
    if (withRemovingParts)
    {
        m_removingParts = std::make_unique<RemovingPartList>(*this, table);
    }
    m_installedPatchList = std::make_unique<InstalledPatchList>(*this);
    const bool same = m_relatedParts->FindFirst(*this, &CPart::IsSameVersionRelated) != nullptr;
    // A newer related version is treated like the same version only when patches are installed;
    // without patches it falls through to the older-version test.
    const bool newerWithPatches = !same && m_installedPatchList->size() > 0 &&
                                  m_relatedParts->FindFirst(*this, &CPart::IsNewerVersionRelated) != nullptr;
    // At most one of the two states is queried, and the other becomes -1, the value of
    // INSTALLSTATE_UNKNOWN. A part that finds only an older version of itself gets its real state
    // in m_alternateProductState.
    if (same || newerWithPatches)
    {
        m_productState = MsiInstaller::GetInstance()->QueryProductState(m_productCode.c_str());
        m_alternateProductState = -1;
    }
    else if (m_relatedParts->FindFirst(*this, &CPart::IsOlderVersionRelated) != nullptr)
    {
        m_productState = -1;
        m_alternateProductState = MsiInstaller::GetInstance()->QueryProductState(m_productCode.c_str());
    }
    else
    {
        m_productState = -1;
        m_alternateProductState = -1;
    }
    m_upgradeInfo = std::make_unique<UpgradeInfo>(*this, *m_relatedParts, *m_installedPatchList);
}

// Reads the product codes this part claims, then its cache settings and file list. A part that
// claims no products returns after the first query, with its cache fields and m_partFiles
// untouched.
void CPart::ReadCoreData(MsiSmartPtr<MsiDatabase> database)
{
    CMsiQueryCache& cache = m_distribution->GetQueryCache();
    if (cache.HasProductPartProductTable(database) && !cache.IsProductPartProductTableEmpty(database))
    {
        MsiSmartPtr<MsiView> view = cache.GetPartProductView(database);
        view->Execute(CodeRecord(m_productCode));
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            if (!m_partProductCodes)
            {
                m_partProductCodes = std::make_unique<std::vector<std::u16string>>();
            }
            m_partProductCodes->push_back(Field(row, 1));
        }
    }
    if (!m_partProductCodes || m_partProductCodes->empty() || !cache.HasPartFileRows(database) ||
        !cache.HasPartCacheInfoRows(database))
    {
        return;
    }
    MsiSmartPtr<MsiView> cacheInfo = cache.GetPartCacheInfoView(database);
    // Cache information and files are keyed by m_productId, unlike the claims above, which use the
    // product code.
    cacheInfo->Execute(CodeRecord(m_productId));
    if (MsiSmartPtr<MsiRecord> row = cacheInfo->Fetch())
    {
        m_cacheSubFolder = Field(row, 1);
        // One ".." for each folder level of the path from the core part to this part.
        std::u16string relative = Field(row, 2);
        std::u16string source;
        // Each pass strips trailing backslashes, adds one ".." and cuts the last folder.
        // "Apps\Core\" leaves "Apps" with "..", then nothing with "..\..". Without the stripping,
        // a trailing or doubled backslash would count as another level.
        while (!relative.empty())
        {
            while (!relative.empty() && relative.back() == u'\\')
            {
                relative.pop_back();
            }
            if (relative.empty())
            {
                break;
            }
            source += source.empty() ? u".." : u"\\..";
            const size_t slash = relative.find_last_of(u'\\');
            relative.erase(slash == std::u16string::npos ? 0 : slash);
        }
        m_sourceSubFolder = source;
        // The attributes are a bit mask: 6 sets m_cacheByDefault and m_cacheNoFileList and clears
        // m_cacheNever.
        const int attributes = row->GetInteger(3, 0);
        m_cacheNever = (attributes & 1) != 0;
        m_cacheByDefault = (attributes & 2) != 0;
        m_cacheNoFileList = (attributes & 4) != 0;
    }
    if (m_cacheNoFileList)
    {
        return;
    }
    // Opened only to count the columns. With five or more, the view that also selects the
    // attributes is used; with fewer, each file gets Attributes 0.
    MsiSmartPtr<MsiView> all = database->OpenView(u"SELECT * FROM ZTPartFile");
    const bool withAttributes = all->GetColumnNames()->GetFieldCount() >= 5;
    MsiSmartPtr<MsiView> files =
        withAttributes ? cache.GetPartFileAttributesView(database) : cache.GetPartFileView(database);
    files->Execute(CodeRecord(m_productId));
    while (MsiSmartPtr<MsiRecord> row = files->Fetch())
    {
        PartFileRecord file;
        file.Path = Field(row, 1);
        file.FileSize = row->GetInteger(2, 0);
        file.Attributes = withAttributes && row->GetFieldCount() >= 3 ? row->GetInteger(3, 0) : 0;
        m_partFiles.push_back(std::move(file));
    }
}

// Returns false when ZTSummaryProduct has no row for the part. By then only the distribution, the
// section, the product code and the product ID are set, and the upgrade lists do not exist.
bool CPart::Populate(MsiSmartPtr<MsiDatabase> database, PartHost& distribution,
                     CConfigInfo::PartInfo& partInfo)
{
    CConfigHost& host = partInfo.GetOwner()->GetHost();
    CMsiQueryCache& cache = distribution.GetQueryCache();
    // Checked before a member is set. The code below relies on the abort call not returning.
    if (cache.GetDatabaseProperty(database, u"ArdoBuilderVersion").empty())
    {
        AbortLoadWithDistributionError(host, distribution,
                                       u"Initialization aborted. The distribution was created with an old "
                                       u"ZTUniquifier version, and is not compatible with this version of "
                                       u"TavoInstaller.",
                                       u"CPart::Populate", 192);
    }
    m_distribution = &distribution;
    m_partInfo = &partInfo;
    m_productCode = partInfo.GetProductCode();
    m_productId = partInfo.GetProductId();

    MsiSmartPtr<MsiRecord> row;
    const bool withCosts = cache.HasComponentCostTable(database);
    bool withUpdates = false;
    try
    {
        if (!withCosts)
        {
            distribution.SetNoComponentCostTable();
        }
        const CConfigInfo::PhoneHomeInfo* phoneHome = partInfo.GetOwner()->GetPhoneHomeInfo();
        withUpdates = phoneHome != nullptr && !phoneHome->GetLibPathAsWritten().empty();
        // Columns 1 to 7 are fixed. The cost pair and the update pair are each added only when
        // wanted, so a row has 7, 9 or 11 fields.
        const std::u16string query = std::u16string(
                                         u"SELECT PackageCode, ProductLanguage, ProductVersion, "
                                         u"ProductName, UpgradeCode, Uniquifier, MSISize ") +
                                     (withCosts ? u", RollBackCostIn4KB, NumberFiles " : u"") +
                                     (withUpdates ? u", ZTUpdateProductCode, ZTUpdateProductVersion " : u"") +
                                     u"FROM ZTSummaryProduct WHERE ProductCode = ?";
        MsiSmartPtr<MsiView> view = cache.GetSummaryProductView(database, query.c_str());
        view->Execute(CodeRecord(m_productCode));
        row = view->Fetch();
    }
    catch (const InstallerError&)
    {
        const std::u16string text = u"ProductCode = \"" + m_productCode +
                                    u"\": Unexpected error while accessing the ZTComponentCost Table.\nTry "
                                    u"deleting the ZTComponentCost Table from merged.bin";
        throw ZTSystemInfoFailure("Part.cpp", 256, text.c_str());
    }
    if (!row)
    {
        return false;
    }
    m_packageCode = Field(row, 1);
    const std::u16string languages = Field(row, 2);
    m_productVersion = Field(row, 3);
    m_productName = Field(row, 4);
    m_upgradeCode = Field(row, 5);
    const std::u16string uniquifier = Field(row, 6);
    m_msiSize = row->GetInteger(7);
    // The view is the first part's: its columns, not this part's wishes, say what the row holds.
    const UINT fields = row->GetFieldCount();
    // Nine fields may hold either pair. They are first read as costs; without a cost table the
    // next block takes fields 8 and 9 as the update code and version and sets the costs back to 0.
    // With 11 fields the update pair sits in 10 and 11.
    if (fields >= 9)
    {
        m_rollbackCostIn4KB = row->GetInteger(8, 0);
        m_numberFiles = row->GetInteger(9, 0);
    }
    if (fields == 11 || (fields == 9 && !withCosts))
    {
        m_updateProductCode = Field(row, fields - 1);
        m_updateProductVersion = Field(row, fields);
        if (!withCosts)
        {
            m_rollbackCostIn4KB = 0;
            m_numberFiles = 0;
        }
    }
    WriteProgress(u"***Progress Info*** Entering CPart::Populate for " + m_productName + u". ");

    m_language = ChooseLanguage(languages);
    ReadFlags(uniquifier, nullptr);
    ReadVolumeLabels(database);
    {
        UpgradeTable table(*this);
        table.Read(database);
        AnalyseUpgrades(table, true);
    }
    ReadCoreData(database);
    WriteProgress(u"***Progress Info*** Exiting CPart::Populate for " + m_productName + u". ");
    return true;
}

// Reads ZTCfxBaselineSummaryProduct instead of ZTSummaryProduct. It returns true or throws, and
// leaves m_productId, the core data and the removing parts unfilled.
bool CPart::PopulateCfxBaseProviderPart(MsiSmartPtr<MsiDatabase> database, PartHost& distribution,
                                        CConfigInfo::CfxBaselinePartInfo& partInfo)
{
    CConfigHost& host = partInfo.GetOwner()->GetHost();
    if (!database->TableExists(u"ZTCfxBaselineSummaryProduct"))
    {
        AbortLoadWithDistributionError(
            host, distribution,
            u"Installation aborted. This distribution was built with an old version of TavoBuilder, and it "
            u"is not "
            u"compatible with this version of the TavoInstaller (missing CFX Baseline Summary table).",
            u"CDistribution::PopulateProductInstallInfo", 483);
    }
    MsiSmartPtr<MsiView> view = database->OpenView(
        u"SELECT ProductCode, UpgradeCode, ProductName, ProductVersion, ZTArpVisible, PackageCode, "
        u"Template, VolumeLabel FROM ZTCfxBaselineSummaryProduct WHERE UpgradeCode = ?");
    view->Execute(CodeRecord(partInfo.GetUpgradeCode()));
    MsiSmartPtr<MsiRecord> row;
    // Rows can share an UpgradeCode, so the version selects one, compared as a parsed value and
    // not as text. When nothing matches, the last Fetch leaves row null and the check below
    // aborts.
    while ((row = view->Fetch()))
    {
        if (TavoToolbox::ParseVersion(Field(row, 4).c_str()) == partInfo.GetProductVersion())
        {
            break;
        }
    }
    if (!row)
    {
        AbortLoadWithDistributionError(
            host, distribution,
            u"Installation aborted. Baseline provider section in setup.ini file contains "
            u"incorrect information about provider with UpgradeCode " +
                partInfo.GetUpgradeCode(),
            u"CPart::PopulateCfxBaseProviderPart", 517);
    }
    m_productCode = Field(row, 1);
    m_upgradeCode = Field(row, 2);
    m_productName = Field(row, 3);
    m_productVersion = Field(row, 4);
    m_packageCode = Field(row, 6);
    m_language = ChooseLanguage(Field(row, 7));
    m_volumeLabels.push_back(Field(row, 8));
    m_distribution = &distribution;
    m_partInfo = &partInfo;
    {
        // The table is passed on without a Read and no removing parts are requested, so
        // m_removingParts stays null.
        UpgradeTable table(*this);
        AnalyseUpgrades(table, false);
    }
    const std::u16string arpVisible = Field(row, 5);
    ReadFlags(u"", &arpVisible);
    // ReadFlags returns before these two when it is given a visibility value, so they are set
    // here.
    m_isOutsideInstaller = false;
    m_isRvkDevicePart = false;
    return true;
}

namespace
{

// A value read with the buffer protocol: an empty buffer first, then the reported length plus one.
bool ReadSessionValue(MSIHANDLE session, const std::u16string& name, bool directory, std::u16string& value)
{
    auto read = directory ? MsiGetTargetPathW : MsiGetPropertyW;
    WCHAR empty[1] = {};
    DWORD size = 0;
    // With no room for text, a non-empty value gives ERROR_MORE_DATA and its length without the
    // terminating null. For 12 characters size becomes 12, the buffer gets 13, and the string is
    // cut to the 12 that the second call reports.
    UINT result = read(session, name.c_str(), empty, &size);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
    {
        return false;
    }
    std::u16string buffer(size + 1, u'\0');
    size = static_cast<DWORD>(buffer.size());
    result = read(session, name.c_str(), buffer.data(), &size);
    if (result != ERROR_SUCCESS)
    {
        return false;
    }
    buffer.resize(size);
    value = std::move(buffer);
    return true;
}

// Takes the common values first, then the package's entries for this product. emplace does not
// replace an existing key, so common values win, and they are kept even when the package has no
// ZTDirectoryProduct or ZTPropertyProduct table.
void CollectKind(MsiSession& session, const WCHAR* kind, const std::u16string& productCode, bool directory,
                 const CPart::NameValueMap& common, CPart::NameValueMap& map)
{
    for (const auto& entry : common)
    {
        map.emplace(entry);
    }
    MsiSmartPtr<MsiDatabase> database = session.GetActiveDatabase();
    const std::u16string table = std::u16string(u"ZT") + kind + u"Product";
    if (!database->TableExists(table.c_str()))
    {
        return;
    }
    // Names are the package's own table and column names; the product code goes as a parameter.
    MsiSmartPtr<MsiView> view = database->OpenView(
        u"SELECT `%s` FROM `%s`, `ZT%sProduct` WHERE `%s`.`%s`=`ZT%sProduct`.`%s_` AND "
        u"`ZT%sProduct`.`ProductCode`=?",
        kind, kind, kind, kind, kind, kind, kind, kind);
    view->Execute(CodeRecord(productCode));
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        const std::u16string name = Field(row, 1);
        // Only public names (no lower-case letter) pass to Windows Installer.
        bool isPublic = true;
        for (char16_t c : name)
        {
            if (c >= u'a' && c <= u'z')
            {
                isPublic = false;
                break;
            }
        }
        std::u16string value;
        // The map is searched before the session, so a name that already has a value costs no
        // Windows Installer call. A failed read adds no entry.
        if (isPublic && map.find(name) == map.end() &&
            ReadSessionValue(session.GetHandle(), name, directory, value))
        {
            map.emplace(name, value);
        }
    }
}

}  // namespace

// Requires a populated part, because m_isOutsideInstaller and m_productCode steer it. The maps are
// added to, not cleared.
void CPart::CollectDirectoriesAndProperties(const MsiSmartPtr<MsiSession>& session,
                                            const NameValueMap& commonDirectories,
                                            const NameValueMap& commonProperties)
{
    // Outside-installer parts pass nothing to Windows Installer: they read their commands instead.
    if (m_isOutsideInstaller)
    {
        ReadOutsideCommands(session);
        return;
    }
    CollectKind(*session, u"Directory", m_productCode, true, commonDirectories, m_directoryMap);
    CollectKind(*session, u"Property", m_productCode, false, commonProperties, m_propertyMap);
}
