// The session's properties of the installer's own: the configured and command-line values, the
// disable rules' registry values, the paths requests, the run's descriptive properties; the
// detailed log's facts of the run and the product-installer caching mode.
#include <wininet.h>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/DisableRule.h"
#include "config/DistributionInfo.h"
#include "config/InstallerSettings.h"
#include "config/PartInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "sysinfo/ZTDistributionList.h"
#include "toolbox/ModuleVersion.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

// The connectivity test's address: a public host of the system's maker.
constexpr const WCHAR* kConnectivityAddress = u"https://www.example.com/";

// SetPropertyValues requests each of these by adding its name to ZTPathsRequested, unless a row
// for it is already there.
constexpr const WCHAR* kRequestedPaths[] = {u"ZTPRODUCTCACHEDIR", u"ZTPUBAPPDATADIR", u"GVDETECTED",
                                            u"GVDETECTED64",      u"VERIFEXDETECTED", u"CRUXDETECTED"};

std::u16string Decimal(long long value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Compares ordinally, so the user's locale plays no part; a null pointer counts as an empty
// string, and two nulls are equal.
bool SameNoCase(const WCHAR* a, const WCHAR* b)
{
    return CompareStringOrdinal(a != nullptr ? a : u"", -1, b != nullptr ? b : u"", -1, TRUE) == CSTR_EQUAL;
}

// One of the first three parts of a version, min(value, 9) written with exactly `digits` digits:
// padded with zeros on the right, or cut on the right.
int ScaledDigits(unsigned value, size_t digits)
{
    if (value == 0)
    {
        return 0;
    }
    // The cap leaves a single digit: with two digits, 1 gives 10 and 12 gives 90. The second and
    // third parts together thus add at most 99 and cannot reach the next step of 100.
    std::string text = std::to_string(std::min(value, 9u));
    text.resize(digits, '0');
    return std::stoi(text);
}

}  // namespace

// Folds the first three version parts into one number. "6.2.5" gives 600 + 20 + 5 = 625, and
// "10.1.12" gives 1000 + 10 + 9 = 1019. Missing parts count as 0, and characters other than digits
// and dots are skipped.
std::u16string CDistribution::ComputeInstallerVersionNumber(const std::u16string& moduleVersion)
{
    unsigned parts[3] = {};
    size_t index = 0;
    for (WCHAR c : moduleVersion)
    {
        if (c == u'.')
        {
            // The third dot ends the scan, so a fourth part is ignored and the index stays inside
            // the array.
            if (++index == 3)
            {
                break;
            }
        }
        else if (c >= u'0' && c <= u'9')
        {
            parts[index] = parts[index] * 10 + static_cast<unsigned>(c - u'0');
        }
    }
    return Decimal(static_cast<long long>(parts[0]) * 100 + ScaledDigits(parts[1], 2) +
                   ScaledDigits(parts[2], 1));
}

// The order of the sources matters: the command line's values are set after the configured ones of
// the distribution, and the disable rules run last, so that they see the outcome of both. The
// parts' own sections go to the parts, not to the distribution.
void CDistribution::SetPropertyValues()
{
    CConfigInfo& config = LoadConfig();
    for (const std::shared_ptr<CPart>& part : m_parts)
    {
        CConfigInfo::PartInfo* section =
            part->GetPartInfo() != nullptr
                ? config.FindPartInfo(part->GetPartInfo()->GetSectionName().c_str())
                : nullptr;
        if (section == nullptr)
        {
            continue;
        }
        for (const auto& [name, value] : section->GetProperties())
        {
            part->SetProperty(name.c_str(), value.c_str());
        }
    }
    if (CConfigInfo::DistributionInfo* info = config.GetDistributionInfo())
    {
        for (const auto& [name, value] : info->GetMergedProperties())
        {
            SetProperty(name.c_str(), value.c_str());
        }
    }
    for (const auto& [name, value] : LoadHost().GetCmdLine().m_properties)
    {
        SetProperty(name.c_str(), value.c_str());
    }
    DisableRuleProperties properties;
    properties.get = [this](const std::u16string& name)
    {
        std::u16string value;
        GetProperty(name.c_str(), value);
        return value;
    };
    properties.set = [this](const std::u16string& name, const std::u16string& value)
    { SetProperty(name.c_str(), value.c_str()); };
    ApplyDisableRulesFromRegistry(GetDisableRuleTable(), properties);

    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    // The paths requests need both tables. Because of this early return, a step added below would
    // run only for packages that have them.
    if (!database->TableExists(u"ZTPathsRequested") || !database->TableExists(u"ZTPathsDir"))
    {
        return;
    }
    MsiSmartPtr<MsiView> view =
        database->OpenView(u"SELECT `Property_` FROM `ZTPathsRequested` WHERE `Property_`=?");
    for (const WCHAR* name : kRequestedPaths)
    {
        // The one-field record serves twice: as the query's parameter and, when no row matches, as
        // the new row itself. The insert is temporary, so the row is not stored in the package.
        MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
        record->SetString(1, name);
        view->Execute(record);
        if (!view->Fetch())
        {
            view->Modify(MSIMODIFY_INSERT_TEMPORARY, record);
        }
    }
}

