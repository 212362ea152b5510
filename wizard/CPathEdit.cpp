/*
 * Shows a folder path in an edit control and checks typed text as the target folder of a directory
 * property. SetPath stores and displays a value, while Validate reads the control without storing
 * what it finds, so GetPath goes on returning the value set last. The check has two stages, the
 * form of the path and then the restrictions of the distribution.
 */
#include "wizard/CPathEdit.h"

#include "msi/InstallerError.h"
#include "toolbox/Language.h"
#include "toolbox/ResourceModule.h"
#include "wizard/MultibyteCodePage.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

void CPathEdit::SetPath(const std::u16string& path)
{
    m_path = path;
    SetWindowText(m_path.c_str());
}

bool CPathEdit::Validate(const WCHAR* property, const std::u16string& previous, const std::u16string& caption,
                         bool offerReset, bool apply)
{
    CString typed;
    GetWindowText(typed);
    const std::u16string text = typed.GetString();
    std::u16string error;
    bool wellFormed = true;
    try
    {
        const MultibyteCodePage codePage(
            static_cast<int>(TavoToolbox::GetAnsiCodePageForLocale(GetUserDefaultLCID())));
        wellFormed = GetWizardHost().ValidateTargetPath(text.c_str());
    }
    catch (const WindowsError& failure)
    {
        MsiOmegaString description;
        failure.Describe(description);
        error = description.c_str();
        // A folder that does not exist yet is a fine target.
        const DWORD code = failure.GetErrorCode();
        // With these codes the restrictions are still checked; with any other code that check is
        // skipped and the failure's description becomes the question's first line.
        wellFormed = code == 0 || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    }
    const bool valid =
        wellFormed && GetWizardHost().ValidateDirectoryRestrictions(property, text.c_str(), error, apply);
    if (valid)
    {
        return true;
    }
    if (!offerReset)
    {
        return false;
    }
    const std::u16string question = error + u"\n" + LoadWizardString(IDS_RESET_PATH);
    if (MessageBoxW(m_hWnd, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
    {
        // Taking the previous value back counts as success, so the caller goes on with that path
        // instead of the typed one.
        SetPath(previous);
        return true;
    }
    SendMessage(EM_SETSEL, 0, -1);
    SendMessage(EM_SCROLLCARET);
    if (CWnd* parent = GetParent())
    {
        parent->EnableWindow(TRUE);
    }
    SetFocus();
    return false;
}
