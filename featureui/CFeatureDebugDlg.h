#pragma once
// "Feature Peek": a diagnostic window of the feature tree page that shows the selected feature's
// internal data (keys, display data, directory, states, part and its upgrade analysis,
// dependencies) in a property list. It changes nothing.
#include "afxcmn.h"
#include "engine/CDistribution.h"
#include "model/CFeature.h"
#include "wizard/CBaseDialog.h"

class CFeatureDebugDlg : public CBaseDialog
{
public:
    static constexpr UINT TemplateId = 233;

    explicit CFeatureDebugDlg(CDistribution& distribution, CWnd* parent = nullptr);

    // Refills the dialog for the feature; null leaves it as it is.
    void SetFeature(CFeature* feature);

    void AddRow(LPCWSTR name, LPCWSTR text);
    void AddBoolRow(LPCWSTR name, bool value);
    void AddIntRow(LPCWSTR name, int value);

    CListCtrl& GetPropertyList() { return m_properties; }

    BOOL OnInitDialog() override;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void AddStateRow(LPCWSTR name, int state);

    CDistribution& m_distribution;
    CListCtrl m_properties;
    int m_closeBottomMargin = 0;
    int m_listRightMargin = 0;
    int m_listBottomMargin = 0;
    int m_groupRightMargin = 0;
    int m_editRightMargin = 0;
};

// The texts of a part's upgrade analysis; "<Invalid Variable>" outside each table.
const WCHAR* UpgradeModeText(int mode);
const WCHAR* VersionModeText(int mode);
const WCHAR* LanguageModeText(int mode);