// The maintenance property read here is also set by SetRuntimeProperties for a modify run; a call
// before that one would not see it from there.
void CDistribution::UpdateSystemWideLoggingInInitialization()
{
    DistributionHost& host = LoadHost();
    try
    {
        host.SetDetailedLogPathItemValue(GetCurrentRootPath().c_str());
        std::u16string value;
        // The first property found decides: with both set, RVK wins over OEM. In the same way,
        // maintenance mode wins over the suite below.
        const WCHAR* type = GetProperty(u"ZTRVKBUILTDIST", value)   ? u"RVK"
                            : GetProperty(u"ZTOEMBUILTDIST", value) ? u"OEM"
                                                                    : u"ZT";
        host.SetDetailedLogDistTypeItemValue(type);
        const WCHAR* launcher = GetProperty(u"ZTRUNNINGINMAINTENANCEMODE", value) ? u"TavoUninstaller"
                                : GetProperty(u"ZTRUNNINGINTAVOSUITE", value)     ? u"TavoSuite"
                                                                                  : u"User";
        host.SetDetailedLogLaunchedByItemValue(launcher);
    }
    catch (...)
    {
        host.Log(16, 0) << u"Error: System Wide Logging Exception in "
                        << u"CDistribution::UpdateSystemWideLoggingInInitialization" << ArdoLogOStream::flush;
    }
}

