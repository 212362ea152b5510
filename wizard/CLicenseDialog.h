#pragma once
// Pages 10, 11 and 12: the licence agreements that apply to what will be installed, one text at a
// time (tabs when there are several), accepted or declined; Next only after accepting. Leaving by
// Next records the accepted texts' checksums for the linked distributions.
#include <vector>

#include "afxcmn.h"
#include "config/PageConfigs.h"
#include "wizard/CNestedInstallerDialog.h"

class CLicenseDialog : public CNestedInstallerDialog
{
public:
    CLicenseDialog(int page, CTopDialog* frame);
    ~CLicenseDialog() override;

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool ShouldDisplay() override;
    void InitWizardButtons() override;
    bool OnNext() override;
    void PaintExtra(CDC* dc) override;
    BOOL OnInitDialog() override;

    const std::vector<const CConfigInfo::LicenseInfo*>& GetShownLicenses() const { return m_shown; }
    int GetCurrentTab() const { return m_currentTab; }
    // 0 accept, 1 decline.
    int GetSelection() const { return m_selection; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CConfigInfo::LicenseDialogInfo* LicenseConfiguration() const;
    bool ShowsEveryLicense() const;
    void OnShowing();
    void PrepareLicenses();
    void SetLicenseNotice(const CConfigInfo::LicenseInfo& license);
    void LoadLicenseFile(const std::u16string& path);
    void OnTabChange();
    void DestroyTabs();

    CRichEditCtrl m_text;
    int m_selection = 1;
    std::vector<const CConfigInfo::LicenseInfo*> m_shown;
    std::vector<const CConfigInfo::LicenseInfo*> m_previous;
    HWND m_tabs = nullptr;
    int m_currentTab = 0;
    HFONT m_noticeFont = nullptr;
    RECT m_textRect{};
    bool m_moved = false;
};
