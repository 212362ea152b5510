// The licence-agreement tables (which licences each part and patch brings, less those a master
// installer already had accepted with the same text), the pages hidden by condition and the extra
// feature information.
#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/DistributionInfo.h"
#include "config/PageConfigs.h"
#include "config/PartInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "engine/SetupStrings.h"
#include "model/CFeature.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "model/CZtDependencyRow.h"
#include "msi/InstallerError.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/ChecksumFile.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/StrictPath.h"
#include "toolbox/Utilities.h"
#include "toolbox/ini/IniReader.h"

namespace
{

constexpr int kLicensePage = 10;
constexpr int kSecondLicensePage = 11;

struct HiddenPage
{
    const WCHAR* dialog;
    int page;
};

// Connects the dialog names used in the ZTHideDialog table with page numbers.
// ReadHideDialogConditions ignores a name that is not listed here.
constexpr HiddenPage kHiddenPages[] = {
    {u"UserInfo", 2},         {u"FeatureInfo1", 4},   {u"SingleDirectory", 5},
    {u"InstallationType", 6}, {u"FeatureTree", 7},    {u"License", 10},
    {u"License2", 11},        {u"ZTCertificate", 13}, {u"ConfirmStart", 15},
};

std::u16string Text(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    record->GetString(text, field);
    return text.c_str();
}

// A row's DisplayComplete names its page as a decimal number ("08" is page 8); empty is every page.
// The feature pages write it as an integer column, a package may carry it as text.
bool ShownOnPage(const std::u16string& display, int page)
{
    // The digit test comes first because _wtoi stops at the first other character: 4a would
    // otherwise count as page 4.
    return display.empty() || (display.find_first_not_of(u"0123456789") == std::u16string::npos &&
                               _wtoi(display.c_str()) == page);
}

bool IsQuietRun(int level)
{
    return level == eUILevelSilent || level == eUILevelBasic || level == eUILevelBasicThenFull;
}

// Puts the values in for %1, %2 and so on, in the order given. Only the first occurrence of a
// marker is replaced, and a value without a marker is dropped. The marker is built from a single
// digit, so at most nine values are possible.
std::u16string FillArguments(std::u16string text, std::initializer_list<std::u16string> values)
{
    int n = 1;
    for (const std::u16string& value : values)
    {
        const std::u16string marker = u"%" + std::u16string(1, static_cast<WCHAR>(u'0' + n++));
        const size_t at = text.find(marker);
        if (at != std::u16string::npos)
        {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

}  // namespace

// Attaches each licence name to the part or patch that brings it, unless the command line lists
// the licence as disabled and its text is shown to be the same. Parts and patches must be loaded
// before, since the rows are resolved to them by code.
void CDistribution::ReadLicenseAgreementTables()
{
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    if (!database->TableExists(u"ZTEULAProduct"))
    {
        // The flag records that the package has no licence table; a quiet run returns below
        // without setting it, so the two cases stay distinguishable.
        m_noLicenseTables = true;
        return;
    }
    DistributionHost& host = LoadHost();
    const CArdoCmdLine& cmdLine = host.GetCmdLine();
    if (IsQuietRun(cmdLine.m_nUILevel))
    {
        return;
    }
    CConfigInfo& config = LoadConfig();
    std::unique_ptr<TavoToolbox::ChecksumFile> checksums;
    try
    {
        // The name of the checksum list stands in the id file, while the list itself is looked for
        // below the volume's root. A failure anywhere in this block leaves the pointer null, and
        // the reading of the tables goes on.
        TavoToolbox::IniReader idFile(config.GetDistributionInfo()->GetIdFilePath().c_str());
        const std::u16string& name = idFile.FindSection(u"Volume Id").GetValue(u"MD5ChecksumFile");
        std::u16string path = config.GetDistributionInfo()->GetVolumeRootPath(GetCurrentRootPath().c_str());
        if (!path.empty() && path.back() != u'\\')
        {
            path += u'\\';
        }
        checksums =
            std::make_unique<TavoToolbox::ChecksumFile>(TavoToolbox::StrictPath((path + name).c_str(), 0));
    }
    catch (...)
    {
        // No list (file, section or key missing): licences are compared by name only.
        checksums.reset();
    }
    std::u16string rootText = GetCurrentRootPath();
    const TavoToolbox::StrictPath root(rootText.c_str(), TavoToolbox::StrictPath::Directory);
    // Decides whether a licence still has to be shown. Each doubt ends in true, so a licence is
    // dropped only when it is on the disabled list, its text file is known and the checksums
    // agree.
    auto stays = [&](const std::u16string& eula)
    {
        std::u16string masterChecksum;
        if (!cmdLine.GetDisabledEula(eula.c_str(), masterChecksum))
        {
            return true;
        }
        std::u16string file;
        for (int page : {kLicensePage, kSecondLicensePage})
        {
            CConfigInfo::DialogInfo* info = nullptr;
            // Both licence pages may know the text file; the first that supplies one wins, and the
            // second is then not asked.
            if (file.empty() && config.GetDialogInfo(page, info) && info != nullptr)
            {
                if (auto* licenses = dynamic_cast<CConfigInfo::LicenseDialogInfo*>(info))
                {
                    licenses->GetTextFileByType(eula, file);
                }
            }
        }
        // Without a text file or a checksum list it cannot be shown that the text is the same, so
        // the licence stays even though its name is on the disabled list.
        if (file.empty() || checksums == nullptr)
        {
            return true;
        }
        try
        {
            TavoToolbox::StrictPath relative;
            // The checksum list is queried by paths relative to the distribution's root, so the
            // root is taken off first. A result of 0 means that the text matches the checksum
            // handed over, and the licence is left out.
            TavoToolbox::StrictPath(file.c_str(), 0).GetRelativePath(root, relative);
            return checksums->CompareEntryMd5(relative, masterChecksum) != 0;
        }
        catch (...)
        {
            // A path that cannot be made relative or an entry that cannot be compared keeps the
            // licence.
            return true;
        }
    };
    MsiSmartPtr<MsiView> products = database->OpenView(u"SELECT `Eula`, `ProductCode` FROM `ZTEULAProduct`");
    products->Execute();
    while (MsiSmartPtr<MsiRecord> row = products->Fetch())
    {
        const std::u16string eula = Text(row, 1);
        if (stays(eula))
        {
            GetPartByProductCode(Text(row, 2).c_str()).GetEulas().push_back(eula);
        }
    }
    // The patch table is optional; without it the licences of the parts, read above, stand alone.
    if (!database->TableExists(u"ZTEULAPatch"))
    {
        return;
    }
    MsiSmartPtr<MsiView> patches =
        database->OpenView(u"SELECT `Eula`, `ProductId`, `ProductCode` FROM `ZTEULAPatch`");
    patches->Execute();
    while (MsiSmartPtr<MsiRecord> row = patches->Fetch())
    {
        const std::u16string eula = Text(row, 1);
        if (stays(eula))
        {
            // A patch is identified by its own id together with the product code, because one
            // patch can apply to several products.
            GetPatchByProductIdAndCode(Text(row, 2).c_str(), Text(row, 3).c_str()).GetEulas().push_back(eula);
        }
    }
}

// Stores the conditions as text under the page number, without evaluating them. A quiet run skips
// this, as it does the licences.
void CDistribution::ReadHideDialogConditions()
{
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    if (IsQuietRun(LoadHost().GetCmdLine().m_nUILevel) || !database->TableExists(u"ZTHideDialog"))
    {
        return;
    }
    MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT `Dialog`, `Condition` FROM `ZTHideDialog`");
    view->Execute();
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        const std::u16string dialog = Text(row, 1);
        for (const HiddenPage& page : kHiddenPages)
        {
            if (dialog == page.dialog)
            {
                m_hideDialogConditions.emplace(page.page, Text(row, 2));
                break;
            }
        }
    }
}

// An empty result stands both for a page without a row and for a row with an empty condition.
std::u16string CDistribution::GetHideDialogCondition(int page) const
{
    const auto found = m_hideDialogConditions.find(page);
    return found != m_hideDialogConditions.end() ? found->second : std::u16string();
}

// Logs the feature messages that apply, adds them to the map by feature and returns how many are
// fatal. Mode is the page that asks, and 0 takes the rows of every page. The map may be null when
// only the count and the log are wanted.
int CDistribution::CollectExtraFeatureInfo(int mode, ExtraFeatureInfoMap* map)
{
    DistributionHost& host = LoadHost();
    int fatal = 0;
    auto record = [&](const std::u16string& feature, ExtraFeatureInfo entry)
    {
        // Bit 1 of the attributes marks a fatal entry; attributes 3 count as fatal, attributes 2
        // as a warning.
        const bool isFatal = (entry.Attributes & 1) != 0;
        if (isFatal)
        {
            ++fatal;
        }
        host.Log(16, 0) << (isFatal ? u"Fatal Error!! \"" : u"Info/Warning: \"") << entry.Header << u"\" "
                        << entry.Info << TavoToolbox::GetTimeString() << u" ---" << ArdoLogOStream::flush;
        // Has to come after the log line, because the entry is moved into the map and its texts
        // are gone afterwards.
        if (map != nullptr)
        {
            (*map)[feature].push_back(std::move(entry));
        }
    };
    // True for a feature whose current state is 2 and whose action state is something else, so one
    // that keeps state 2 does not count.
    auto newlyInstalled = [](const CFeature& feature)
    { return feature.GetActionState() != 2 && feature.GetCurrentState() == 2; };
    try
    {
        CConfigInfo::PartInfo* main = LoadConfig().GetMergedPart();
        // The merged part's database is preferred; the distribution's own is used when there is no
        // merged part.
        MsiSmartPtr<MsiDatabase> database = main != nullptr ? main->GetDatabase() : GetDatabase();
        if (database->TableExists(u"ZTExtraFeatureInfo"))
        {
            // Mode 0 leaves out the DisplayComplete column, so a table without it can still be
            // read. Field 6 therefore exists only in the other modes, which is why the mode is
            // tested before it is read below.
            MsiSmartPtr<MsiView> view =
                database->OpenView(mode != 0 ? u"SELECT `Feature_`, `Condition`, `Attributes`, `Header`, "
                                               u"`Info`, `DisplayComplete` FROM "
                                               u"`ZTExtraFeatureInfo`"
                                             : u"SELECT `Feature_`, `Condition`, `Attributes`, `Header`, "
                                               u"`Info` FROM `ZTExtraFeatureInfo`");
            view->Execute();
            while (MsiSmartPtr<MsiRecord> row = view->Fetch())
            {
                const int attributes = row->GetInteger(3, 0);
                if (mode != 0 && !ShownOnPage(Text(row, 6), mode))
                {
                    continue;
                }
                // Page 4 takes only rows with bit 2 set and bit 1 clear: attributes 2 pass, while
                // 0, 1 and 3 are skipped. It therefore never reports a fatal row.
                if (mode == 4 && ((attributes & 2) == 0 || (attributes & 1) != 0))
                {
                    continue;
                }
                const std::u16string key = Text(row, 1);
                CFeature* feature = nullptr;
                try
                {
                    feature = FindFeature(key.c_str());
                }
                catch (const ObjectNotFound&)
                {
                    // A row for a feature that this distribution does not have is skipped without
                    // a log entry.
                    continue;
                }
                const std::u16string condition = Text(row, 2);
                // Stays false when the condition cannot be evaluated: the error is logged, the row
                // is dropped and the remaining rows are still read.
                bool applies = false;
                if (!condition.empty())
                {
                    try
                    {
                        applies = EvaluateCondition(condition.c_str()) == MSICONDITION_TRUE;
                    }
                    catch (const MsiInstallerError&)
                    {
                        host.Log(4098, 0) << u"Invalid condition on ExtraFeatureInfo for feature " << key
                                          << ArdoLogOStream::flush;
                    }
                }
                else
                {
                    // A row without a condition applies on most pages at once; page 8 shows it
                    // only for a feature that this install newly brings.
                    applies = mode != 8 || newlyInstalled(*feature);
                }
                if (applies)
                {
                    record(key, ExtraFeatureInfo{attributes, condition, Text(row, 4), Text(row, 5)});
                }
            }
        }
        bool fatalDependency = false;
        // The check runs before the loop and a result of 1 skips the rows altogether. Page 4 does
        // not ask for dependencies at all.
        if (mode != 4 && CheckExternalDependencies(fatalDependency) != 1)
        {
            for (const std::shared_ptr<OutsideDependencyRow>& row : m_thirdPartyDependencies)
            {
                // Only a row with cached state 0 is reported, and only if the feature that depends
                // on it is newly installed; a row not tied to a feature is passed over.
                if (row->CachedState != 0 || row->DependentFeature == nullptr ||
                    !newlyInstalled(*row->DependentFeature))
                {
                    continue;
                }
                // Bit 4 marks a dependency as optional. With attributes 0 the entry gets attribute
                // 1 and raises the fatal count; with attributes 4 it gets 0 and is logged as a
                // warning.
                const bool required = (row->Attributes & 4) == 0;
                // The minimum version is worked into the name first, and the combined text then
                // fills the single marker of the header.
                const std::u16string name =
                    row->VersionMin.empty()
                        ? row->Name
                        : FillArguments(LoadSetupString(223), {row->Name, row->VersionMin});
                record(row->DependentFeature->GetKey(),
                       ExtraFeatureInfo{required ? 1 : 0, u"",
                                        FillArguments(LoadSetupString(required ? 225 : 224), {name}),
                                        row->Info});
            }
        }
    }
    catch (const MsiInstallerError&)
    {
        // What was collected so far stands.
    }
    // Also reached after an installer error, so the count covers the entries recorded up to that
    // point.
    return fatal;
}