void CDistribution::SetRuntimeProperties()
{
    CConfigInfo& config = LoadConfig();
    CConfigInfo::DistributionInfo& info = *config.GetDistributionInfo();
    const CArdoCmdLine& cmdLine = LoadHost().GetCmdLine();
    WCHAR ownVersion[21] = {};
    VersionToString(info.GetVersion(), ownVersion, 21, 4);

    bool detected = false;
    bool sameVersion = false;
    ZTDistributionInfo* installed = nullptr;
    uint64_t installedVersion = 0;
    ZTDistributionList& list = ZTDistributionList::Instance();
    for (size_t i = 0; i < list.GetSize(); ++i)
    {
        ZTDistributionInfo* entry = list.GetDistribution(i);
        if (!SameNoCase(entry->GetDistributionGUID(), info.GetGuid().c_str()))
        {
            continue;
        }
        detected = true;
        // The same-version answer is a text match with any entry of this GUID, while the reported
        // installation is the entry with the highest version number. With 1.0 and 2.0 installed
        // and 1.0 running, the answer is YES but the installed version is 2.0.
        sameVersion = sameVersion || SameNoCase(entry->GetDistributionVersion(), ownVersion);
        const uint64_t version = StringToVersion(entry->GetDistributionVersion());
        // The null test lets the first match in even if its version is 0; on a tie the earlier
        // entry stays.
        if (installed == nullptr || version > installedVersion)
        {
            installed = entry;
            installedVersion = version;
        }
    }
    SetProperty(u"ZTTHISDISTRIBUTIONDETECTED", detected ? u"YES" : u"NO");
    if (installed != nullptr)
    {
        SetProperty(u"ZTTHISDISTRIBUTIONINSTALLEDVERSION", installed->GetDistributionVersion());
        SetProperty(u"ZTTHISDISTRIBUTIONINSTALLEDTITLE", installed->GetTitle());
    }
    SetProperty(u"ZTTHISDISTRIBUTIONSAMEVERSIONDETECTED", sameVersion ? u"YES" : u"NO");
    if (cmdLine.m_bModify)
    {
        SetProperty(u"ZTRUNNINGINMAINTENANCEMODE", u"1");
    }
    SetProperty(u"INSTALLLEVEL", u"32767");
    SetProperty(u"ZTTAVOLANGID", Decimal(info.GetSelectedLanguage()).c_str());
    SetProperty(u"ZTRUNNINGINMERGED", u"1");
    if (cmdLine.m_nUILevel == eUILevelSilent || cmdLine.m_nUILevel == eUILevelBasic)
    {
        SetProperty(u"ZTRUNNINGINSILENTMODE", u"1");
    }
    GetProperty(u"ZTRVKBUILTDIST", m_rvkBuiltText);
    GetProperty(u"ZTOEMBUILTDIST", m_oemBuiltText);
    SetProperty(u"ZTTAVODISTTITLE", info.GetTitle().c_str());
    std::u16string root = config.GetRootFolder().GetString();
    EnsureTrailingBackslash(root);
    SetProperty(u"ZTTAVODISTROOT", root.c_str());
    SetProperty(u"ZTTAVOINIPATH", config.GetIniFilePath().c_str());
    if (cmdLine.m_bValidateDirTable)
    {
        SetProperty(u"ZTPATHSVALIDATEDIRTABLE", u"1");
    }
    SetInstallerVersionNumber(ComputeInstallerVersionNumber(TavoToolbox::GetModuleVersion(nullptr)));
    SetProperty(u"ZTTAVOINSTALLERVERSIONNUMERIC", GetInstallerVersionNumber().c_str());
    const bool online = InternetCheckConnectionW(kConnectivityAddress, FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
    SetProperty(u"ZTINTERNETCONNECTEDTOMICROSOFT", online ? u"YES" : u"NO");
    IsRunningInTavoSuite();
}

// Settles the mode in three steps: the install cache mode or else the saved setting, then the
// meaning of mode 3, then the direct override. ZTPUBAPPDATADIR has to be set before the call,
// since it gives the settings their folder.
void CDistribution::DecideProductInstallerCaching()
{
    std::u16string folder;
    GetProperty(u"ZTPUBAPPDATADIR", folder);
    InstallerSettings settings(folder.c_str());
    const CArdoCmdLine& cmdLine = LoadHost().GetCmdLine();
    int mode = 0;
    switch (cmdLine.m_nInstallCacheMode)
    {
        // Values 1 and 2 also write the choice to the settings; 3 gives the same mode as 1 but
        // leaves them untouched.
        case 1:
            mode = 2;
            settings.SetCacheProductsAtInstall(2);
            break;
        case 2:
            mode = 3;
            settings.SetCacheProductsAtInstall(3);
            break;
        case 3:
            mode = 2;
            break;
        default:
            mode = static_cast<int>(settings.GetCacheProductsAtInstall());
            break;
    }
    // Mode 3 depends on the machine and becomes 1 or 0 here. The test follows the switch because a
    // saved 3 can also arrive through the default branch.
    if (mode == 3)
    {
        mode = IsDevelopmentEnvironmentDetected() ? 1 : 0;
    }
    // This option beats the result so far without changing the settings: with install cache mode 2
    // and this at 0, the run uses 0 while the settings were given 3. Values other than 0 and 1
    // keep the mode.
    if (cmdLine.m_nCacheProductInstallers == 1)
    {
        mode = 2;
    }
    else if (cmdLine.m_nCacheProductInstallers == 0)
    {
        mode = 0;
    }
    SetProductCacheMode(mode);
}

void CDistribution::UpdateSystemWideLoggingWithFeatures()
{
    DistributionHost& host = LoadHost();
    try
    {
        // Without a feature tree the loop does not run at all.
        for (CFeature* feature = GetFeatureTree() != nullptr ? GetFeatureTree()->GetRoot() : nullptr;
             feature != nullptr; feature = feature->GetNextInTree())
        {
            if (feature->IsFakeType(3) || feature->IsFakeType(2))
            {
                continue;
            }
            const int current = feature->GetCurrentState();
            const int action = feature->GetActionState();
            // Features whose state stays the same are left out, so the log lists only changes.
            if (current != action)
            {
                host.SetDetailedLogFeatureItem(feature->GetTitle().c_str(), feature->GetKey().c_str(),
                                               GetInstallStateWord(current), GetInstallStateWord(action));
            }
        }
    }
    catch (...)
    {
        host.Log(16, 0) << u"Error: System Wide Logging Exception in "
                        << u"CDistribution::UpdateSystemWideLoggingWithFeatures" << ArdoLogOStream::flush;
    }
}
