// Which parts the install runs, the baseline providers the machine needs, the values every part
// takes from the merged session, and the required-patch check.
#include "config/CConfigInfo.h"
#include "config/PageConfigs.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Version.h"

namespace
{

bool IsHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A merge module's directories end in "." and a GUID written 8_4_4_4_12.
bool HasModuleSuffix(const std::u16string& name)
{
    static const int groups[] = {8, 4, 4, 4, 12};
    // The dot, 32 hex digits and 4 underscores make 37 characters; a shorter name cannot carry the
    // suffix.
    const size_t length = 1 + 8 + 4 + 4 + 4 + 12 + 4;
    if (name.size() < length || name[name.size() - length] != u'.')
    {
        return false;
    }
    size_t at = name.size() - length + 1;
    for (int g = 0; g < 5; ++g)
    {
        for (int i = 0; i < groups[g]; ++i, ++at)
        {
            if (!IsHex(name[at]))
            {
                return false;
            }
        }
        // The index moves past the underscore within this test, so the next group starts on its
        // first digit. The fifth group has no separator behind it and ends the name.
        if (g < 4 && name[at++] != u'_')
        {
            return false;
        }
    }
    return true;
}

// Windows Installer treats names without lower-case letters as public. Digits, underscores and
// dots pass too, so a module directory can get through this test and needs HasModuleSuffix to be
// told apart.
bool HasNoLowerCase(const std::u16string& name)
{
    for (char16_t c : name)
    {
        if (c >= u'a' && c <= u'z')
        {
            return false;
        }
    }
    return true;
}

bool EndsWith(const std::u16string& text, std::u16string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The session's value cut to what a buffer of `characters` (with its terminator) holds.
std::u16string CutProperty(CDistribution& distribution, const std::u16string& name, size_t characters)
{
    std::u16string value;
    distribution.GetProperty(name.c_str(), value);
    // One place is kept for the terminator: a buffer of 25 leaves at most 24 characters of the
    // value.
    if (value.size() > characters - 1)
    {
        value.resize(characters - 1);
    }
    return value;
}

// The minimum is inclusive and the maximum exclusive; a bound of 0 is open. With 4.0 to 4.5,
// version 4.0 is in and 4.5 is out. Two zero bounds mean that no range was given and match
// nothing, as does an empty value.
bool InRange(const std::u16string& value, uint64_t minimum, uint64_t maximum)
{
    if (value.empty() || (minimum == 0 && maximum == 0))
    {
        return false;
    }
    const uint64_t version = TavoToolbox::ParseVersion(value.c_str());
    return (minimum == 0 || version >= minimum) && (maximum == 0 || version < maximum);
}

bool IsProviderNeeded(const CConfigInfo::CfxBaselinePartInfo& provider, const std::u16string& driver,
                      const std::u16string& secondary)
{
    // The version list is searched as plain text: driver 4.0.30319 matches when the list contains
    // v4.0.30319. A hit decides at once; otherwise either the driver's or the secondary driver's
    // range is enough.
    if (!provider.GetVersions().empty() && !driver.empty() &&
        provider.GetVersions().find(u"v" + driver) != std::u16string::npos)
    {
        return true;
    }
    return InRange(driver, provider.GetVersionMin(), provider.GetVersionMax()) ||
           InRange(secondary, provider.GetSecondaryVersionMin(), provider.GetSecondaryVersionMax());
}

}  // namespace

// Fills the list in two steps, first the parts with an action, then the baseline providers the
// machine needs, and afterwards collects the shared directories and properties and hands them to
// each listed part. The order matters, because a part added later would miss those values.
void CDistribution::CollectPartsToInstall(std::vector<CPart*>& parts)
{
    CConfigInfo& config = InstallConfig();
    CConfigInfo::DialogInfo* dialog = nullptr;
    config.GetDialogInfo(2, dialog);
    const auto* userInfo = dynamic_cast<CConfigInfo::UserInfoDialogInfo*>(dialog);

    // The caller's vector is rebuilt from nothing, so a repeated call does not list a part twice.
    parts.clear();
    for (size_t i = 0; i < GetPartCount(); ++i)
    {
        if (GetPart(i)->HasAction())
        {
            parts.push_back(GetPart(i));
        }
    }

    const std::u16string& coreUpgradeCode = config.GetCfxCoreUpgradeCodes();
    CPart* core = coreUpgradeCode.empty() ? nullptr : GetDependencyListEntry(coreUpgradeCode.c_str(), 0);
    // Baseline providers are considered only when the core part itself is going to be acted on.
    if (core != nullptr && core->HasAction())
    {
        // Needed providers are gathered first and added after the loop, so the presence test sees
        // the parts as they were before and is not influenced by a provider added a moment
        // earlier.
        std::vector<CConfigInfo::CfxBaselinePartInfo*> needed;
        for (size_t i = 0; i < config.GetCfxBaselinePartCount(); ++i)
        {
            CConfigInfo::CfxBaselinePartInfo* provider = config.GetCfxBaselinePartInfo(i);
            // The provider's code is cut to the length of the core code, so that the lookup below
            // compares codes of the same form.
            const std::u16string own = provider->GetUpgradeCode().substr(0, coreUpgradeCode.size());
            bool present = false;
            // Several parts can share one upgrade code; the index runs until the lookup returns
            // null, and one part with an action is enough to make the provider unnecessary.
            for (size_t n = 0; CPart* part = GetDependencyListEntry(own.c_str(), n); ++n)
            {
                present = present || part->HasAction();
            }
            if (present || provider->IsInstalledVersionNewer())
            {
                continue;
            }
            const std::u16string driver = CutProperty(*this, provider->GetDriverProperty(), 25);
            const std::u16string secondary =
                provider->GetSecondaryDriverProperty().empty()
                    ? std::u16string()
                    : CutProperty(*this, provider->GetSecondaryDriverProperty(), 260);
            if (IsProviderNeeded(*provider, driver, secondary))
            {
                needed.push_back(provider);
            }
        }
        for (CConfigInfo::CfxBaselinePartInfo* provider : needed)
        {
            // AddPart may add nothing, which only the part count reveals. When it did add one, the
            // new part is the last; it is marked as forced because it was not in the list of parts
            // with an action.
            const size_t before = GetPartCount();
            AddPart(*provider, true);
            if (GetPartCount() > before)
            {
                CPart* part = GetPart(GetPartCount() - 1);
                part->SetForcedInstall();
                parts.push_back(part);
            }
        }
    }
    // Set after the providers are appended, so that the count includes them.
    SetInstallPartCount(static_cast<int>(parts.size()));

    MsiSmartPtr<MsiSession> session = GetSession();
    NameValueMap& directories = GetCommonDirectories();
    NameValueMap& values = GetCommonProperties();
    // Without a session the directory and property tables are skipped, but the steps below still
    // run with whatever the maps hold.
    if (session)
    {
        MsiSmartPtr<MsiDatabase> database = session->GetActiveDatabase();
        MsiOmegaString text;
        MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT Directory FROM Directory");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            const std::u16string name = row->GetString(text, 1).c_str();
            if (HasNoLowerCase(name) && !HasModuleSuffix(name))
            {
                directories[name] = GetTargetPath(name.c_str());
            }
        }
        view = database->OpenView(u"SELECT Property FROM Property");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            const std::u16string name = row->GetString(text, 1).c_str();
            // DETECTED64 needs its own test, since a name with that ending does not end in
            // DETECTED.
            if (EndsWith(name, u"INCLUDED") || EndsWith(name, u"DETECTED") || EndsWith(name, u"DETECTED64"))
            {
                std::u16string value;
                GetProperty(name.c_str(), value);
                values[name] = value;
            }
        }
    }
    if (userInfo != nullptr)
    {
        for (const std::u16string* name : {&userInfo->GetCompanyProperty(), &userInfo->GetUserProperty()})
        {
            // Either property name may be left unconfigured; an empty one would otherwise become a
            // key in the shared values.
            if (!name->empty())
            {
                std::u16string value;
                GetProperty(name->c_str(), value);
                values[*name] = value;
            }
        }
    }
    // Has to come before the loop, so that the parts receive the merged values as well.
    CollectMergedPropertyValues(values);
    for (CPart* part : parts)
    {
        part->CollectDirectoriesAndProperties(session, directories, values);
    }
    // A count of -1 means that the patches have not been counted yet; CheckRequiredPatches
    // replaces it with a real count.
    if (m_installablePatchCount == -1)
    {
        CheckRequiredPatches();
    }
}

// Counts the installable patches and throws at the first one that is required but not installable.
// A patch that is not installable and has no patch info counts as optional and is passed over.
void CDistribution::CheckRequiredPatches()
{
    m_installablePatchCount = 0;
    for (size_t i = 0; i < GetPatchCount(); ++i)
    {
        CPatch& patch = *GetPatch(i);
        if (patch.IsInstallable())
        {
            ++m_installablePatchCount;
            continue;
        }
        if (patch.GetPatchInfo() != nullptr && patch.GetPatchInfo()->IsRequired())
        {
            // The state of the product the patch belongs to goes into the error, so that the
            // message can show why the patch does not fit.
            const INSTALLSTATE state = MsiQueryProductStateW(patch.GetProductCode().c_str());
            throw MissingPatchReq(__FILE__, __LINE__, patch.GetProductName().c_str(),
                                  GetInstallStateName(state));
        }
    }
}
