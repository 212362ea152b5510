/*
 * Runs the wizard page where the user picks features in a tree and sets a target folder for the
 * selected one. Tree notifications arrive in OnNotify: a change of selection is first checked
 * against the folder field, then the new feature fills the description, action text, folder field
 * and state picture. m_selected and m_acceptedDirectory carry the current feature and its last
 * accepted folder between these handlers, and m_checkingSelection keeps them from running into
 * each other. Next and Back clear the tree selection first, which sends the last folder through
 * the same check. When a spec file is being generated, choices are written to that file and the
 * disk space check is skipped.
 */
#include "featureui/CArdoInstallerDlg.h"

#include <functional>
#include <set>

#include "config/CSpecFileProcessor.h"
#include "config/DistributionInfo.h"
#include "config/LinkedDistributionInfo.h"
#include "engine/CDistribution.h"
#include "featureui/CFeatureBrokenDepDlg.h"
#include "featureui/CFeatureDebugDlg.h"
#include "featureui/CFeatureDependenciesDlg.h"
#include "featureui/FeatureStatePresentation.h"
#include "featureui/FeatureTreeItems.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "model/FeatureHost.h"
#include "msi/InstallerError.h"
#include "toolbox/Language.h"
#include "toolbox/SystemUtilities.h"
#include "wizard/CBrowseForFolderDlg.h"
#include "wizard/CTopDialog.h"
#include "wizard/MultibyteCodePage.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"

namespace
{

// The first four values are command ids that OnCommand compares with the low word of wParam, so
// they must stay below 65536. The others are string ids for LoadWizardString.
constexpr UINT kShowFeatureDebugDialog = 32785;
constexpr UINT kToggleShowHidden = 32786;
constexpr UINT kShowDependents = 33045;
constexpr UINT kShowBroken = 33046;
constexpr UINT kDirectoryForText = 279;
constexpr UINT kDiskCostText = 150;
constexpr UINT kRestoreDefaultsText = 151;
constexpr UINT kSpecHelpFeatures = 5;
constexpr UINT kSpecHelpDirectories = 253;
constexpr UINT kBrowseTitle = 255;
constexpr UINT kBrowseFolderLabel = 256;
constexpr UINT kBrowseSelect = 257;
constexpr UINT kBrowseLookIn = 258;

// Restores what the selection check takes, on every way out of it: an escaped error must not leave
// the page disabled and busy for good.
class SelectionCheck
{
public:
    // Both arguments are held by reference and used again in the destructor, so the page and the
    // flag must outlive this object.
    SelectionCheck(CNestedInstallerDialog& page, bool& guard) : m_page(page), m_guard(guard)
    {
        m_guard = true;
        m_page.BeginBusy();
        m_page.EnableWindow(FALSE);
    }
    ~SelectionCheck()
    {
        // Undone in the reverse order of the constructor: the flag is cleared last, so a
        // notification that arrives while the page is being enabled still finds the check running.
        m_page.EnableWindow(TRUE);
        m_page.EndBusy();
        m_guard = false;
    }
    // A copy would end the busy state and clear the flag a second time.
    SelectionCheck(const SelectionCheck&) = delete;
    SelectionCheck& operator=(const SelectionCheck&) = delete;

private:
    CNestedInstallerDialog& m_page;
    bool& m_guard;
};

std::u16string WindowText(const CWnd& window)
{
    CStringW text;
    window.GetWindowText(text);
    return std::u16string(text.GetString());
}

// Replaces each "%1" and resumes the search behind the inserted text, so an insert that itself
// contains "%1" cannot loop forever. With "Folder for %1" and "A%1" the match is at 11, the result
// is "Folder for A%1" and the search goes on at 11 + 3 = 14, the end.
std::u16string FormatPercentOneText(std::u16string text, const std::u16string& insert)
{
    for (size_t at = text.find(u"%1"); at != std::u16string::npos; at = text.find(u"%1", at + insert.size()))
    {
        text.replace(at, 2, insert);
    }
    return text;
}

}  // namespace

CNestedInstallerDialogFactory<eFeatureTree, CArdoInstallerDlg> g_featureTreePage(
    20, u"FeatureTree", new CConfigInfo::DialogInfoFactory());

CArdoInstallerDlg::CArdoInstallerDlg(int page, CTopDialog* frame)
    : CNestedInstallerDialog(TemplateId, page, frame)
{
}

CArdoInstallerDlg::~CArdoInstallerDlg()
{
    // The page owns these dialogs. The debug dialog is created on first use, and delete accepts
    // the null pointer left when it was never opened.
    delete m_debug;
    delete m_dependents;
    delete m_broken;
}

