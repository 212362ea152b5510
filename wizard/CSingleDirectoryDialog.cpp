/*
 * Builds a page with one row per configured directory and moves folder paths between its edit
 * boxes and the distribution. OnInitDialog creates the rows from the page's configuration, showing
 * the page rereads their folders, and Browse changes one row's text. OnNext validates the rows in
 * order and then refreshes the distribution's install level if a folder changed. While a spec file
 * is generated, the distribution is left alone and OnNext records the typed folders instead. These
 * steps share m_rows, where a row's position also gives its Browse button's id.
 */
#include "wizard/CSingleDirectoryDialog.h"

#include "config/CSpecFileProcessor.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "msi/InstallerError.h"
#include "toolbox/FormatWString.h"
#include "toolbox/Language.h"
#include "toolbox/SystemUtilities.h"
#include "wizard/CBrowseForFolderDlg.h"
#include "wizard/CTopDialog.h"
#include "wizard/MultibyteCodePage.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

CNestedInstallerDialogFactory<eSingleDirectory, CSingleDirectoryDialog> g_singleDirectoryPage(
    4, u"SingleDirectory", new CConfigInfo::SingleDirectoryDialogInfoFactory());

namespace
{

std::u16string WindowText(const CWnd& window)
{
    CStringW text;
    window.GetWindowText(text);
    return text.GetString();
}

// The distribution's target path of the directory; empty (and `undefined` set) when the session
// does not know it.
std::u16string TargetPath(const std::u16string& property, bool* undefined = nullptr)
{
    // Without a distribution the result is empty but `undefined` stays untouched, so OnInitDialog
    // reports a developer error just for directories the session rejects.
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return {};
    }
    try
    {
        return distribution->GetTargetPath(property.c_str());
    }
    catch (const MsiInstallerError&)
    {
        if (undefined != nullptr)
        {
            *undefined = true;
        }
        return {};
    }
}

}  // namespace

CSingleDirectoryDialog::CSingleDirectoryDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_SINGLE_DIRECTORY_PAGE, page, frame)
{
}

CSingleDirectoryDialog::~CSingleDirectoryDialog() = default;

UINT CSingleDirectoryDialog::GetTitleId()
{
    return IDS_DESTINATION_TITLE;
}

UINT CSingleDirectoryDialog::GetSubtitleId()
{
    return IDS_DESTINATION_SUBTITLE;
}

void CSingleDirectoryDialog::InitSpecFileHelp()
{
    if (CSpecFileGenHelpDlg* help = GetSpecFileHelp())
    {
        help->SetHelpText(LoadWizardString(IDS_SPEC_HELP_DEFAULTS));
    }
}

BOOL CSingleDirectoryDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    auto* info = dynamic_cast<CConfigInfo::SingleDirectoryDialogInfo*>(GetConfiguration());
    // Without a configuration of this type the page stays empty, and OnNext later succeeds with no
    // rows to validate.
    if (info == nullptr)
    {
        return TRUE;
    }
    const bool generating = GetWizardHost().IsSpecFileGenerationMode();
    if (!generating)
    {
        // Has to come before the count, from which the rows are spaced.
        info->PruneDirectories();
    }
    const int count = static_cast<int>(info->GetDirectoryCount());
    RECT page{};
    GetWindowRect(&page);
    ScreenToClient(&page);
    const int height = page.bottom;
    // The text's rectangle is taken as configured, without a conversion; one that reaches the
    // page's bottom counts as none, so the rows never lie outside the page.
    int textBottom = info->GetDirectoryTextRect().bottom;
    if (textBottom >= height || textBottom < 0)
    {
        textBottom = 0;
    }
    // Spreads the rows evenly below the text; the extra 1 leaves room at the bottom and avoids a
    // division by zero without rows. With a height of 300, a text bottom of 60 and two rows, the
    // pitch is 240 / 3 = 80 and the tops are 116 and 196. The 24 is about half of a row's 49,
    // which centres rows on the pitch lines.
    const int pitch = (height - textBottom) / (count + 1);
    int top = textBottom + pitch - 24;
    for (int index = 0; index < count; ++index)
    {
        std::u16string property;
        std::u16string label;
        info->GetDirectory(static_cast<size_t>(index), property, label);
        std::u16string folder;
        if (!generating)
        {
            bool undefined = false;
            folder = TargetPath(property, &undefined);
            if (undefined)
            {
                std::u16string text;
                FormatWString(text,
                              u"Developer Error on ini file [SingleDirectoryDialog] section. Property %s is "
                              u"undefined in the Directory table.",
                              property.c_str());
                MessageBoxW(m_hWnd, text.c_str(), LoadWizardString(IDS_ERROR).c_str(), MB_OK);
            }
        }
        // An undefined property still gets its row, with an empty folder.
        AddRow(property, label, folder, top);
        top += pitch;
    }
    return TRUE;
}

