/*
 * Lets the user decide whether Windows fast startup is switched off. The constructor takes the
 * fast-startup object from the distribution; ShouldDisplay asks it whether the page applies,
 * OnInitDialog takes the check box's default from it, and OnNext hands the choice back. A group
 * policy overrules that default. The box says "disable", so a checked box means fast startup goes
 * off.
 */
#include "wizard/CWinFastStartupDialog.h"

#include "config/DistributionInfo.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "toolbox/TavoWinFastStartup.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

CNestedInstallerDialogFactory<eWinFastStartup, CWinFastStartupDialog> g_fastStartupPage(
    4, u"WinFastStartup", new CConfigInfo::WinFastStartupDialogInfoFactory());

CWinFastStartupDialog::CWinFastStartupDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_FAST_STARTUP_PAGE, page, frame)
{
    if (CDistribution* distribution = GetWizardHost().GetDistribution())
    {
        // Points into the distribution and is not owned here, so the distribution must outlive the
        // page. Without one the pointer stays null and ShouldDisplay answers false.
        m_fastStartup = &distribution->GetWinFastStartup();
    }
}

UINT CWinFastStartupDialog::GetTitleId()
{
    return IDS_FAST_STARTUP_TITLE;
}

UINT CWinFastStartupDialog::GetSubtitleId()
{
    return IDS_FAST_STARTUP_SUBTITLE;
}

bool CWinFastStartupDialog::ShouldDisplay()
{
    const bool needed = m_fastStartup != nullptr && m_fastStartup->IsApplicable();
    GetWizardHost().Log(16, needed ? u"WinFastStartup: Dialog needs to be displayed."
                                   : u"WinFastStartup: Dialog does NOT need to be displayed.");
    return needed;
}

BOOL CWinFastStartupDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    // Both labels must be attached to their controls before any text, link or font is set on them.
    m_link.SubclassDlgItem(IDC_FAST_STARTUP_LINK, this);
    m_policy.SubclassDlgItem(IDC_FAST_STARTUP_POLICY, this);
    const CConfigInfo* config = GetWizardHost().GetConfig();
    // A missing configuration or missing distribution information counts as not OEM, which gives
    // the page with the link.
    const bool oem = config != nullptr && config->GetDistributionInfo() != nullptr &&
                     config->GetDistributionInfo()->IsOEM();
    if (oem)
    {
        m_link.ShowWindow(SW_HIDE);
        SetDlgItemText(IDC_FAST_STARTUP_TEXT, LoadWizardString(IDS_FAST_STARTUP_OEM_INFO).c_str());
    }
    else
    {
        m_link.SetText(LoadWizardString(IDS_FAST_STARTUP_LINK));
        m_link.SetLink(true, HelpAddress);
        SetDlgItemText(IDC_FAST_STARTUP_TEXT, LoadWizardString(IDS_FAST_STARTUP_INFO).c_str());
    }
    SetDlgItemText(IDC_FAST_STARTUP_DISABLE, LoadWizardString(IDS_FAST_STARTUP_DISABLE).c_str());
    // With no fast-startup object the box starts checked.
    const bool byDefault = m_fastStartup == nullptr || m_fastStartup->GetCheckboxDefault();
    CheckDlgButton(IDC_FAST_STARTUP_DISABLE, byDefault ? BST_CHECKED : BST_UNCHECKED);
    if (TavoToolbox::TavoWinFastStartup::IsForceEnabledByGroupPolicy())
    {
        GetWizardHost().Log(16, u"WinFastStartup is force enabled by group policy.");
        m_policy.SetText(LoadWizardString(IDS_FAST_STARTUP_POLICY));
        m_policy.SetFontBold(true);
        m_policy.ShowWindow(SW_SHOW);
        // Has to come after the default above, which would otherwise leave a checked box that the
        // user cannot clear.
        CheckDlgButton(IDC_FAST_STARTUP_DISABLE, BST_UNCHECKED);
        if (CWnd* box = GetDlgItem(IDC_FAST_STARTUP_DISABLE))
        {
            box->EnableWindow(FALSE);
        }
    }
    return TRUE;
}

bool CWinFastStartupDialog::OnNext()
{
    // A disabled box still reports its state, so under the policy this is false and SetUserChoice
    // gets false.
    const bool disable = IsDlgButtonChecked(IDC_FAST_STARTUP_DISABLE) == BST_CHECKED;
    if (m_fastStartup != nullptr)
    {
        m_fastStartup->SetUserChoice(disable);
    }
    // Logged even if there was no object to take the choice.
    GetWizardHost().Log(16,
                        std::u16string(u"WinFastStartup: The user clicked next on the dialog and the state "
                                       u"of the checkbox is: ") +
                            (disable ? u"1" : u"0"));
    return true;
}