// Until a tree has been loaded this falls back to the wizard host's distribution and dereferences
// it, so callers must know that one exists. DecideDisplayOf tests for it before it asks about
// parts and patches.
CDistribution& CArdoInstallerDlg::Distribution() const
{
    // The tree's host is the distribution that built it.
    return m_tree.GetFeatureTree() ? static_cast<CDistribution&>(m_tree.GetFeatureTree()->GetDistribution())
                                   : *GetWizardHost().GetDistribution();
}

bool CArdoInstallerDlg::ShouldDisplay()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    return distribution && distribution->GetFeatureTree();
}

BOOL CArdoInstallerDlg::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    // The members have no window until they are subclassed, so this has to come before the calls
    // that set texts and styles below.
    m_action.SubclassDlgItem(ActionId, this);
    m_browse.SubclassDlgItem(BrowseId, this);
    m_directory.SubclassDlgItem(DirectoryId, this);
    m_description.SubclassDlgItem(DescriptionId, this);
    m_tree.SubclassDlgItem(TreeId, this);

    m_action.SetWindowText(u"");
    m_description.SetWindowText(u"");
    m_directory.SetWindowText(u"");
    // Nothing is selected yet, so there is no folder to edit. OnFeatureSelChanged enables the
    // field and the button once a feature is shown.
    m_directory.EnableWindow(FALSE);
    m_browse.EnableWindow(FALSE);
    // Keeps the selected feature highlighted while the focus is in the folder field or on a
    // button.
    m_tree.ModifyStyle(0, TVS_SHOWSELALWAYS);

    // Created once and kept hidden. ShowDependents and ShowBrokenDependencies use these pointers
    // without a test, so they rely on this step.
    m_dependents = new CFeatureDependenciesDlg(&m_tree);
    m_dependents->CreateHidden();
    m_broken = new CFeatureBrokenDepDlg(&m_tree);
    m_broken->CreateHidden();

    PropagateDisallowAbsent();
    return TRUE;
}

// Walks the whole tree and spreads the ban from each feature that may not be absent, using a work
// list instead of recursion. If C is such a feature, has the parent B and depends on D, then C, B
// and D are all marked, followed by the parents and dependencies of B and D.
void CArdoInstallerDlg::PropagateDisallowAbsent()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    CFeatureTree* tree = distribution ? distribution->GetFeatureTree() : nullptr;
    if (!tree)
    {
        return;
    }
    // A feature that may not be removed keeps its ancestors and what it depends on too; an
    // installed product's feature passes it on only upwards.
    std::set<CFeature*> visited;
    std::vector<CFeature*> pending;
    for (CFeature* f = tree->GetRoot(); f; f = f->GetNextInTree())
    {
        // DisallowAbsent also marks features that the walk reaches only later. The visited set
        // stops them from being started again.
        if (!f->IsAbsentAllowed() && !visited.count(f))
        {
            pending.push_back(f);
        }
        while (!pending.empty())
        {
            CFeature* next = pending.back();
            pending.pop_back();
            // A feature can be reached by several paths, and dependencies may form a circle.
            // Handling each feature once is what lets the loop end.
            if (!visited.insert(next).second)
            {
                continue;
            }
            next->DisallowAbsent();
            if (next->GetParent())
            {
                pending.push_back(next->GetParent());
            }
            if (!next->IsFakeType(3))
            {
                for (const FeatureLink& link : next->GetSelectedDependencies())
                {
                    pending.push_back(link.feature);
                }
            }
        }
    }
}

namespace
{

// The cached answer while the selection cannot change (page 7 is not part of the run), else a
// new one each time.
bool Answer(int& cache, const std::function<bool()>& compute)
{
    // A cache of -1 means not computed yet, 0 is no and 1 is yes. With the page out of the run, a
    // first answer of no stores 0 and later calls return false without calling compute.
    if (cache == -1 || GetWizardHost().IsDialogEnabled(eFeatureTree))
    {
        cache = compute() ? 1 : 0;
    }
    return cache == 1;
}

}  // namespace

bool CArdoInstallerDlg::AnyPartHasAction()
{
    return Answer(m_anyPartAction,
                  [this]
                  {
                      const CDistribution& distribution = Distribution();
                      for (size_t i = 0; i < distribution.GetPartCount(); ++i)
                      {
                          if (distribution.GetPart(i)->HasAction())
                          {
                              return true;
                          }
                      }
                      return false;
                  });
}

