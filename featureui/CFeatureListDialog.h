#pragma once
// The base of the feature tree's two list dialogs (dependent features, broken dependencies): a
// wrapped description above a one-column list, and an action button beside Close below it. The
// dialog is a hidden modeless child of the tree, refilled for a feature and shown on demand.
#include <string>

#include "afxcmn.h"
#include "featureui/CFeatureTreeCtrl.h"
#include "wizard/CBaseDialog.h"

class CFeatureListDialog : public CBaseDialog
{
public:
    CFeatureListDialog(UINT templateId, CFeatureTreeCtrl* tree, int listId, int actionId, int closeId,
                       UINT descriptionFormat);

    // Modeless, hidden, owned by the tree.
    BOOL CreateHidden();

    CListCtrl& GetList() { return m_list; }
    CFeature* GetFeature() const { return m_feature; }
    const std::u16string& GetDescription() const { return m_description; }
    const CRect& GetDescriptionRect() const { return m_descriptionRect; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // The column heading; after the base initialisation and centred on the owner.
    void InitList(LPCWSTR heading);
    // Places the description, the list below it and the buttons; the action button shows only when
    // the dialog offers it for the shown feature.
    void LayOut();
    virtual bool OffersAction() const = 0;

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

protected:
    CListCtrl m_list;
    CFeatureTreeCtrl* m_tree;
    CFeature* m_feature = nullptr;
    std::u16string m_description;
    CRect m_descriptionRect;

private:
    int m_listId;
    int m_actionId;
    int m_closeId;
    UINT m_descriptionFormat;
};

// The text with every "%1" replaced by the insert.
std::u16string FormatPercentOne(std::u16string text, const std::u16string& insert);
