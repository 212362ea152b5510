#pragma once
// "Dependent Features": the features that require the selected one, each as its path from the
// tree's root, and "Deselect All" to remove the feature with everything that needs it.
#include "featureui/CFeatureListDialog.h"

class CFeatureDependenciesDlg : public CFeatureListDialog
{
public:
    static constexpr UINT TemplateId = 242;
    static constexpr int ListId = 1057;
    static constexpr int DeselectAllId = 3;

    explicit CFeatureDependenciesDlg(CFeatureTreeCtrl* tree);

    // Refills the dialog; the dependents considered (listed, hidden or outside ones). Null leaves
    // the dialog as it is and answers 0.
    int SetFeature(CFeature* feature);

    BOOL OnInitDialog() override;

protected:
    bool OffersAction() const override;

    afx_msg void OnDeselectAll();
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void AddFeatureRow(CFeature* feature);

    bool m_installedProducts = false;
    bool m_blockedDependent = false;
};
