// The feature list dialogs' common layout, painting and focus.
#include "featureui/CFeatureListDialog.h"

#include "wizard/WizardHost.h"

namespace
{

// Dialog units of the description's edge and of the gaps.
constexpr int kEdge = 7;
constexpr int kGap = 5;

}  // namespace

// The search resumes behind the inserted text, so an insert that itself holds "%1" is not expanded
// again and the loop ends. With "%1 needs %1" and the insert "A%1", the first hit at 0 gives "A%1
// needs %1" and the next search starts at 3, finding the mark at 10. A digit after the mark is not
// looked at: "%10" becomes the insert followed by "0".
std::u16string FormatPercentOne(std::u16string text, const std::u16string& insert)
{
    for (size_t at = text.find(u"%1"); at != std::u16string::npos; at = text.find(u"%1", at + insert.size()))
    {
        text.replace(at, 2, insert);
    }
    return text;
}

BEGIN_MESSAGE_MAP(CFeatureListDialog, CBaseDialog)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CFeatureListDialog::CFeatureListDialog(UINT templateId, CFeatureTreeCtrl* tree, int listId, int actionId,
                                       int closeId, UINT descriptionFormat)
    : CBaseDialog(templateId, tree),
      m_tree(tree),
      m_listId(listId),
      m_actionId(actionId),
      m_closeId(closeId),
      m_descriptionFormat(descriptionFormat)
{
}

BOOL CFeatureListDialog::CreateHidden()
{
    return CBaseDialog::Create(GetTemplateId(), m_tree);
}

void CFeatureListDialog::DoDataExchange(CDataExchange* pDX)
{
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, m_listId, m_list);
}

void CFeatureListDialog::InitList(LPCWSTR heading)
{
    m_list.InsertColumn(0, heading, LVCFMT_LEFT);
    CenterWindow();
}

void CFeatureListDialog::LayOut()
{
    // A size message can arrive before DoDataExchange has attached the list, and there is nothing
    // to place until then.
    if (!m_list.m_hWnd)
    {
        return;
    }
    CRect client;
    GetClientRect(&client);
    // Left and top: the edge; right and bottom: the gap (each scaled on its own axis).
    CRect units(kEdge, kEdge, kGap, kGap);
    MapDialogRectScaled(&units);
    const int gapX = units.right;
    const int gapY = units.bottom;

    // The description's height as it wraps in the dialog font.
    m_descriptionRect = CRect(units.left, units.top, client.right - units.left, units.top);
    CClientDC dc(this);
    const HFONT font = GetWizardHost().GetDialogFont();
    const HGDIOBJ old = font ? SelectObject(dc.m_hDC, font) : nullptr;
    // The measuring starts from a rectangle of no height and works on a copy. DT_CALCRECT may also
    // widen it for a word longer than the line, so only the bottom is taken back and the side
    // margins stay.
    RECT measured = m_descriptionRect;
    DrawTextW(dc.m_hDC, m_description.c_str(), static_cast<int>(m_description.size()), &measured,
              DT_WORDBREAK | DT_CALCRECT | m_descriptionFormat);
    if (old)
    {
        SelectObject(dc.m_hDC, old);
    }
    m_descriptionRect.bottom = measured.bottom;

    CRect list;
    m_list.GetWindowRect(&list);
    ScreenToClient(&list);
    // Only the top edge moves. The bottom stays where it was, so a longer description makes the
    // list shorter and leaves the button row alone.
    list.top = m_descriptionRect.bottom + gapY;
    m_list.MoveWindow(&list, FALSE);

    CWnd* action = GetDlgItem(m_actionId);
    CWnd* close = GetDlgItem(m_closeId);
    // Without a feature there is nothing to ask OffersAction about, so the description and the
    // list are placed but the buttons stay as they are.
    if (!m_feature || !action || !close)
    {
        return;
    }
    const bool offered = OffersAction();
    action->ShowWindow(offered ? SW_SHOW : SW_HIDE);
    auto place = [&](CWnd* button, int left)
    {
        CRect rect;
        button->GetWindowRect(&rect);
        ScreenToClient(&rect);
        button->MoveWindow(left, rect.top, rect.Width(), rect.Height(), FALSE);
    };
    CRect closeRect;
    close->GetWindowRect(&closeRect);
    if (offered)
    {
        CRect actionRect;
        action->GetWindowRect(&actionRect);
        // The gap between the buttons is centred, not the pair. With a client width of 200, a gap
        // of 10 and an action button 60 wide, the action button runs from 35 to 95 and Close
        // starts at 105.
        place(action, (client.Width() - gapX) / 2 - actionRect.Width());
        place(close, (client.Width() + gapX) / 2);
    }
    else
    {
        place(close, (client.Width() - closeRect.Width()) / 2);
    }
}

void CFeatureListDialog::OnSize(UINT type, int cx, int cy)
{
    CBaseDialog::OnSize(type, cx, cy);
    LayOut();
}

void CFeatureListDialog::OnPaint()
{
    CPaintDC dc(this);
    SetBkMode(dc.m_hDC, TRANSPARENT);
    const HFONT font = GetWizardHost().GetDialogFont();
    const HGDIOBJ old = font ? SelectObject(dc.m_hDC, font) : nullptr;
    // The font, flags and rectangle have to match those LayOut measured with, or the text would
    // wrap differently and be cut off or leave a hole above the list.
    RECT rect = m_descriptionRect;
    DrawTextW(dc.m_hDC, m_description.c_str(), static_cast<int>(m_description.size()), &rect,
              DT_WORDBREAK | m_descriptionFormat);
    if (old)
    {
        SelectObject(dc.m_hDC, old);
    }
}

void CFeatureListDialog::OnShowWindow(BOOL show, UINT status)
{
    CBaseDialog::OnShowWindow(show, status);
    if (show)
    {
        // The dialog is hidden and shown again rather than recreated, so the focus is put on Close
        // at each showing instead of staying where it was last.
        if (CWnd* close = GetDlgItem(m_closeId))
        {
            close->SetFocus();
        }
    }
}