bool CArdoInstallerDlg::AnyPatchInstallable()
{
    return Answer(m_anyPatchInstallable,
                  [this]
                  {
                      const CDistribution& distribution = Distribution();
                      for (size_t i = 0; i < distribution.GetPatchCount(); ++i)
                      {
                          if (distribution.GetPatch(i)->IsInstallable())
                          {
                              return true;
                          }
                      }
                      return false;
                  });
}

bool CArdoInstallerDlg::AnyLinkedDistributionSelected()
{
    return Answer(m_anyLinkedSelected,
                  []
                  {
                      CConfigInfo* config = GetWizardHost().GetConfig();
                      CConfigInfo::LinkedDistributionInfo* linked =
                          config ? config->GetLinkedDistributionInfo() : nullptr;
                      // Without a configuration or linked distributions the pointer is null, the
                      // loop does not start and the answer is no.
                      for (size_t i = 0; linked && i < linked->GetCount(); ++i)
                      {
                          if (linked->GetLinkedDistribution(i).m_run)
                          {
                              return true;
                          }
                      }
                      return false;
                  });
}

// Returns true only when it has made the decision, and then show is false. On a false return show
// is untouched and the caller's own choice stands.
bool CArdoInstallerDlg::DecideDisplayOf(int page, bool& show)
{
    // The licences and the progress have nothing to show when nothing will be installed; a linked
    // distribution still brings its own licence and progress.
    if ((page != eLicense && page != eLicense2 && page != eProgress) || !GetWizardHost().GetDistribution())
    {
        return false;
    }
    if (AnyPartHasAction() || AnyPatchInstallable())
    {
        return false;
    }
    // A linked distribution that will run keeps eLicense and eProgress open to display, but not
    // eLicense2, which is hidden as soon as no part or patch has work.
    if (page != eLicense2 && AnyLinkedDistributionSelected())
    {
        return false;
    }
    show = false;
    return true;
}

void CArdoInstallerDlg::OnShowPage()
{
    m_tree.SelectItem(m_tree.GetFirstVisibleItem());
    // Read back from the tree instead of reusing the first visible item, because a refused change
    // leaves another item selected. The folder shown must belong to the item that really is
    // selected.
    auto* item = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetSelectedItem());
    m_selected = item ? item->GetFeature() : nullptr;
    if (m_selected)
    {
        std::u16string directory;
        m_selected->GetDirectoryValue(directory);
        m_directory.SetWindowText(directory.c_str());
    }
    m_tree.RefreshItemImages(TRUE);
    GetFrame()->FlashIfNotForeground();
}

std::u16string CArdoInstallerDlg::DirectoryText() const
{
    return WindowText(m_directory);
}

std::u16string CArdoInstallerDlg::Caption() const
{
    return GetFrame() ? WindowText(*GetFrame()) : std::u16string();
}

// Answers 0 to let the selection move and 1 to hold it. Only the feature being left matters here;
// the new one is handled in OnFeatureSelChanged after the move.
LRESULT CArdoInstallerDlg::OnFeatureSelChanging(const FeatureTreeEvent& event)
{
    // A change that arrives during a running check is refused. The test must come before the
    // SelectionCheck object, whose destructor would otherwise clear the flag of the outer check.
    if (m_checkingSelection)
    {
        return 1;
    }
    SelectionCheck check(*this, m_checkingSelection);
    CFeature* old = event.oldFeature;
    if (!old || old->IsDirectoryBrowseDisabled())
    {
        return 0;
    }
    if (Distribution().IsSpecFileGenerationMode())
    {
        // A feature without a directory name has no folder to record. Otherwise the text is kept
        // on the feature, so that it can be shown again on return, and written under the feature's
        // key.
        if (!old->GetDirectory().empty())
        {
            const std::u16string typed = DirectoryText();
            old->SetSpecFileDirectory(typed);
            if (CSpecFileProcessor* spec = SpecFile())
            {
                spec->WriteValue(u"Directories", old->GetKey().c_str(), typed.c_str());
            }
        }
        return 0;
    }
    std::u16string resolved;
    // No folder value can be resolved for this feature, so there is nothing to validate and the
    // move is allowed.
    if (!old->GetDirectoryValue(resolved))
    {
        return 0;
    }
    // A refused folder keeps the old item selected, so the user corrects it there.
    return m_directory.Validate(old->GetDirectory().c_str(), m_acceptedDirectory, Caption(), true, true) ? 0
                                                                                                         : 1;
}

