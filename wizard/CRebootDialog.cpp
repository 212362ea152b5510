/*
 * Fills a modal prompt with its title and text, and turns its two action buttons into a restart or
 * shutdown request to the wizard host before closing with the button's id.
 */
#include "wizard/CRebootDialog.h"

#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

CRebootDialog::CRebootDialog(CWnd* parent) : CDialog(IDD_REBOOT, parent) {}

BOOL CRebootDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_title.c_str());
    SetDlgItemText(IDC_REBOOT_TEXT, LoadWizardString(IDS_REBOOT_PROMPT).c_str());
    return TRUE;
}

BOOL CRebootDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The request's own result does not change the answer.
    switch (LOWORD(wParam))
    {
        case IDC_REBOOT_RESTART:
            GetWizardHost().RebootSystem(2);
            EndDialog(IDC_REBOOT_RESTART);
            return TRUE;
        case IDC_SHUT_DOWN:
            GetWizardHost().RebootSystem(1);
            EndDialog(IDC_SHUT_DOWN);
            return TRUE;
        // Swallowed so that Enter, which a dialog can turn into IDOK, does not close the prompt.
        case IDOK:
            return TRUE;
        default:
            return CDialog::OnCommand(wParam, lParam);
    }
}
