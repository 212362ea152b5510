#pragma once
// Page 7, the feature tree page: the distribution's features in a tree whose items carry state
// menus, and beside it the selected feature's description, what will happen to it, a picture of the
// change and its destination folder. Next applies the edited folder and checks disk space.
#include <string>
#include <utility>

#include "featureui/CFeatureTreeCtrl.h"
#include "wizard/CDiskCostDlg.h"
#include "wizard/CNestedInstallerDialog.h"
#include "wizard/CPathEdit.h"

class CDistribution;
class CSpecFileProcessor;
class CFeatureBrokenDepDlg;
class CFeatureDebugDlg;
class CFeatureDependenciesDlg;

class CArdoInstallerDlg : public CNestedInstallerDialog
{
public:
    static constexpr UINT TemplateId = 102;
    static constexpr int TreeId = 1001;
    static constexpr int ActionId = 1002;
    static constexpr int DescriptionId = 1003;
    static constexpr int DirectoryLabelId = 1004;
    static constexpr int DirectoryId = 1005;
    static constexpr int BrowseId = 1006;
    // Sent to the page with a FeatureTreeEvent (or none: the selected feature) after feature states
    // changed outside the tree's own commands; its texts and picture follow.
    static constexpr UINT WM_REFRESH_FEATURE = WM_USER + 7;

    CArdoInstallerDlg(int page, CTopDialog* frame);
    ~CArdoInstallerDlg() override;

    // Only with a loaded distribution: the page shows nothing but its features.
    bool ShouldDisplay() override;
    BOOL OnInitDialog() override;
    bool DecideDisplayOf(int page, bool& show) override;
    void OnShowPage() override;
    bool OnNext() override;
    bool OnBack() override;
    void OnCustomButton(UINT id) override;
    UINT GetTitleId() override { return 129; }
    UINT GetSubtitleId() override { return 130; }
    void PaintExtra(CDC* dc) override;
    void InitWizardButtons() override;
    void InitSpecFileHelp() override;

    CFeatureTreeCtrl& GetTree() { return m_tree; }
    CFeature* GetSelectedFeature() const { return m_selected; }
    const std::u16string& GetAcceptedDirectory() const { return m_acceptedDirectory; }
    CFeatureDependenciesDlg* GetDependentsDialog() const { return m_dependents; }
    CFeatureBrokenDepDlg* GetBrokenDependenciesDialog() const { return m_broken; }
    CFeatureDebugDlg* GetDebugDialog() const { return m_debug; }
    UINT GetDiskCostButton() const { return m_diskCostButton; }
    UINT GetRestoreDefaultsButton() const { return m_restoreButton; }
    // What the Disk Cost dialog lists in place of the distribution's costing (tests).
    void SetDiskCostSource(CDiskCostDlg::CostSource source) { m_diskCostSource = std::move(source); }

protected:
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CDistribution& Distribution() const;
    void PropagateDisallowAbsent();
    LRESULT OnFeatureSelChanging(const FeatureTreeEvent& event);
    LRESULT OnFeatureSelChanged(const FeatureTreeEvent& event);
    LRESULT OnFeatureStateChanged(const FeatureTreeEvent& event);
    bool IsDirectoryEditable(CFeature& feature, bool hasDirectory) const;
    void ApplyDirectory(CFeature* feature);
    void OnDirectoryKillFocus();
    void OnBrowse();
    void WriteSpecFileFeatures();
    CSpecFileProcessor* SpecFile() const;
    std::u16string Caption() const;
    void ShowFeatureDebugDialog();
    void ToggleShowHiddenFeatures();
    void ShowDependents();
    void ShowBrokenDependencies();
    void RestoreFeatureDefaults();
    void ShowDiskCost();
    bool AnyPartHasAction();
    bool AnyPatchInstallable();
    bool AnyLinkedDistributionSelected();
    // Removes the tree's selection, so the edited folder is checked and applied; false when the
    // check keeps it.
    bool LeaveSelection();
    std::u16string DirectoryText() const;
    void RepaintPicture();

    CStatic m_action;
    CButton m_browse;
    CPathEdit m_directory;
    CStatic m_description;
    CFeatureTreeCtrl m_tree;
    std::u16string m_acceptedDirectory;
    CFeature* m_selected = nullptr;
    CBitmap m_picture;
    UINT m_diskCostButton = 0;
    UINT m_restoreButton = 0;
    CDiskCostDlg::CostSource m_diskCostSource;
    CFeatureDebugDlg* m_debug = nullptr;
    CFeature* m_debugFeature = nullptr;
    CFeatureDependenciesDlg* m_dependents = nullptr;
    CFeatureBrokenDepDlg* m_broken = nullptr;
    bool m_checkingSelection = false;
    // -1 not yet known, else the last answer: kept only while the selection cannot change.
    int m_anyLinkedSelected = -1;
    int m_anyPartAction = -1;
    int m_anyPatchInstallable = -1;
};