// The order of the tests matters: spec file mode answers before the blocked state and the
// installed product are looked at, so the state of this machine does not lock a folder during a
// recording.
bool CArdoInstallerDlg::IsDirectoryEditable(CFeature& feature, bool hasDirectory) const
{
    if (feature.IsDirectoryBrowseDisabled() || !hasDirectory)
    {
        return false;
    }
    if (Distribution().IsSpecFileGenerationMode())
    {
        return true;
    }
    if (feature.IsBlocked())
    {
        return false;
    }
    // A feature without a part gets INSTALLSTATE_DEFAULT, which matches neither state tested next,
    // so the final line decides for it.
    const INSTALLSTATE product = feature.GetPart()
                                     ? MsiQueryProductStateW(feature.GetPart()->GetProductCode().c_str())
                                     : INSTALLSTATE_DEFAULT;
    // An unknown or merely advertised product has no installed files yet, so its folder is still
    // open to choice.
    if (product == INSTALLSTATE_UNKNOWN || product == INSTALLSTATE_ADVERTISED)
    {
        return true;
    }
    // With the product already installed, only a feature of fake type 1 that is currently absent
    // may still get another folder.
    return feature.IsFakeType(1) && feature.GetCurrentState() == INSTALLSTATE_ABSENT;
}

// Hands the text of the folder field to the feature being left when the selection is cleared, as
// LeaveSelection does. The field must still show that feature's folder at this point.
void CArdoInstallerDlg::ApplyDirectory(CFeature* feature)
{
    const std::u16string text = DirectoryText();
    BeginBusy();
    if (feature)
    {
        try
        {
            feature->SetTargetDirectory(text.c_str());
        }
        catch (const MsiInstallerError&)
        {
            // The installer keeps the folder it had; the user sees it when the feature is selected again.
        }
    }
    EndBusy();
}

// Serves both a moved selection and, through OnFeatureStateChanged, a feature whose state changed
// while it stayed selected. It refills everything on the page that depends on the feature.
LRESULT CArdoInstallerDlg::OnFeatureSelChanged(const FeatureTreeEvent& event)
{
    CFeature* feature = event.newFeature;
    const bool specFile = Distribution().IsSpecFileGenerationMode();
    // With the selection cleared in spec file mode nothing is left to do, since
    // OnFeatureSelChanging has already recorded the typed folder.
    if (specFile && !feature)
    {
        return 0;
    }
    auto* selectedItem = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetSelectedItem());
    // A state change can name a feature other than the selected one. Its item is selected so that
    // the tree and the texts beside it speak of the same feature.
    if (feature != (selectedItem ? selectedItem->GetFeature() : nullptr))
    {
        if (CMenuTreeCtrlItem* item = m_tree.FindFeatureItem(feature))
        {
            m_tree.SelectItem(item);
        }
    }
    if (!specFile && !feature)
    {
        ApplyDirectory(event.oldFeature);
        return 0;
    }

    // Remembered even while the debug dialog is closed, so that it opens with the current feature.
    m_debugFeature = feature;
    if (m_debug)
    {
        m_debug->SetFeature(feature);
    }
    m_description.SetWindowText(feature->GetDescription().c_str());
    SetActionText(m_action, *feature);
    SetDlgItemText(DirectoryLabelId,
                   FormatPercentOneText(LoadWizardString(kDirectoryForText), feature->GetTitle()).c_str());

    std::u16string directory;
    bool has = feature->GetDirectoryValue(directory);
    if (specFile)
    {
        // In a recording a directory name is enough to make the folder editable, even if no value
        // resolves on this machine.
        has = has || !feature->GetDirectory().empty();
        // What the user typed for this feature before, not the folder it resolves to now.
        if (!feature->GetSpecFileDirectory().empty())
        {
            directory = feature->GetSpecFileDirectory();
        }
    }
    else if (!has)
    {
        directory.clear();
    }
    m_directory.SetWindowText(directory.c_str());
    // The field is enabled even when it may not be edited. Read-only, unlike disabled, still lets
    // the user select, scroll and copy a long path.
    m_directory.EnableWindow(TRUE);
    const bool editable = IsDirectoryEditable(*feature, has);
    m_directory.SendMessage(EM_SETREADONLY, editable ? FALSE : TRUE);
    m_browse.EnableWindow(editable);

    // The new starting point for later checks. Without this step, OnBrowse and
    // OnDirectoryKillFocus would work against the folder of the feature selected before.
    m_acceptedDirectory = directory;
    // Fetched again because the SelectItem call above may have moved the selection since the first
    // look.
    selectedItem = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetSelectedItem());
    m_selected = selectedItem ? selectedItem->GetFeature() : nullptr;

    // Stays null when there is no volume or the first one has no section, and is passed on like
    // that.
    HMODULE standard = nullptr;
    const auto& volumes = Distribution().GetVolumes();
    if (!volumes.empty() && volumes.front().Section)
    {
        standard = volumes.front().Section->GetStandardResourceModule();
    }
    // The picture must be rebuilt before the repaint, because PaintExtra draws whatever m_picture
    // holds.
    BuildStatePicture(*feature, m_picture, standard);
    RepaintPicture();
    return 0;
}

