#pragma once
// The disk usage of the chosen features per volume: space available, required and remaining, with
// Recalculate after the user freed space. Opened by the disk-space check with details allowed: a
// short volume then widens the dialog with an explanation and the choice between going back to the
// features and installing anyway. The feature tree page's Disk Cost button opens it without details.
#include <functional>
#include <string>

#include "afxcmn.h"
#include "engine/CDistribution.h"
#include "wizard/CBaseDialog.h"

class CNestedInstallerDialog;

class CDiskCostDlg : public CBaseDialog
{
public:
    static constexpr UINT TemplateId = 178;
    // End codes: go on, or a volume is short (ERROR_DISK_FULL).
    static constexpr int GoOn = 0;
    static constexpr int DiskFull = 112;

    using VolumeSpaceMap = CDistribution::VolumeSpaceMap;
    // Fills the map with what the chosen features need per volume.
    using CostSource = std::function<void(VolumeSpaceMap&)>;

    // The calling page (null for the install driver) is the dialog's parent. The distribution's
    // component costing fills the list; it may be null when a cost source is set.
    CDiskCostDlg(CNestedInstallerDialog* callingPage, CDistribution* distribution, bool detailsAllowed);

    void SetCostSource(CostSource source) { m_costSource = std::move(source); }
    bool IsExpanded() const { return m_expanded; }
    bool IsSomeVolumeShort() const { return m_someVolumeShort; }
    CListCtrl& GetList() { return m_list; }

    BOOL OnInitDialog() override;
    void OnCancel() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void FillVolumeList();
    void ShowDetails(bool show);
    void OnRecalculate();
    void OnReturnToFeatures();
    // 112 when a volume with known free space is short, else 0.
    void CloseWithVolumeState();
    bool CallerIsChoicePage() const;
    RECT ChildRect(CWnd& child) const;

    CStatic m_message;
    CListCtrl m_list;
    CButton m_returnButton;
    CDistribution* m_distribution;
    CostSource m_costSource;
    HCURSOR m_cursor = nullptr;
    VolumeSpaceMap m_volumes;
    bool m_detailsAllowed;
    bool m_someVolumeShort = true;
    bool m_expanded = false;
    RECT m_savedDialog{};
    RECT m_savedList{};
    RECT m_savedMessage{};
    RECT m_savedClose{};
    std::u16string m_savedCloseText;
    std::u16string m_savedMessageText;
    std::u16string m_savedReturnText;
    CNestedInstallerDialog* m_callingPage;
};

// The disk-space check's dialog over the page's window (null: the install driver): 0 to go on, 112
// when the user returns while a volume is short; -1 when the dialog cannot be made.
int RunDiskSpaceDialog(HWND page, CDistribution& distribution);
