/*
 * Shows per volume what the chosen features need against the free space, and ends with a code
 * telling whether the user may go on. FillVolumeList gathers the figures into m_volumes, writes
 * one row per volume and sets m_someVolumeShort. ShowDetails reads that flag, when the dialog is
 * shown and after each recalculation, to widen the dialog or restore it. The buttons and WM_CLOSE
 * then end the dialog from the figures of the last fill, without costing again.
 */
#include "wizard/CDiskCostDlg.h"

#include "wizard/CByteSizeFormatter.h"
#include "wizard/CNestedInstallerDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

// Marks a volume whose free space is not known. It has to be tested before any arithmetic, because
// cast to a signed 64-bit number it would read as -1 byte.
constexpr unsigned long long UnknownSpace = ~0ull;

std::u16string ItemText(const CWnd& dialog, int id)
{
    CStringW text;
    dialog.GetDlgItemText(id, text);
    return std::u16string(text.GetString());
}

}  // namespace

CDiskCostDlg::CDiskCostDlg(CNestedInstallerDialog* callingPage, CDistribution* distribution,
                           bool detailsAllowed)
    : CBaseDialog(TemplateId, callingPage),
      m_distribution(distribution),
      m_detailsAllowed(detailsAllowed),
      m_callingPage(callingPage)
{
}

void CDiskCostDlg::DoDataExchange(CDataExchange* pDX)
{
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DISK_MESSAGE, m_message);
    DDX_Control(pDX, IDC_DISK_LIST, m_list);
    DDX_Control(pDX, IDC_DISK_RETURN, m_returnButton);
}

BOOL CDiskCostDlg::OnInitDialog()
{
    // Comes before the columns are inserted because m_list must be attached to its control by
    // then.
    CBaseDialog::OnInitDialog();
    const UINT headers[] = {IDS_DISK_VOLUME, IDS_DISK_AVAILABLE, IDS_DISK_REQUIRED, IDS_DISK_REMAINING};
    for (int column = 0; column < 4; ++column)
    {
        m_list.InsertColumn(column, LoadWizardString(headers[column]).c_str());
    }
    // Sized once all are in: the last column fills what is left, so sizing each as it came made the
    // first fill the list and pushed the others out of sight.
    for (int column = 0; column < 4; ++column)
    {
        m_list.SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
    }
    FillVolumeList();
    return TRUE;
}

// Without a calling page the answer is no, so ShowDetails labels the return button Cancel and
// leaves out the hint about returning.
bool CDiskCostDlg::CallerIsChoicePage() const
{
    return m_callingPage != nullptr &&
           (m_callingPage->GetPageId() == eInstallationType || m_callingPage->GetPageId() == eFeatureTree);
}

// A cost source, when set, takes precedence over the distribution. With neither, the list stays
// empty and no volume counts as short.
void CDiskCostDlg::FillVolumeList()
{
    // While m_cursor is set, the WM_SETCURSOR handler keeps showing it, so the wait cursor
    // survives mouse messages handled during a long costing.
    m_cursor = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR previous = SetCursor(m_cursor);
    m_volumes.clear();
    if (m_costSource)
    {
        m_costSource(m_volumes);
    }
    else if (m_distribution != nullptr)
    {
        m_distribution->CalculateComponentCosts(m_volumes);
    }
    m_list.DeleteAllItems();
    // Has to be reset before the loop, which only ever turns it on. Otherwise a volume that was
    // short once would still count after the user freed space.
    m_someVolumeShort = false;

    const CByteSizeFormatter& sizes = GetByteSizeFormatter();
    const std::u16string unknown = LoadWizardString(IDS_DISK_UNKNOWN);
    int row = 0;
    for (const auto& [volume, space] : m_volumes)
    {
        const bool known = space.Free != UnknownSpace;
        const int item = m_list.InsertItem(row++, volume.c_str());
        const auto available = static_cast<uint64_t>(space.Free);
        // Signed so that the remaining space can go below zero: 500 available and 700 required
        // gives -200, where unsigned arithmetic would wrap to a huge number.
        const auto required = static_cast<int64_t>(space.Required);
        m_list.SetItemText(item, 1, known ? sizes.Format(available).c_str() : unknown.c_str());
        m_list.SetItemText(item, 2, sizes.Format(required).c_str());
        m_list.SetItemText(
            item, 3,
            known ? sizes.Format(static_cast<int64_t>(available) - required).c_str() : unknown.c_str());
        m_someVolumeShort |= !space.IsSufficient();
    }
    // Cleared before the cursor is put back, so that the next WM_SETCURSOR gets its normal
    // handling again.
    m_cursor = nullptr;
    SetCursor(previous != nullptr ? previous : LoadCursorW(nullptr, IDC_ARROW));
}