void CArdoInstallerDlg::RepaintPicture()
{
    CRect description;
    CRect action;
    m_description.GetWindowRect(&description);
    m_action.GetWindowRect(&action);
    ScreenToClient(&description);
    ScreenToClient(&action);
    // The area follows from the positions of the description and action controls, turned from
    // screen into client coordinates. PaintExtra computes it the same way; if the two differ,
    // parts of an old picture stay on the page.
    const CRect rect = GetPictureRect(description, action);
    ::InvalidateRect(m_hWnd, &rect, TRUE);
    ::UpdateWindow(m_hWnd);
}

void CArdoInstallerDlg::PaintExtra(CDC* dc)
{
    // A paint request can come before OnInitDialog has attached the controls whose positions are
    // needed below.
    if (!dc || !m_description.m_hWnd)
    {
        return;
    }
    CRect description;
    CRect action;
    m_description.GetWindowRect(&description);
    m_action.GetWindowRect(&action);
    ScreenToClient(&description);
    ScreenToClient(&action);
    PaintStatePicture(*dc, m_picture, GetPictureRect(description, action));
}

LRESULT CArdoInstallerDlg::OnFeatureStateChanged(const FeatureTreeEvent& event)
{
    FeatureTreeEvent changed = event;
    // State events carry their feature in oldFeature, while OnFeatureSelChanged reads newFeature.
    // The copy moves it over and leaves the sender's event unchanged.
    changed.newFeature = event.oldFeature;
    const LRESULT result = OnFeatureSelChanged(changed);
    Distribution().SetFeatureSelectionChanged();
    return result;
}

void CArdoInstallerDlg::OnBrowse()
{
    {
        // The inner block ends the life of the code page object and the browser before the folder
        // is validated.
        const MultibyteCodePage codePage(
            static_cast<int>(TavoToolbox::GetAnsiCodePageForLocale(GetUserDefaultLCID())));
        CBrowseForFolderDlg browser(m_hWnd);
        browser.SetFolderLabel(LoadWizardString(kBrowseFolderLabel));
        browser.SetLookInLabel(LoadWizardString(kBrowseLookIn));
        browser.SetSelectText(LoadWizardString(kBrowseSelect));
        browser.SetTitle(LoadWizardString(kBrowseTitle));
        std::u16string folder = DirectoryText();
        // The return value is not looked at: folder starts as the text of the field, and whatever
        // it holds after the dialog goes back there.
        browser.DoModal(folder);
        if (!folder.empty())
        {
            EnsureTrailingBackslash(folder);
        }
        m_directory.SetPath(folder);
    }
    if (!m_selected)
    {
        return;
    }
    // A recording keeps what the user chose for the target machine; this machine's installer is not
    // asked, as for a typed folder.
    if (Distribution().IsSpecFileGenerationMode())
    {
        m_acceptedDirectory = DirectoryText();
        return;
    }
    const std::u16string caption = Caption();
    BeginBusy();
    try
    {
        const std::u16string typed = DirectoryText();
        // An unchanged folder is not validated again. If "C:\App\" was accepted and the dialog
        // gives back "C:\App\", the comparison fails and Validate is not called.
        if (typed != m_acceptedDirectory && m_directory.Validate(m_selected->GetDirectory().c_str(),
                                                                 m_acceptedDirectory, caption, false, true))
        {
            m_acceptedDirectory = typed;
        }
    }
    catch (...)
    {
        // EndBusy has to match BeginBusy on this way out as well, or the page would stay busy
        // after the error.
        EndBusy();
        throw;
    }
    EndBusy();
}

void CArdoInstallerDlg::OnDirectoryKillFocus()
{
    // While the selection check runs, it checks the folder itself.
    if (m_checkingSelection || !m_selected || m_acceptedDirectory.empty())
    {
        return;
    }
    const std::u16string caption = Caption();
    BeginBusy();
    try
    {
        if (m_directory.Validate(m_selected->GetDirectory().c_str(), m_acceptedDirectory, caption, false,
                                 true))
        {
            m_acceptedDirectory = DirectoryText();
        }
    }
    catch (...)
    {
        EndBusy();
        throw;
    }
    EndBusy();
}

