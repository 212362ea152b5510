/*
 * Asks whether the installer's certificate is to be trusted and stores the answer in the
 * distribution. The property names and texts come from the distribution by index, so the page
 * holds none of them itself. ShouldDisplay weighs the system version, the included certificate and
 * the stored trust setting; OnInitDialog fills the check box from a property, and OnNext writes
 * back to that property and to the trust setting.
 */
#include "wizard/CZTCertificateDialog.h"

#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

CNestedInstallerDialogFactory<eZTCertificate, CZTCertificateDialog> g_certificatePage(
    4, u"ZTCertificate", new CConfigInfo::DialogInfoFactory());

namespace
{

// The certificate information by index: 1 the install-certificate property, 2 the
// certificate-included property, 3 the check box's text, 4 the notice.
std::u16string CertificateInfo(CDistribution& distribution, int index)
{
    std::u16string text;
    distribution.GetCertificateInfo(index, text);
    return text;
}

}  // namespace

CZTCertificateDialog::CZTCertificateDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_CERTIFICATE_PAGE, page, frame)
{
}

UINT CZTCertificateDialog::GetTitleId()
{
    return IDS_CERTIFICATE_TITLE;
}

UINT CZTCertificateDialog::GetSubtitleId()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    // The subtitle depends on the distribution; without one the id is 0.
    return distribution != nullptr ? static_cast<UINT>(distribution->GetCertificateTextId()) : 0;
}

bool CZTCertificateDialog::ShouldDisplay()
{
    // A yes is final, while a no is worked out afresh on each call. OnNext may store "1" as the
    // trust setting, and a new check would then drop the page when the user comes back to it.
    if (m_decidedToShow)
    {
        return true;
    }
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return false;
    }
    // Stays empty if no property name is configured, and the page is then not shown.
    std::u16string included;
    const std::u16string property = CertificateInfo(*distribution, 2);
    if (!property.empty())
    {
        distribution->GetProperty(property.c_str(), included);
    }
    // Systems before Windows Server 2003, or an answer that is not a plain false: never.
    if (distribution->EvaluateCondition(u"VersionNT < 502") != MSICONDITION_FALSE || included.empty())
    {
        return false;
    }
    std::u16string trusted;
    distribution->AccessTrustSetting(true, trusted);
    std::u16string forced;
    distribution->GetProperty(u"ZTDISPLAYZTCERTIFICATE", forced);
    // A stored "1" hides the page unless the property ZTDISPLAYZTCERTIFICATE is "1"; any other
    // stored value, an empty one included, shows it.
    if (trusted == u"1" && forced != u"1")
    {
        return false;
    }
    m_decidedToShow = true;
    return true;
}

BOOL CZTCertificateDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return TRUE;
    }
    std::u16string value;
    const std::u16string property = CertificateInfo(*distribution, 1);
    if (!property.empty())
    {
        distribution->GetProperty(property.c_str(), value);
    }
    // No value yet counts as consent. A value other than empty, "1" or "0" leaves the box as the
    // template has it.
    if (value.empty() || value == u"1")
    {
        CheckDlgButton(IDC_CERTIFICATE_TRUST, BST_CHECKED);
    }
    else if (value == u"0")
    {
        CheckDlgButton(IDC_CERTIFICATE_TRUST, BST_UNCHECKED);
    }
    // An empty caption keeps the template's text, whereas the notice below is replaced even by an
    // empty one.
    if (const std::u16string caption = CertificateInfo(*distribution, 3); !caption.empty())
    {
        SetDlgItemText(IDC_CERTIFICATE_TRUST, caption.c_str());
    }
    SetDlgItemText(IDC_CERTIFICATE_NOTICE, CertificateInfo(*distribution, 4).c_str());
    return TRUE;
}

bool CZTCertificateDialog::OnNext()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return true;
    }
    const std::u16string property = CertificateInfo(*distribution, 1);
    const bool trust = IsDlgButtonChecked(IDC_CERTIFICATE_TRUST) == BST_CHECKED;
    if (!property.empty())
    {
        distribution->SetProperty(property.c_str(), trust ? u"1" : u"0");
    }
    // The two places write a refusal differently: the property gets "0", the trust setting an
    // empty string. The variable is needed because AccessTrustSetting also uses this argument to
    // return a value when reading.
    std::u16string value = trust ? u"1" : u"";
    distribution->AccessTrustSetting(false, value);
    return true;
}