// MoveWindow places a child in its parent's client coordinates, while GetWindowRect answers in
// screen coordinates, hence the conversion.
RECT CDiskCostDlg::ChildRect(CWnd& child) const
{
    RECT rect{};
    child.GetWindowRect(&rect);
    ScreenToClient(&rect);
    return rect;
}

// Switches between the plain and the widened layout. The early return also protects the saved
// rectangles and texts: saving again while expanded would make the widened layout the one to go
// back to.
void CDiskCostDlg::ShowDetails(bool show)
{
    if (show == m_expanded)
    {
        return;
    }
    CWnd* close = GetDlgItem(IDCANCEL);
    CWnd* recalculate = GetDlgItem(IDC_DISK_RECALCULATE);
    if (close == nullptr || recalculate == nullptr)
    {
        return;
    }
    RECT dialog{};
    RECT list{};
    RECT message{};
    RECT closeRect{};
    if (show)
    {
        // The dialog's rectangle is in screen coordinates, the children's are in client
        // coordinates; each is later moved in its own system.
        GetWindowRect(&m_savedDialog);
        m_savedList = ChildRect(m_list);
        m_savedMessage = ChildRect(m_message);
        m_savedClose = ChildRect(*close);
        m_savedCloseText = ItemText(*this, IDCANCEL);
        m_savedMessageText = ItemText(*this, IDC_DISK_MESSAGE);
        m_savedReturnText = ItemText(*this, IDC_DISK_RETURN);

        // A dialog 600 wide grows by 200 to 800, and the message and the list each gain the same
        // 200.
        const int widening = (m_savedDialog.right - m_savedDialog.left) / 3;
        dialog = m_savedDialog;
        dialog.right += widening;
        message = m_savedMessage;
        message.right += widening;
        list = m_savedList;
        list.right += widening;
        // Only the top edge moves to make room for the message; the bottom stays where it was.
        list.top = message.bottom + 2;

        m_returnButton.MoveWindow(&m_savedClose);
        m_returnButton.ShowWindow(SW_SHOW);
        m_returnButton.EnableWindow(TRUE);
        const RECT recalculateRect = ChildRect(*recalculate);
        closeRect = m_savedClose;
        // Return takes the old place of the Close button, which moves on by the distance between
        // the right edges of Recalculate and Close. With edges at 200 and 300, Close moves 100 and
        // ends at 400.
        OffsetRect(&closeRect, m_savedClose.right - recalculateRect.right, 0);
        // OnCancel recognises the expanded state by this very caption.
        SetDlgItemText(IDCANCEL, LoadWizardString(IDS_DISK_CONTINUE).c_str());

        std::u16string text = LoadWizardString(IDS_DISK_SHORT);
        if (CallerIsChoicePage())
        {
            text += LoadWizardString(IDS_DISK_RETURN_HINT);
        }
        else
        {
            SetDlgItemText(IDC_DISK_RETURN, LoadWizardString(IDS_CANCEL).c_str());
        }
        text += LoadWizardString(IDS_DISK_CONTINUE_HINT);
        SetDlgItemText(IDC_DISK_MESSAGE, text.c_str());
        m_message.ShowWindow(SW_SHOW);
        m_expanded = true;
    }
    else
    {
        m_message.ShowWindow(SW_HIDE);
        dialog = m_savedDialog;
        list = m_savedList;
        message = m_savedMessage;
        closeRect = m_savedClose;
        SetDlgItemText(IDCANCEL, m_savedCloseText.c_str());
        SetDlgItemText(IDC_DISK_MESSAGE, m_savedMessageText.c_str());
        SetDlgItemText(IDC_DISK_RETURN, m_savedReturnText.c_str());
        m_returnButton.ShowWindow(SW_HIDE);
        m_returnButton.EnableWindow(FALSE);
        m_expanded = false;
    }
    MoveWindow(&dialog);
    m_list.MoveWindow(&list);
    m_message.MoveWindow(&message);
    close->MoveWindow(&closeRect);
    if (m_expanded)
    {
        // The last column takes what the others leave: a list 800 wide with three columns of 150
        // gives 800 - 450 - 4 = 346.
        const int others = m_list.GetColumnWidth(0) + m_list.GetColumnWidth(1) + m_list.GetColumnWidth(2);
        m_list.SetColumnWidth(3, (list.right - list.left) - others - 4);
    }
    CenterWindow();
}