// Clearing the selection sends the same notifications as moving it, so a refused folder makes
// SelectItem fail and the user stays on the page. With nothing selected there is nothing to check.
bool CArdoInstallerDlg::LeaveSelection()
{
    if (!m_tree.GetSelectedItem())
    {
        return true;
    }
    return m_tree.SelectItem(nullptr) != FALSE;
}

bool CArdoInstallerDlg::OnNext()
{
    // Must come first: leaving the selection passes the last typed folder to its feature or to the
    // spec file, and the disk space check afterwards should count with that folder.
    if (!LeaveSelection())
    {
        return false;
    }
    if (Distribution().IsSpecFileGenerationMode())
    {
        WriteSpecFileFeatures();
        return true;
    }
    return Distribution().CheckDiskSpace(m_hWnd) != 0;
}

// Null as long as no tree is loaded or its host has no spec file, so callers test the result
// before writing.
CSpecFileProcessor* CArdoInstallerDlg::SpecFile() const
{
    CFeatureTree* tree = m_tree.GetFeatureTree();
    return tree ? tree->GetHost().GetSpecFileProcessor() : nullptr;
}

void CArdoInstallerDlg::WriteSpecFileFeatures()
{
    CSpecFileProcessor* spec = SpecFile();
    CFeatureTree* tree = m_tree.GetFeatureTree();
    if (!spec || !tree)
    {
        return;
    }
    // The user can go back and press Next again. Emptying the section keeps answers of the earlier
    // pass from remaining and lets the order be built anew.
    spec->ClearSection(u"Features");
    // Definite answers first, in tree order; the features left to their defaults after them.
    std::vector<const CFeature*> defaults;
    // If A is Local, B is left to its default and C is Absent, the section gets A=Local, C=Absent
    // and then B with an empty value.
    for (const CFeature* f = tree->GetRoot(); f; f = f->GetNextInTree())
    {
        if (f->IsHidden(false))
        {
            continue;
        }
        const WCHAR* value = u"";
        if (const CFeature::LinkedDistFakeFeature* linked = f->GetLinkedMenu())
        {
            // A linked distribution has no spec file state of its own to read. A nonzero m_last
            // puts it with the defaults; otherwise the selected menu item gives the value, which
            // stays empty if it is neither of the two compared.
            if (linked->m_last != 0)
            {
                defaults.push_back(f);
                continue;
            }
            if (linked->SelectedItem == linked->InstallItem)
            {
                value = u"Local";
            }
            else if (linked->SelectedItem == linked->NotInstalledItem)
            {
                value = u"Absent";
            }
        }
        else
        {
            switch (f->GetSpecFileState())
            {
                case CFeature::kDefault:
                    defaults.push_back(f);
                    // Continues the loop over the features, not just the switch, so the write
                    // below is skipped and the feature is written only once, at the end.
                    continue;
                case INSTALLSTATE_NOTUSED:
                    value = u"NoChange";
                    break;
                case INSTALLSTATE_ABSENT:
                    value = u"Absent";
                    break;
                case INSTALLSTATE_LOCAL:
                    value = u"Local";
                    break;
                // Any other state is written with an empty value, but at its place in tree order
                // and not among the defaults.
                default:
                    break;
            }
        }
        spec->WriteValue(u"Features", f->GetKey().c_str(), value);
    }
    for (const CFeature* f : defaults)
    {
        spec->WriteValue(u"Features", f->GetKey().c_str(), u"");
    }
}

bool CArdoInstallerDlg::OnBack()
{
    // The base class is asked only after the selection could be left, so a refused folder also
    // blocks the way back.
    return LeaveSelection() && CNestedInstallerDialog::OnBack();
}

void CArdoInstallerDlg::InitWizardButtons()
{
    // Zero stands for no such button. It is set anew each time because spec file mode does not add
    // one.
    m_diskCostButton = 0;
    if (!Distribution().IsSpecFileGenerationMode())
    {
        m_diskCostButton = GetFrame()->AddButton(LoadWizardString(kDiskCostText));
    }
    m_restoreButton = GetFrame()->AddButton(LoadWizardString(kRestoreDefaultsText));
}

