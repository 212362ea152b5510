#pragma once
// "Dependency Warning": the installed products whose dependencies installing the selected feature
// would break, and "Fix it" when parts of this distribution can repair every one of them.
#include "featureui/CFeatureListDialog.h"

class CFeatureBrokenDepDlg : public CFeatureListDialog
{
public:
    static constexpr UINT TemplateId = 243;
    static constexpr int ListId = 1080;
    static constexpr int FixItId = 1079;
    // Sent to the tree's parent after Fix it: the page refreshes its texts and picture.
    static constexpr UINT WM_FEATURE_STATES_FIXED = WM_USER + 7;

    explicit CFeatureBrokenDepDlg(CFeatureTreeCtrl* tree);

    // Refills the dialog; null leaves it as it is.
    void SetFeature(CFeature* feature);

    BOOL OnInitDialog() override;

protected:
    bool OffersAction() const override;

    afx_msg void OnFixIt();
    DECLARE_MESSAGE_MAP()
};