void CDiskCostDlg::OnRecalculate()
{
    FillVolumeList();
    // Also folds the dialog back once enough space has been freed.
    ShowDetails(m_detailsAllowed && m_someVolumeShort);
}

void CDiskCostDlg::OnReturnToFeatures()
{
    // Any caller other than a choice page has no features to return to: Return cancels there.
    CloseWithVolumeState();
}

// Volumes with unknown free space never block, and an empty map ends with GoOn.
void CDiskCostDlg::CloseWithVolumeState()
{
    for (const auto& [volume, space] : m_volumes)
    {
        if (space.Free != UnknownSpace && !space.IsSufficient())
        {
            EndDialog(DiskFull);
            return;
        }
    }
    EndDialog(GoOn);
}

// One button has two meanings, told apart by its caption. Labelled Continue, it accepts the
// shortage and ends with GoOn; otherwise the volumes decide. The template's own caption must
// therefore differ from IDS_DISK_CONTINUE.
void CDiskCostDlg::OnCancel()
{
    if (ItemText(*this, IDCANCEL) == LoadWizardString(IDS_DISK_CONTINUE))
    {
        EndDialog(GoOn);
        return;
    }
    CloseWithVolumeState();
}

LRESULT CDiskCostDlg::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_SETCURSOR:
            if (m_cursor != nullptr)
            {
                SetCursor(m_cursor);
                // TRUE stops further processing, which would set the cursor back.
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_DISK_RECALCULATE)
            {
                OnRecalculate();
                return 0;
            }
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_DISK_RETURN)
            {
                OnReturnToFeatures();
                return 0;
            }
            break;
        case WM_CLOSE:
            // Does not go through OnCancel, so closing the window while a volume is known to be
            // short gives DiskFull even when the button reads Continue.
            CloseWithVolumeState();
            return 0;
        case WM_SHOWWINDOW:
        {
            const LRESULT result = CBaseDialog::GuardedWindowProc(message, wParam, lParam);
            if (wParam != 0)
            {
                // Runs after the base class has handled the message; a zero wParam means the
                // window is being hidden.
                ShowDetails(m_detailsAllowed && m_someVolumeShort);
            }
            return result;
        }
        default:
            break;
    }
    return CBaseDialog::GuardedWindowProc(message, wParam, lParam);
}

int RunDiskSpaceDialog(HWND page, CDistribution& distribution)
{
    // A window without a permanent object, or one of another class, gives null, and the dialog
    // then runs without a calling page.
    auto* caller = dynamic_cast<CNestedInstallerDialog*>(CWnd::FromHandlePermanent(page));
    CDiskCostDlg dialog(caller, &distribution, true);
    const INT_PTR result = dialog.DoModal();
    return result == CDiskCostDlg::DiskFull ? CDiskCostDlg::DiskFull
                                            : (result == CDiskCostDlg::GoOn ? CDiskCostDlg::GoOn : -1);
}
