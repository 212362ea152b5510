/*
 * Every trigger of the prompt, be it opening, OK, typing, browsing or the arrival of a volume,
 * ends in ValidateFolder, which reads the controls, asks the derived class's IsExpectedMedia and
 * then either ends the dialog or shows the error. The two derived classes supply that check and
 * fill in the texts and the default folder. They keep plain pointers to the distribution, which
 * has to outlive the prompt. Their setters belong before the modal run, since OnInitDialog is what
 * copies the stored values into the controls.
 */
#include "wizard/CMediaPromptDlg.h"

#include <dbt.h>

#include "config/CLinkedDistribution.h"
#include "engine/MediaChecks.h"
#include "toolbox/Language.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/TavoAutoPlay.h"
#include "wizard/CBrowseForFolderDlg.h"
#include "wizard/MultibyteCodePage.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

std::u16string CurrentFolder()
{
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    // When the buffer is too small the call returns the size it needs and leaves no usable path,
    // so a length of MAX_PATH or more counts as failure.
    return length > 0 && length < MAX_PATH ? std::u16string(buffer) : std::u16string();
}

std::u16string VolumeRoot(const std::u16string& path)
{
    std::u16string root;
    return ::GetVolumeRootPath(path.c_str(), root) ? root : std::u16string();
}

// A drive letter with its colon alone, or a server name without a share: no folder to look in.
bool IsIncompleteLocation(const std::u16string& folder)
{
    // "D:" has two characters and is refused, while "D:\" has three and goes on. The check also
    // makes index 1 below valid.
    if (folder.size() <= 2)
    {
        return true;
    }
    // "\\server" has no backslash from index 2 on and is refused; "\\server\share" has one and
    // passes.
    return folder[1] == u'\\' && folder.find(u'\\', 2) == std::u16string::npos;
}

}  // namespace

CMediaPromptDlg::CMediaPromptDlg(CWnd* parent) : CBaseDialog(TemplateId, parent), m_folder(CurrentFolder())
{
    TavoAutoPlay::BeginSuppression();
}

CMediaPromptDlg::~CMediaPromptDlg()
{
    // Paired with the constructor's begin whether or not a window ever opened, so a prompt that
    // only checked the media leaves AutoPlay as it found it.
    TavoAutoPlay::EndSuppression();
}

void CMediaPromptDlg::SetParentWindow(CWnd* parent)
{
    if (m_hWnd != nullptr)
    {
        ::SetParent(m_hWnd, parent != nullptr ? parent->m_hWnd : nullptr);
    }
    else
    {
        m_pParentWnd = parent;
    }
}

void CMediaPromptDlg::DoDataExchange(CDataExchange* pDX)
{
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MEDIA_ERROR, m_errorLabel);
    // DDX_Text works on CStringW, so the members travel through temporaries and are written back
    // only when the controls are being read.
    CStringW prompt(m_prompt.c_str());
    CStringW folder(m_folder.c_str());
    DDX_Text(pDX, IDC_MEDIA_PROMPT, prompt);
    DDX_Text(pDX, IDC_MEDIA_FOLDER, folder);
    if (pDX->m_bSaveAndValidate)
    {
        m_prompt = prompt.GetString();
        m_folder = folder.GetString();
    }
}

BOOL CMediaPromptDlg::OnInitDialog()
{
    // Filling the edit control raises EN_CHANGE, which would start a validation before the texts
    // and buttons are set up.
    m_writingControls = true;
    CBaseDialog::OnInitDialog();
    m_errorLabel.SetTextColor(RGB(255, 0, 0));
    if (!m_caption.empty())
    {
        SetWindowText(m_caption.c_str());
    }
    if (!m_leftButton.empty())
    {
        SetDlgItemText(IDOK, m_leftButton.c_str());
    }
    if (!m_rightButton.empty())
    {
        SetDlgItemText(IDCANCEL, m_rightButton.c_str());
    }
    m_writingControls = false;
    // Ending the dialog from here closes it before the modal loop displays it.
    ValidateFolder();
    return TRUE;
}

