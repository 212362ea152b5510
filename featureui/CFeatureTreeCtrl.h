#pragma once
// The feature tree page's tree view: one item per shown feature of the distribution's feature
// tree, the right item object for each, and the tree view's selection notifications turned into
// notifications that carry features.
#include <unordered_map>

#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "wizard/CMenuTreeCtrl.h"

// What the control sends its parent in WM_NOTIFY.
struct FeatureTreeEvent
{
    NMHDR hdr;
    CFeature* oldFeature;
    CFeature* newFeature;
};

// The selection changed (the answer is ignored).
constexpr UINT FTN_SELCHANGED = 1025;
// The selection is about to change; a non-zero answer keeps it.
constexpr UINT FTN_SELCHANGING = 1026;
// An item command changed feature states; oldFeature is the item's feature.
constexpr UINT FTN_STATESCHANGED = 1027;

class CFeatureTreeCtrl : public CMenuTreeCtrl
{
public:
    CFeatureTreeCtrl() = default;
    ~CFeatureTreeCtrl() override;

    // Fills the tree again from the feature tree (its items all go first).
    BOOL Load(CFeatureTree* tree);
    BOOL SetShowHidden(BOOL show);
    BOOL GetShowHidden() const { return m_showHidden; }
    // The item that shows the feature; null when it has none.
    CMenuTreeCtrlItem* FindFeatureItem(CFeature* feature) const;
    CFeatureTree* GetFeatureTree() const { return m_tree; }
    // Whether the run records a spec file instead of installing.
    bool IsSpecFileGenerationMode() const;
    // Whether the feature gets an item.
    bool IsShown(const CFeature* feature) const;
    // Every item's picture asks whether its feature is blocked: one answer for the whole tree.
    void RefreshItemImages(BOOL force) override;

protected:
    BOOL Populate(CFeatureTree* tree, CFeature* first, CMenuTreeCtrlItem* parent);
    CMenuTreeCtrlItem* CreateItem(void* data) override;
    void DeleteItem(CMenuTreeCtrlItem* item) override;
    BOOL OnItemCommand(UINT id, CMenuTreeCtrlItem* item) override;
    void OnImageListReplaced(HIMAGELIST old) override;

    afx_msg BOOL OnSelChanged(NMHDR* header, LRESULT* result);
    afx_msg BOOL OnSelChanging(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    BOOL ForwardSelectionChange(UINT code, NMHDR* header, LRESULT* result);
    CFeature* FeatureOf(HTREEITEM handle) const;

    CFeatureTree* m_tree = nullptr;
    // The item of each feature that has one (the item's data until it is inserted).
    std::unordered_map<const CFeature*, CMenuTreeCtrlItem*> m_items;
    bool m_showHidden = false;
    bool m_populating = false;
};
