/*
 * Collects a name and a company and passes them on as installer properties or as spec file
 * entries. OnInitDialog picks the starting values through FirstOf and remembers the configured
 * property names, which OnNext later writes to. The two strings travel between members and edit
 * controls through DoDataExchange, so each UpdateData call has to stand on the right side of the
 * code that uses them. Spec file generation skips the prefilling and sends the answers to the spec
 * file instead of the distribution.
 */
#include "wizard/CUserInfoDialog.h"

#include "config/CSpecFileProcessor.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

CNestedInstallerDialogFactory<eUserInfo, CUserInfoDialog> g_userInfoPage(
    4, u"UserInfo", new CConfigInfo::UserInfoDialogInfoFactory());

namespace
{

// Cuts blanks from the end first, then counts those at the front, so "  Ann Lee \t" becomes "Ann
// Lee". Text of blanks alone is already empty after the first loop, and substr(0) then returns an
// empty string.
std::u16string Trimmed(const CStringW& text)
{
    std::u16string value = text.GetString();
    const auto blank = [](WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!value.empty() && blank(value.back()))
    {
        value.pop_back();
    }
    size_t first = 0;
    while (first < value.size() && blank(value[first]))
    {
        ++first;
    }
    return value.substr(first);
}

// The first non-empty of the spec file's answer, the configured default, the named property and
// the standard property.
std::u16string FirstOf(const std::u16string& answer, const std::u16string& configured,
                       const std::u16string& property, const WCHAR* standard)
{
    if (!answer.empty())
    {
        return answer;
    }
    if (!configured.empty())
    {
        return configured;
    }
    std::u16string value;
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return value;
    }
    // The named property ends the search only if GetProperty reports success; with no name
    // configured, or on failure, the standard property is asked. For the user name that is
    // USERNAME.
    if (!property.empty() && distribution->GetProperty(property.c_str(), value))
    {
        return value;
    }
    distribution->GetProperty(standard, value);
    return value;
}

}  // namespace

CUserInfoDialog::CUserInfoDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_USER_INFO_PAGE, page, frame)
{
}

UINT CUserInfoDialog::GetTitleId()
{
    return IDS_USER_INFO_TITLE;
}

UINT CUserInfoDialog::GetSubtitleId()
{
    return IDS_USER_INFO_SUBTITLE;
}

void CUserInfoDialog::DoDataExchange(CDataExchange* pDX)
{
    CNestedInstallerDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_USER_NAME, m_name);
    DDX_Text(pDX, IDC_USER_COMPANY, m_company);
}

BOOL CUserInfoDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    auto* info = dynamic_cast<CConfigInfo::UserInfoDialogInfo*>(GetConfiguration());
    WizardHost& host = GetWizardHost();
    if (info != nullptr && !host.IsSpecFileGenerationMode())
    {
        // Kept for OnNext. Without a configuration, or while a spec file is generated, both names
        // stay empty.
        m_userProperty = info->GetUserProperty();
        m_companyProperty = info->GetCompanyProperty();
        const CSpecFileProcessor* spec = host.GetSpecFileProcessor();
        // The string FirstOf returns lives until the end of the statement, long enough for the
        // CStringW to copy it.
        m_name = FirstOf(spec != nullptr ? spec->m_strUserName : std::u16string(), info->GetDefaultUser(),
                         m_userProperty, u"USERNAME")
                     .c_str();
        m_company = FirstOf(spec != nullptr ? spec->m_strCompanyName : std::u16string(),
                            info->GetDefaultCompany(), m_companyProperty, u"COMPANYNAME")
                        .c_str();
    }
    if (info != nullptr)
    {
        std::u16string extra;
        RECT place{};
        info->GetExtraText(extra, place);
        if (CWnd* edit = GetDlgItem(IDC_USER_EXTRA_TEXT); edit != nullptr && !extra.empty())
        {
            edit->SetWindowText(extra.c_str());
            // A rectangle without width or height leaves the control where the template put it;
            // any other is converted from dialog units before the move.
            if (place.right - place.left != 0 && place.bottom - place.top != 0)
            {
                MapDialogRectScaled(&place);
                edit->MoveWindow(&place, TRUE);
            }
            edit->ShowWindow(SW_SHOW);
        }
    }
    // Copies the members into the edit controls, so it has to follow the prefilling above.
    UpdateData(FALSE);
    return TRUE;
}

void CUserInfoDialog::InitSpecFileHelp()
{
    if (CSpecFileGenHelpDlg* help = GetSpecFileHelp())
    {
        help->SetHelpText(LoadWizardString(IDS_SPEC_HELP_DEFAULTS));
    }
}

bool CUserInfoDialog::OnNext()
{
    // Fetches what was typed; without it the members would still hold the starting values.
    UpdateData(TRUE);
    const std::u16string name = Trimmed(m_name);
    const std::u16string company = Trimmed(m_company);
    // The trimmed text goes back into the members, so GetName and GetCompany return the same
    // values that are handed on below.
    m_name = name.c_str();
    m_company = company.c_str();
    WizardHost& host = GetWizardHost();
    if (host.IsSpecFileGenerationMode())
    {
        if (CSpecFileProcessor* spec = host.GetSpecFileProcessor())
        {
            // Clearing comes before the writes, or it would take the new values with it.
            spec->ClearSection(u"UserInfo");
            spec->WriteValue(u"UserInfo", u"Name", name.c_str());
            spec->WriteValue(u"UserInfo", u"Company", company.c_str());
        }
        return true;
    }
    if (CDistribution* distribution = host.GetDistribution())
    {
        // The configured property is an addition, not a replacement: the standard property is set
        // in either case, and both get the same text. An empty answer is written too.
        if (!m_userProperty.empty())
        {
            distribution->SetProperty(m_userProperty.c_str(), name.c_str());
        }
        distribution->SetProperty(u"USERNAME", name.c_str());
        if (!m_companyProperty.empty())
        {
            distribution->SetProperty(m_companyProperty.c_str(), company.c_str());
        }
        distribution->SetProperty(u"COMPANYNAME", company.c_str());
    }
    return true;
}

LRESULT CUserInfoDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The base class handles the message first, and its result is returned whatever happens below.
    const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
    // wParam is nonzero when the window is being shown, so the focus returns to the name field on
    // every showing, not just the first.
    if (message == WM_SHOWWINDOW && wParam != 0)
    {
        if (CWnd* name = GetDlgItem(IDC_USER_NAME))
        {
            name->SetFocus();
        }
        if (GetWizardHost().IsSpecFileGenerationMode())
        {
            ShowSpecFileHelp();
        }
    }
    return result;
}