void CMediaPromptDlg::OnOK()
{
    // The base handler is not called, because it would close the dialog with IDOK whatever the
    // folder holds.
    ValidateFolder();
}

void CMediaPromptDlg::ValidateFolder()
{
    // This replaces m_folder with the text of the edit control, so a folder set while the window
    // is open counts only once it has been written to the control.
    UpdateData(TRUE);
    if (!IsIncompleteLocation(m_folder) && IsExpectedMedia(m_folder))
    {
        m_errorLabel.ShowWindow(SW_HIDE);
        EndDialog(IDOK);
        return;
    }
    m_errorLabel.SetText(m_errorText);
    m_errorLabel.ShowWindow(SW_SHOW);
}

std::u16string CMediaPromptDlg::BrowseStartFolder(const std::u16string& folder)
{
    std::u16string floor = VolumeRoot(folder);
    if (!floor.empty() && floor.back() == u'\\')
    {
        // Cutting at a backslash leaves none at the end, so the floor is compared without one:
        // "D:\" becomes "D:", the length that "D:\a" is cut to.
        floor.pop_back();
    }
    std::u16string start = folder;
    while (!start.empty() && !::DirectoryExists(start.c_str()))
    {
        const size_t cut = start.find_last_of(u'\\');
        // Each pass cuts off the last component, so the loop ends. With no drive E:, "E:\a"
        // becomes "E:", which has no backslash left, and the Windows volume's root is taken
        // instead.
        if (cut != std::u16string::npos && start.size() >= floor.size())
        {
            start.resize(cut);
            continue;
        }
        WCHAR windows[MAX_PATH] = {};
        const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
        start = length > 0 && length < MAX_PATH ? VolumeRoot(windows) : std::u16string();
        break;
    }
    return start;
}

bool CMediaPromptDlg::BrowseForFolder(std::u16string& folder)
{
    CBrowseForFolderDlg browser(m_hWnd);
    browser.SetFolderLabel(LoadWizardString(IDS_BROWSE_FOLDER_LABEL));
    browser.SetLookInLabel(LoadWizardString(IDS_BROWSE_LOOK_IN));
    browser.SetSelectText(LoadWizardString(IDS_BROWSE_SELECT));
    CStringW caption;
    // Read from the window and not from m_caption, which is empty when the template's own caption
    // is in use.
    GetWindowText(caption);
    browser.SetTitle(caption.GetString());
    browser.SetPathMustExist(true);
    return browser.DoModal(folder);
}

void CMediaPromptDlg::OnBrowse()
{
    {
        // The inner block ends this object's life before ValidateFolder runs below.
        const MultibyteCodePage codePage(
            static_cast<int>(TavoToolbox::GetAnsiCodePageForLocale(GetUserDefaultLCID())));
        UpdateData(TRUE);
        std::u16string folder = BrowseStartFolder(m_folder);
        if (BrowseForFolder(folder))
        {
            m_folder = folder;
            // Writing the chosen folder would raise EN_CHANGE and validate at once; the flag
            // leaves that to the single call after the block.
            m_writingControls = true;
            UpdateData(FALSE);
            m_writingControls = false;
        }
    }
    ValidateFolder();
}

LRESULT CMediaPromptDlg::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_MEDIA_BROWSE && HIWORD(wParam) == BN_CLICKED)
            {
                OnBrowse();
                return 0;
            }
            if (LOWORD(wParam) == IDC_MEDIA_FOLDER && HIWORD(wParam) == EN_CHANGE)
            {
                if (!m_writingControls)
                {
                    ValidateFolder();
                }
                return 0;
            }
            break;
        case WM_DEVICECHANGE:
        {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            // lParam points to a broadcast header only for some events, so the event code is
            // tested before the header is read.
            if (wParam == DBT_DEVICEARRIVAL && header != nullptr &&
                header->dbch_devicetype == DBT_DEVTYP_VOLUME)
            {
                ValidateFolder();
            }
            return TRUE;
        }
        default:
            break;
    }
    return CBaseDialog::GuardedWindowProc(message, wParam, lParam);
}