void CSingleDirectoryDialog::AddRow(const std::u16string& property, const std::u16string& label,
                                    const std::u16string& folder, int top)
{
    // Allocated separately so that the control objects keep their addresses when the vector grows.
    auto row = std::make_unique<DirectoryRow>();
    row->property = property;
    // Controls created in code do not take over the dialog's font, so they are given it by
    // message.
    const auto pageFont = reinterpret_cast<WPARAM>(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
    row->group.Create(label.c_str(), WS_CHILD | WS_VISIBLE | BS_GROUPBOX, CRect(60, top, 536, top + 49), this,
                      static_cast<UINT>(-1));
    row->group.SendMessage(WM_SETFONT, pageFont, TRUE);
    row->edit.Create(
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL | ES_NOHIDESEL,
        CRect(69, top + 18, 440, top + 41), this, static_cast<UINT>(-1));
    row->edit.SendMessage(WM_SETFONT, pageFont, TRUE);
    row->edit.SetPath(folder);
    // Taken before the row is added, so the first row gets 5000 and the id minus FirstBrowseId is
    // the row's index.
    const UINT id = FirstBrowseId + static_cast<UINT>(m_rows.size());
    row->browse.Create(LoadWizardString(IDS_BROWSE).c_str(), WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP,
                       CRect(447, top + 18, 522, top + 41), this, id);
    // The Browse button matches the frame's Cancel button and falls back to the page's font if
    // there is none.
    WPARAM buttonFont = pageFont;
    if (CWnd* cancel = GetFrame()->GetDlgItem(IDCANCEL))
    {
        buttonFont = static_cast<WPARAM>(cancel->SendMessage(WM_GETFONT));
    }
    row->browse.SendMessage(WM_SETFONT, buttonFont, TRUE);
    m_rows.push_back(std::move(row));
}

// Overwrites the edit boxes, so text that was typed but not taken over by Next is lost when the
// page is shown again.
void CSingleDirectoryDialog::RefreshFromDistribution()
{
    for (const auto& row : m_rows)
    {
        row->edit.SetPath(TargetPath(row->property));
    }
}

void CSingleDirectoryDialog::Browse(size_t index)
{
    if (index >= m_rows.size())
    {
        return;
    }
    DirectoryRow& row = *m_rows[index];
    // A named object, so it lives until the function returns and spans the modal chooser.
    const MultibyteCodePage codePage(
        static_cast<int>(TavoToolbox::GetAnsiCodePageForLocale(GetUserDefaultLCID())));
    CBrowseForFolderDlg browser(m_hWnd);
    browser.SetTitle(LoadWizardString(IDS_BROWSE_TITLE));
    browser.SetFolderLabel(LoadWizardString(IDS_BROWSE_FOLDER_LABEL));
    browser.SetLookInLabel(LoadWizardString(IDS_BROWSE_LOOK_IN));
    browser.SetSelectText(LoadWizardString(IDS_BROWSE_SELECT));
    // Goes in as the starting folder and comes back as the choice; if the chooser is cancelled,
    // the row keeps its text.
    std::u16string folder = WindowText(row.edit);
    if (browser.DoModal(folder))
    {
        EnsureTrailingBackslash(folder);
        row.edit.SetPath(folder);
    }
}

BOOL CSingleDirectoryDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    // Takes ids 5000 to 5005 that have a row behind them; other commands go to the base class.
    if (id >= FirstBrowseId && id < FirstBrowseId + 6 && id - FirstBrowseId < m_rows.size())
    {
        Browse(id - FirstBrowseId);
        return TRUE;
    }
    return CNestedInstallerDialog::OnCommand(wParam, lParam);
}

bool CSingleDirectoryDialog::OnNext()
{
    WizardHost& host = GetWizardHost();
    if (host.IsSpecFileGenerationMode())
    {
        CSpecFileProcessor* spec = host.GetSpecFileProcessor();
        for (size_t index = 0; index < m_rows.size() && spec != nullptr; ++index)
        {
            std::u16string key;
            // The keys count from 1, so the row at index 0 is written as RootDirectory1 in angle
            // brackets.
            FormatWString(key, u"<%s%d>", u"RootDirectory", static_cast<int>(index + 1));
            spec->WriteValue(u"Directories", key.c_str(), WindowText(m_rows[index]->edit).c_str());
        }
        return true;
    }
    CDistribution* distribution = host.GetDistribution();
    bool ok = true;
    bool changed = false;
    BeginBusy();
    for (const auto& row : m_rows)
    {
        // Both texts are read before validation, which can make the typed folder the target path;
        // a comparison afterwards would find no change.
        const std::u16string typed = WindowText(row->edit);
        const std::u16string current = TargetPath(row->property);
        const std::u16string caption = WindowText(*GetFrame());
        // The first rejected row ends the loop, so later rows are not validated. Leaving by break
        // instead of return lets EndBusy run.
        if (!ok)
        {
            break;
        }
        ok = row->edit.Validate(row->property.c_str(), current, caption, true, true);
        if (ok && typed != current)
        {
            changed = true;
            host.SetDetailedLogDirectoryDirItem(row->property.c_str(), typed.c_str());
        }
    }
    // Done once after the loop, when the rows have passed and at least one folder differs.
    if (ok && changed && distribution != nullptr)
    {
        // Feature states and costs follow the new folders.
        distribution->SetInstallLevel(distribution->GetCurrentInstallLevel(), false, false);
    }
    EndBusy();
    return ok;
}

LRESULT CSingleDirectoryDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
    if (message == WM_SHOWWINDOW)
    {
        if (GetWizardHost().IsSpecFileGenerationMode())
        {
            ShowSpecFileHelp();
        }
        else if (wParam != 0)
        {
            RefreshFromDistribution();
        }
    }
    return result;
}
