/*
 * Applies a patch through Windows Installer and decides whether it is wanted. Install checks the
 * files, builds the property text and hands it over with the patch file or package. IsNeeded asks
 * for the patch itself, then for the action planned for the core product, then for the installed
 * version.
 */
#include "config/ArdoLogOStream.h"
#include "config/DistributionInfo.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "model/PartHost.h"
#include "model/PartInstall.h"
#include "toolbox/SystemUtilities.h"

int CPatch::Install()
{
    CConfigInfo::DistributionInfo* distributionInfo = m_patchInfo->GetOwner()->GetDistributionInfo();
    std::u16string missing;
    if (!m_patchInfo->VerifyOnDisk(missing))
    {
        ReportMissingFiles(m_patchInfo->GetOwner()->GetHost(),
                           distributionInfo != nullptr ? distributionInfo->GetTitle() : std::u16string(),
                           missing);
        return 2;
    }
    std::u16string command;
    if (m_type != 2)
    {
        // The v makes Windows Installer recache the package from its source, which fits a full
        // package; a patch file goes without it.
        command = m_isMsp ? u"REINSTALL=ALL REINSTALLMODE=omus " : u"REINSTALL=ALL REINSTALLMODE=vomus ";
    }
    command += u"REBOOT=Suppress ";
    const std::u16string path = m_patchInfo->GetFullPath();
    if (m_isMsp)
    {
        return static_cast<int>(MsiApplyPatchW(path.c_str(), nullptr, INSTALLTYPE_DEFAULT, command.c_str()));
    }
    const LANGID language = distributionInfo != nullptr ? distributionInfo->GetSelectedLanguage() : 0;
    const std::u16string root = m_distribution->GetCurrentRootPath();
    std::u16string transforms;
    std::u16string languagePath;
    if (m_patchInfo->GetLanguagePath(language, languagePath) && !languagePath.empty())
    {
        AppendTransform(transforms, languagePath, root);
    }
    if (distributionInfo != nullptr && !distributionInfo->GetStandardLanguageTransforms().empty())
    {
        AppendTransform(transforms, distributionInfo->GetStandardLanguageTransforms(), root);
    }
    if (!transforms.empty())
    {
        command += u"TRANSFORMS=" + QuoteInstallValue(transforms) + u" ";
    }
    return static_cast<int>(MsiInstallProductW(path.c_str(), command.c_str()));
}

bool CPatch::IsNeeded()
{
    // -1 means undecided. The first answer is kept, so later changes to the part actions do not
    // alter it.
    if (m_isNeeded != -1)
    {
        return m_isNeeded == 1;
    }
    auto decide = [this](bool needed)
    {
        m_isNeeded = needed ? 1 : 0;
        return needed;
    };
    WCHAR local[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const UINT known = MsiGetPatchInfoW(m_patchCode.c_str(), u"LocalPackage", local, &size);
    // ERROR_MORE_DATA means the path did not fit, which still proves the patch is known.
    if (known == ERROR_SUCCESS || known == ERROR_MORE_DATA)
    {
        return decide(false);
    }
    const uint64_t base = StringToVersion(m_baseProductVersion.c_str());
    for (size_t i = 0; CPart* part = m_distribution->GetPart(i); ++i)
    {
        if (part->GetProductCode() != m_coreProductCode)
        {
            continue;
        }
        const int action = part->GetPartAction();
        // With base 2.0, a part at 2.1 gives no for action 1 and yes for 3 or 4; a part at 1.9
        // gives no for all three. Other actions leave the decision to the installed version.
        if (StringToVersion(part->GetProductVersion().c_str()) >= base)
        {
            if (action == 1)
            {
                return decide(false);
            }
            if (action == 3 || action == 4)
            {
                return decide(true);
            }
        }
        else if (action == 1 || action == 3 || action == 4)
        {
            return decide(false);
        }
        break;
    }
    WCHAR version[256] = {};
    DWORD length = 255;
    const UINT answer = MsiGetProductInfoW(m_coreProductCode.c_str(), u"VersionString", version, &length);
    // A failed query, as for a product that is not installed, counts as not needed.
    return decide(answer == ERROR_SUCCESS && StringToVersion(version) >= base);
}