void CSpannedCDPromptDlg::SetVolume(const CConfigInfo::DistributionInfo* distribution, int volume,
                                    const std::u16string& folder)
{
    m_distribution = distribution;
    m_volume = volume;
    if (distribution != nullptr)
    {
        SetPromptText(distribution->FormatDiskPrompt(volume));
    }
    SetCaption(LoadWizardString(IDS_INSERT_SOURCE));
    SetFolder(folder);
}

bool CSpannedCDPromptDlg::IsExpectedMedia(const std::u16string& folder)
{
    // Refusing here leaves the error text as it was; only a real mismatch sets the wrong-volume
    // text.
    if (m_distribution == nullptr || folder.empty())
    {
        return false;
    }
    const bool expected = VolumeHoldsDistribution(*m_distribution, folder, m_volume);
    if (!expected)
    {
        SetErrorText(LoadWizardString(IDS_WRONG_VOLUME));
    }
    return expected;
}

void CLinkedCDPromptDlg::SetLinkedDistribution(const CLinkedDistribution* linked,
                                               const std::u16string& currentRoot)
{
    // Stored even when null: the earlier texts stay, but IsExpectedMedia then refuses every
    // folder.
    m_linked = linked;
    if (linked == nullptr)
    {
        return;
    }
    SetPromptText(linked->m_diskPrompt);
    SetLeftButtonText(linked->m_leftButtonText);
    SetRightButtonText(linked->m_rightButtonText);
    SetCaption(!linked->m_diskPromptTitle.empty() ? linked->m_diskPromptTitle
                                                  : LoadWizardString(IDS_INSERT_SOURCE));

    const std::u16string root = VolumeRoot(currentRoot);
    const UINT driveType = root.empty() ? DRIVE_UNKNOWN : GetDriveTypeW(root.c_str());
    if (!linked->m_explicitPath && (driveType == DRIVE_REMOVABLE || driveType == DRIVE_CDROM))
    {
        // The next disc goes into the same drive.
        SetFolder(currentRoot);
        return;
    }
    if (linked->m_path.empty())
    {
        SetFolder(currentRoot);
        return;
    }
    // The media path as seen from the running distribution's root, without touching the process's
    // current folder (other threads resolve paths too).
    std::u16string joined;
    const std::u16string& path = linked->m_path;
    if (path.size() > 1 && (path[1] == u':' || (path[0] == u'\\' && path[1] == u'\\')))
    {
        joined = path;
    }
    else if (path[0] == u'\\')
    {
        // The path starts at the volume's root, so the root gives up its own backslash: "D:\" and
        // "\media" make "D:\media". path[0] exists because an empty path has already returned.
        joined = (root.empty() ? currentRoot : root.substr(0, root.size() - 1)) + path;
    }
    else
    {
        joined = currentRoot;
        EnsureTrailingBackslash(joined);
        joined += path;
    }
    WCHAR full[MAX_PATH] = {};
    // Resolves relative parts, so "D:\setup\..\disc2" becomes "D:\disc2". If the result does not
    // fit, the joined path is used as it is.
    const DWORD length = GetFullPathNameW(joined.c_str(), MAX_PATH, full, nullptr);
    SetFolder(length > 0 && length < MAX_PATH ? std::u16string(full) : joined);
}

bool CLinkedCDPromptDlg::IsExpectedMedia(const std::u16string& folder)
{
    if (m_linked == nullptr || folder.empty())
    {
        return false;
    }
    const bool expected = HoldsLinkedDistribution(*m_linked, folder);
    if (!expected)
    {
        SetErrorText(LoadWizardString(IDS_WRONG_VOLUME));
    }
    return expected;
}