void CArdoInstallerDlg::OnCustomButton(UINT id)
{
    // Without this test an id of 0 would match m_diskCostButton in spec file mode, where it is 0,
    // and open the disk cost dialog.
    if (id == 0)
    {
        return;
    }
    if (id == m_diskCostButton)
    {
        ShowDiskCost();
    }
    else if (id == m_restoreButton)
    {
        RestoreFeatureDefaults();
    }
}

void CArdoInstallerDlg::ShowDiskCost()
{
    // Only a look at the volumes: without details the dialog offers no way on, and whatever it ends
    // with (112 for a short volume) the user stays on this page to change the selection.
    CDiskCostDlg dialog(this, &Distribution(), false);
    // The source is optional; without one the dialog keeps its own way of getting the costs.
    if (m_diskCostSource)
    {
        dialog.SetCostSource(m_diskCostSource);
    }
    dialog.DoModal();
}

// Locks the buttons, resets the states, refreshes the page and then puts the buttons back as they
// were.
void CArdoInstallerDlg::RestoreFeatureDefaults()
{
    CTopDialog* frame = GetFrame();
    EnableWizardButtons(false);
    // The states are noted before anything is disabled, so that a control which was already
    // disabled does not come back enabled at the end.
    const bool restoreEnabled = frame->IsControlEnabled(static_cast<int>(m_restoreButton));
    const bool diskCostEnabled =
        m_diskCostButton != 0 && frame->IsControlEnabled(static_cast<int>(m_diskCostButton));
    const bool browseEnabled = m_browse.IsWindowEnabled() != FALSE;
    frame->EnableControl(static_cast<int>(m_restoreButton), false);
    if (m_diskCostButton != 0)
    {
        frame->EnableControl(static_cast<int>(m_diskCostButton), false);
    }
    m_browse.EnableWindow(FALSE);

    CDistribution& distribution = Distribution();
    if (distribution.IsSpecFileGenerationMode())
    {
        distribution.ApplySpecFileFeatureDefaults();
    }
    else
    {
        // Applies the current install level once more, which sets the features back without
        // changing the level itself.
        distribution.SetInstallLevel(distribution.GetCurrentInstallLevel(), false, true);
    }
    // States changed wholesale: the notification check must run again.
    distribution.SetFeatureSelectionChanged();

    auto* selected = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetSelectedItem());
    auto* first = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetFirstVisibleItem());
    // OnShowPage selects the first visible item. If that one is selected already, the selection
    // does not change and the texts would keep showing the old state, so a refresh is sent by
    // hand.
    if (selected && first && selected->GetFeature() == first->GetFeature())
    {
        FeatureTreeEvent event{};
        event.oldFeature = selected->GetFeature();
        LRESULT result = 0;
        // SendMessage returns only after the message has been handled, so pointers to these local
        // variables stay valid. Posting the message instead would leave them dangling.
        SendMessage(WM_REFRESH_FEATURE, reinterpret_cast<WPARAM>(&event), reinterpret_cast<LPARAM>(&result));
    }
    OnShowPage();

    EnableWizardButtons(true);
    frame->EnableControl(static_cast<int>(m_restoreButton), restoreEnabled);
    if (m_diskCostButton != 0)
    {
        frame->EnableControl(static_cast<int>(m_diskCostButton), diskCostEnabled);
    }
    m_browse.EnableWindow(browseEnabled);
}

void CArdoInstallerDlg::ShowFeatureDebugDialog()
{
    // The dialog is made on first use and kept for later calls. m_debug is set only after Create
    // has succeeded, so a failed attempt can be repeated with the next command.
    if (!m_debug)
    {
        auto* dialog = new CFeatureDebugDlg(Distribution());
        if (!dialog->Create(CFeatureDebugDlg::TemplateId, this))
        {
            delete dialog;
            return;
        }
        CRect rect;
        dialog->GetWindowRect(&rect);
        // Only the position changes, to 0, 0; the flags keep the size, the stacking order and the
        // active window as they are.
        dialog->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_debug = dialog;
    }
    if (m_debugFeature)
    {
        m_debug->SetFeature(m_debugFeature);
    }
    m_debug->ShowWindow(SW_SHOW);
}

void CArdoInstallerDlg::ToggleShowHiddenFeatures()
{
    m_tree.SetShowHidden(!m_tree.GetShowHidden());
}

void CArdoInstallerDlg::ShowDependents()
{
    // Without a selected feature there is nothing to fill, and an empty dialog says nothing.
    auto* item = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetSelectedItem());
    if (CFeature* feature = item ? item->GetFeature() : nullptr)
    {
        m_dependents->SetFeature(feature);
        m_dependents->ShowWindow(SW_SHOW);
    }
}

