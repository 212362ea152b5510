// The distribution filled from the configuration: root folder, registry record, Windows Installer
// logging and UI, costing mode, one part per part section, one patch per patch section, volumes.
#include <msi.h>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/DebugInfo.h"
#include "config/DistributionInfo.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "engine/DistributionHost.h"
#include "engine/LoadBoxes.h"
#include "engine/SetupStrings.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

// Fills a distribution from a parsed configuration. PopulateFromIniInfo settles the root folder
// and session, then attaches a new registry record and only then walks the part and patch
// sections, because AddPart and AddPatch write to whatever record GetDistributionRecord returns
// and skip that step when there is none. The volume list comes last, as its size is the highest
// volume number met in those sections. An exception is logged and thrown on at both levels, so one
// failing part leaves a line from AddPart and one from its caller.
std::u16string Decimal(unsigned value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

std::u16string VersionText(uint64_t version)
{
    WCHAR text[21] = {};
    VersionToString(version, text, 21, 4);
    return text;
}

// The size test comes first because the comparison reads prefix.size() characters from both
// strings. It is ordinal and ignores case, so D:\Dist matches d:\dist in any locale.
bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    return text.size() >= prefix.size() &&
           CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

void CDistribution::PopulateFromIniInfo(CConfigInfo& config, ProgressCallback callback, void* context)
{
    // Only the pointer is kept and InstallConfig hands it out later, so the configuration must
    // outlive the installation.
    m_installConfig = &config;
    DistributionHost& host = LoadHost();
    if (callback != nullptr)
    {
        callback(context, 1);
    }
    std::u16string root = config.GetRootFolder().GetString();
    EnsureTrailingBackslash(root);
    m_rootPath = root;
    const CArdoCmdLine& cmdLine = host.GetCmdLine();
    if (cmdLine.m_bGenerateSpecFile && !cmdLine.m_strGeneratedSpecFile.empty())
    {
        SetSpecFileGenerationMode(true);
    }

    CConfigInfo::DistributionInfo& info = *config.GetDistributionInfo();
    if (!info.GetCommonProductsDir().IsEmpty() &&
        !DirectoryExists(MakeFullPath(root.c_str(), info.GetCommonProductsDir().GetString()).c_str()))
    {
        const std::u16string text = FormatSetupString(24, info.GetCommonProductsDir().GetString());
        RequestAbort();
        ShowLoadBox(host, text, u"Initialization aborted.", MB_ICONERROR);
        throw OperationAborted("Distribution", 860, text, u"Initialization aborted.");
    }
    if (!m_session && config.GetMergedPart() != nullptr)
    {
        SetSession(config.GetMergedPart()->GetSession());
    }
    if (TavoToolbox::IsWow64() && config.GetMergedPart() != nullptr)
    {
        config.GetMergedPart()->ConvertTo64bitMSI();
    }

    try
    {
        host.Log(16, 0) << u"***Progress Info*** Start: Creating the ZTDistributionInfo object. "
                        << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        auto record = std::make_shared<ZTDistributionInfo>();
        SetDistributionRecord(record);
        host.Log(16, 0) << u"***Progress Info*** End: Creating the ZTDistributionInfo object. "
                        << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;

        host.Log(16, 0) << u"***Progress Info*** Start: Calling ZTDistributionInfo methods. "
                        << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        record->SetDistributionGUID(info.GetGuid().c_str());
        record->SetDistPackageGUID(info.GetPackageGuid().c_str());
        // Joined with commas and no blanks: 1033 and 1031 give "1033,1031", no language gives an
        // empty string.
        std::u16string languages;
        for (size_t i = 0; i < info.GetLanguageCount(); ++i)
        {
            languages += (i != 0 ? u"," : u"") + Decimal(info.GetLanguage(i));
        }
        record->SetDistributionLanguage(languages.c_str());
        record->SetDistributionVersion(VersionText(info.GetVersion()).c_str());
        record->SetVolumeRoot(1, info.GetVolumeRootPath(root.c_str()).c_str());
        WCHAR exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::u16string exePath = exe;
        const std::u16string volumeRoot = info.GetVolumeRootPath(root.c_str());
        if (!volumeRoot.empty() && StartsWithNoCase(exePath, volumeRoot))
        {
            exePath.erase(0, volumeRoot.size());
        }
        record->SetExePath(exePath.c_str());
        record->SetTitle(info.GetTitle().c_str());
        host.Log(16, 0) << u"***Progress Info*** End: Calling ZTDistributionInfo methods. "
                        << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;

        const std::u16string logFile = host.GetInstallLogFilePath();
        const CConfigInfo::DebugInfo* debug = config.GetDebugInfo();
        const bool debugLogging = debug != nullptr && !debug->GetLogModes().empty();
        // Without a log path nothing is switched on, whatever the switches say. The 1 added to the
        // attributes is INSTALLLOGATTRIBUTES_APPEND, so Windows Installer adds to an existing log
        // instead of replacing it.
        if ((IsPlainLogSwitch(cmdLine) || debugLogging) && !logFile.empty())
        {
            MsiEnableLogW(host.GetMsiLogMode(), logFile.c_str(), host.GetMsiLogAttributes() | 1);
        }
        // This holds for the whole process until it is set again, so Windows Installer shows no
        // windows of its own in the steps that follow.
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);

        std::u16string validate;
        // Whether the property can be read decides which switch counts; its value is not looked
        // at. If it can, the call is made unless m_bCostTavo is set; if not, only when m_bCostMsi
        // is set.
        if (GetProperty(u"DOINSTALLVALIDATE", validate) ? !cmdLine.m_bCostTavo : cmdLine.m_bCostMsi)
        {
            SetNoComponentCostTable();
        }

        host.Log(16, 0) << u"***Progress Info*** Start: Creating CPart objects. "
                        << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        int highestVolume = 0;
        for (size_t i = 0; i < config.GetPartCount(); ++i)
        {
            // Tested before each part, so an abort requested during the callback stops the load at
            // the next section. Parts added by then stay.
            if (IsAbortRequested())
            {
                throw OperationAborted("Distribution", 945, u"CDistribution::PopulateFromIniInfo",
                                       u"Initialization aborted.");
            }
            CConfigInfo::PartInfo& section = *config.GetPartInfo(i);
            AddPart(section, false);
            if (callback != nullptr && i % 10 == 0)
            {
                callback(context, 1);
            }
            // Taken from the section, so a part that AddPart turned down still counts towards the
            // volumes.
            highestVolume = std::max(highestVolume, section.GetVolume());
        }
        host.Log(16, 0) << u"***Progress Info*** End: Creating CPart objects. "
                        << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        for (size_t i = 0; i < config.GetPatchCount(); ++i)
        {
            CConfigInfo::PatchInfo& section = *config.GetPatchInfo(i);
            AddPatch(section);
            highestVolume = std::max(highestVolume, section.GetVolume());
        }
        m_volumes.clear();
        // The numbers run without gaps: parts on volumes 1 and 3 give three entries, and volume 2
        // needs a label as well.
        for (int number = 1; number <= highestVolume; ++number)
        {
            VolumeEntry entry;
            entry.Number = number;
            entry.Section = &info;
            if (!info.GetVolumeLabel(number, entry.Label))
            {
                // Without a configured label the parts on this volume are asked in order and the
                // first label found is used. Patches are not asked, so a volume holding only
                // patches needs its label in the configuration.
                for (const std::shared_ptr<CPart>& part : m_parts)
                {
                    if (part->GetPartInfo() != nullptr && part->GetPartInfo()->GetVolume() == number &&
                        part->GetFirstVolumeLabel(entry.Label))
                    {
                        break;
                    }
                }
            }
            if (entry.Label.empty())
            {
                throw ValueOutOfRange("Distribution", 6104, u"Volume Number", number);
            }
            m_volumes.push_back(std::move(entry));
        }
    }
    catch (...)
    {
        host.Log(2, 0) << u"Error: Exception in function " << u"CDistribution::PopulateFromIniInfo" << u"\n"
                       << ArdoLogOStream::flush;
        throw;
    }
}

