/*
 * Shows what an install will do and, when the host writes a cache file, records the same summary
 * there. OnShowPage and PrepareDisplay each build the blocks anew from the distribution, the first
 * for the rich edit, the second in the past tense for the cache. Both pass on the Back button's
 * current caption, which the summary can name. Without a distribution both return at once. The
 * save button's id is taken again each time the wizard buttons are set up.
 */
#include "wizard/CConfirmStartDialog.h"

#include "engine/CDistribution.h"
#include "wizard/CTopDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/SummaryBlocks.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

CNestedInstallerDialogFactory<eConfirmStart, CConfirmStartDialog> g_confirmStartPage(
    20, u"ConfirmStart", new CConfigInfo::DialogInfoFactory());

std::u16string BackText(CTopDialog& frame)
{
    std::u16string text(256, u'\0');
    text.resize(static_cast<size_t>(
        ::GetDlgItemTextW(frame.m_hWnd, CTopDialog::BackId, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

CConfirmStartDialog::CConfirmStartDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_CONFIRM_START_PAGE, page, frame)
{
}

UINT CConfirmStartDialog::GetTitleId()
{
    return IDS_CONFIRM_START_TITLE;
}

UINT CConfirmStartDialog::GetSubtitleId()
{
    return IDS_CONFIRM_START_SUBTITLE;
}

BOOL CConfirmStartDialog::OnInitDialog()
{
    m_text.SubclassDlgItem(IDC_SUMMARY_TEXT, this);
    CNestedInstallerDialog::OnInitDialog();
    if (CDistribution* distribution = GetWizardHost().GetDistribution())
    {
        distribution->CheckForNewerVersions();
    }
    return TRUE;
}

void CConfirmStartDialog::InitWizardButtons()
{
    CNestedInstallerDialog::InitWizardButtons();
    // The frame removes added buttons whenever it shows a page.
    m_saveButton = GetFrame()->AddButton(LoadWizardString(IDS_SAVE_FILE));
}

void CConfirmStartDialog::OnCustomButton(UINT id)
{
    // Before a button is added m_saveButton is 0, so an id of 0 must not count as a match.
    if (id != 0 && id == m_saveButton)
    {
        SaveRichText(m_text.m_hWnd);
    }
}

void CConfirmStartDialog::OnShowPage()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return;
    }
    const auto blocks = MakeSummaryBlocks(*distribution, BackText(*GetFrame()), false);
    WriteSummary(m_text.m_hWnd, blocks);
    // Upgrading, updates, adding, removing and installer prompts: something to install.
    bool work = false;
    // Other blocks, such as the one for what cannot be installed, do not count: the page can then
    // show text and still keep Next off.
    for (size_t i = 1; i <= 5 && i < blocks.size(); ++i)
    {
        work = work || blocks[i]->HasContent();
    }
    if (!work)
    {
        CTopDialog* frame = GetFrame();
        frame->EnableNext(false);
        frame->EnableBack(true);
        frame->EnableCancel(true);
        frame->SetNextText(IDS_NEXT);
        frame->SetBackText(IDS_BACK);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SUMMARY_NEXT_HINT), SW_HIDE);
    }
    else
    {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SUMMARY_NEXT_HINT), SW_SHOW);
    }
}

void CConfirmStartDialog::PrepareDisplay()
{
    WizardHost& host = GetWizardHost();
    CDistribution* distribution = host.GetDistribution();
    if (distribution == nullptr || !host.IsWritingCacheFile())
    {
        return;
    }
    // The old records go first, so that preparing the page again does not pile up a second
    // summary.
    host.RemoveCacheFileElements(u"installSummary");
    const auto blocks = MakeSummaryBlocks(*distribution, BackText(*GetFrame()), true);
    WriteSummaryCacheRecords(blocks);
    host.WriteCacheFile();
}