void CArdoInstallerDlg::ShowBrokenDependencies()
{
    // Without a selected feature there is nothing to fill, and an empty dialog says nothing.
    auto* item = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetSelectedItem());
    if (CFeature* feature = item ? item->GetFeature() : nullptr)
    {
        m_broken->SetFeature(feature);
        m_broken->ShowWindow(SW_SHOW);
    }
}

void CArdoInstallerDlg::InitSpecFileHelp()
{
    // There may be no help window, and then no text is set. The two line ends put a blank line
    // between the two parts.
    if (CSpecFileGenHelpDlg* help = GetSpecFileHelp())
    {
        help->SetHelpText(LoadWizardString(kSpecHelpFeatures) + u"\r\n\r\n" +
                          LoadWizardString(kSpecHelpDirectories));
    }
}

BOOL CArdoInstallerDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The range test depends on FTN_SELCHANGED being the lowest and FTN_STATESCHANGED the highest
    // of the tree's codes. A code added between them would end up in the default branch as a state
    // change.
    if (header->idFrom == TreeId && header->code >= FTN_SELCHANGED && header->code <= FTN_STATESCHANGED)
    {
        // The same pointer is read first as NMHDR and now as the larger event, so the tree must
        // send the header as the first part of a FeatureTreeEvent.
        const auto& event = *reinterpret_cast<const FeatureTreeEvent*>(lParam);
        switch (header->code)
        {
            case FTN_SELCHANGING:
                *result = OnFeatureSelChanging(event);
                break;
            case FTN_SELCHANGED:
                *result = OnFeatureSelChanged(event);
                break;
            default:
                *result = OnFeatureStateChanged(event);
                break;
        }
        return TRUE;
    }
    return CNestedInstallerDialog::OnNotify(wParam, lParam, result);
}

BOOL CArdoInstallerDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // These commands are recognised by id alone, whatever the high word says. The two controls
    // below also need their notification code, because an edit field reports many other events
    // under the same id.
    switch (LOWORD(wParam))
    {
        case kShowFeatureDebugDialog:
            ShowFeatureDebugDialog();
            return TRUE;
        case kToggleShowHidden:
            ToggleShowHiddenFeatures();
            return TRUE;
        case kShowDependents:
            ShowDependents();
            return TRUE;
        case kShowBroken:
            ShowBrokenDependencies();
            return TRUE;
        default:
            break;
    }
    if (LOWORD(wParam) == BrowseId && HIWORD(wParam) == BN_CLICKED)
    {
        OnBrowse();
        return TRUE;
    }
    if (LOWORD(wParam) == DirectoryId && HIWORD(wParam) == EN_KILLFOCUS)
    {
        OnDirectoryKillFocus();
        return TRUE;
    }
    return CNestedInstallerDialog::OnCommand(wParam, lParam);
}

LRESULT CArdoInstallerDlg::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_SHOWWINDOW:
            // A nonzero wParam means that the window is being shown. Hiding it leaves the tree as
            // it is.
            if (wParam != 0)
            {
                // Rebuilt on every appearance: an earlier page may have changed the states.
                if (CDistribution* distribution = GetWizardHost().GetDistribution())
                {
                    m_tree.Load(distribution->GetFeatureTree());
                }
            }
            {
                // The base class runs after the tree has been loaded, and the spec file help comes
                // last, once the base class has handled the message.
                const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
                if (wParam != 0 && m_tree.GetFeatureTree() && Distribution().IsSpecFileGenerationMode())
                {
                    ShowSpecFileHelp();
                }
                return result;
            }
        // wParam may point to an event; with 0 the selected feature is refreshed. lParam may point
        // to a place for the result. Both are used during the call, so the message has to be sent,
        // not posted.
        case WM_REFRESH_FEATURE:
        {
            FeatureTreeEvent event{};
            if (wParam != 0)
            {
                event = *reinterpret_cast<const FeatureTreeEvent*>(wParam);
            }
            else if (auto* item = static_cast<CFeatureTreeCtrlItem*>(m_tree.GetSelectedItem()))
            {
                event.oldFeature = item->GetFeature();
            }
            // Neither the event nor the tree names a feature, so there is nothing to refresh, and
            // the result behind lParam is not written.
            if (!event.oldFeature)
            {
                return 0;
            }
            const LRESULT result = OnFeatureStateChanged(event);
            if (lParam != 0)
            {
                *reinterpret_cast<LRESULT*>(lParam) = result;
            }
            return result;
        }
        default:
            return CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
    }
}