// Builds one part and registers it. baselineProvider may only be true for a section that really is
// a CfxBaselinePartInfo, as the static_cast does not check it.
void CDistribution::AddPart(CConfigInfo::PartInfo& section, bool baselineProvider)
{
    try
    {
        MsiSmartPtr<MsiDatabase> database = GetDatabase();
        auto part = std::make_shared<CPart>();
        const bool accepted =
            baselineProvider ? part->PopulateCfxBaseProviderPart(
                                   database, *this, static_cast<CConfigInfo::CfxBaselinePartInfo&>(section))
                             : part->Populate(database, *this, section);
        // The entry is written before the result is looked at, so a part that was not accepted
        // appears in the record though not among the parts.
        if (ZTDistributionInfo* record = GetDistributionRecord())
        {
            record->AddPart(ZTDistributionInfo::PartEntry(
                part->GetProductCode().c_str(), part->GetPackageCode().c_str(), section.GetPath().c_str(),
                Decimal(part->GetLanguage()).c_str(), part->GetProductVersion().c_str(), 0,
                static_cast<DWORD>(section.GetVolume())));
        }
        if (!accepted)
        {
            return;
        }
        // The code is copied and the plain pointer stored while part still owns the object; after
        // the move part is empty. The map owns nothing, and parts with one product id share a
        // list.
        const std::u16string productCode = part->GetProductCode();
        m_partsByProductId[part->GetProductId()].push_back(part.get());
        AddPart(std::move(part), productCode);
    }
    catch (...)
    {
        LoadHost().Log(2, 0) << u"Error: Exception in function " << u"CDistribution::AddPart"
                             << u". ProductCode=" << section.GetProductCode() << u"\n"
                             << ArdoLogOStream::flush;
        throw;
    }
}

void CDistribution::AddPatch(CConfigInfo::PatchInfo& section)
{
    try
    {
        MsiSmartPtr<MsiDatabase> database = GetDatabase();
        auto patch = std::make_shared<CPatch>();
        patch->Populate(database, *this, section);
        // The move below empties patch, so this reference is what the record entry reads the
        // version from.
        CPatch& added = *patch;
        AddPatch(std::move(patch), section.GetProductId(), section.GetProductCode());
        if (ZTDistributionInfo* record = GetDistributionRecord())
        {
            std::vector<const WCHAR*> targets;
            for (const std::u16string& target : section.GetPatchTargets())
            {
                targets.push_back(target.c_str());
            }
            // A patch without a code is filed under its section name instead.
            const std::u16string key =
                !section.GetPatchCode().empty() ? section.GetPatchCode() : section.GetSectionName();
            record->AddPatch(ZTDistributionInfo::PatchEntry(
                key.c_str(), section.GetProductId().c_str(), section.GetProductCode().c_str(),
                added.GetPatchVersion().c_str(), section.GetPatchCode().c_str(), section.GetType().c_str(),
                section.GetPath().c_str(), targets.size(), targets.data(),
                static_cast<DWORD>(section.GetVolume())));
        }
    }
    catch (...)
    {
        LoadHost().Log(2, 0) << u"Error: Exception in function " << u"CDistribution::AddPatch"
                             << u". ProductCode=" << section.GetProductCode() << u"\n"
                             << ArdoLogOStream::flush;
        throw;
    }
}
