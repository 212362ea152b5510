// The feature tree control: filling the tree from the feature tree, items by feature, and the
// notifications to the page.
#include "featureui/CFeatureTreeCtrl.h"

#include "engine/CDistribution.h"
#include "featureui/FeatureTreeItems.h"
#include "featureui/PictureCache.h"
#include "model/FeatureBlocking.h"

BEGIN_MESSAGE_MAP(CFeatureTreeCtrl, CMenuTreeCtrl)
ON_NOTIFY_REFLECT_EX(TVN_SELCHANGEDW, &CFeatureTreeCtrl::OnSelChanged)
ON_NOTIFY_REFLECT_EX(TVN_SELCHANGINGW, &CFeatureTreeCtrl::OnSelChanging)
END_MESSAGE_MAP()

CFeatureTreeCtrl::~CFeatureTreeCtrl()
{
    // The items go while this class can still delete them; the list's pictures go with the list.
    DestroyWindow();
    DropPictures(GetNormalImageList().m_hImageList);
}

void CFeatureTreeCtrl::OnImageListReplaced(HIMAGELIST old)
{
    DropPictures(old);
}

bool CFeatureTreeCtrl::IsSpecFileGenerationMode() const
{
    // False until Load has been given a feature tree.
    return m_tree && m_tree->GetDistribution().IsSpecFileGenerationMode();
}

bool CFeatureTreeCtrl::IsShown(const CFeature* feature) const
{
    return m_showHidden || !feature->IsHidden(false);
}

BOOL CFeatureTreeCtrl::Load(CFeatureTree* tree)
{
    // The base class is named because this class's own DeleteItem, which takes an item object,
    // hides the overload that takes a handle. A null tree leaves the control empty and counts as
    // success.
    CTreeCtrl::DeleteItem(TVI_ROOT);
    m_tree = tree;
    return tree ? Populate(tree, nullptr, nullptr) : TRUE;
}

BOOL CFeatureTreeCtrl::SetShowHidden(BOOL show)
{
    m_showHidden = show != FALSE;
    // The whole tree is rebuilt, so item pointers obtained from FindFeatureItem before this call
    // must not be used afterwards.
    return Load(m_tree);
}

// Inserts a feature and its following siblings, calling itself for the children, so parents go in
// before their children. A null first starts at the root, and a null parent marks the outermost
// call, which alone does the closing work. On failure the items inserted so far stay and FALSE
// passes up through every level.
BOOL CFeatureTreeCtrl::Populate(CFeatureTree* tree, CFeature* first, CMenuTreeCtrlItem* parent)
{
    // While this is set, ForwardSelectionChange sends the parent no feature events.
    m_populating = true;
    const bool topLevel = parent == nullptr;
    CMenuTreeCtrlItem* under = parent ? parent : Root;
    CMenuTreeCtrlItem* firstTop = nullptr;
    for (CFeature* feature = first ? first : tree->GetRoot(); feature; feature = feature->GetNextSibling())
    {
        if (!IsShown(feature))
        {
            continue;  // its whole subtree stays out
        }
        CMenuTreeCtrlItem* item =
            InsertItem(feature->GetTitle().c_str(), 0, 0, 0, 0, feature, under, CMenuTreeCtrl::Last);
        if (!item)
        {
            m_populating = false;
            return FALSE;
        }
        if (topLevel && !firstTop)
        {
            firstTop = item;
        }
        // Bold sets apart the features that are listed only because hidden ones are being shown.
        if (m_showHidden && feature->IsHidden(false))
        {
            item->SetState(TVIS_BOLD, TVIS_BOLD);
        }
        if (CFeature* child = feature->GetFirstChild())
        {
            if (!Populate(tree, child, item))
            {
                m_populating = false;
                return FALSE;
            }
            // This has to follow the children's insertion, since a tree view cannot expand an item
            // that has no children yet.
            Expand(item, feature->IsExpanded() ? TVE_EXPAND : TVE_COLLAPSE);
        }
        m_populating = true;
    }
    if (topLevel)
    {
        // One pass over the finished tree, so the blocked-feature batch in RefreshItemImages
        // serves all items together.
        RefreshItemImages(FALSE);
        SelectSetFirstVisible(firstTop);
        SetScrollPos(SB_HORZ, 0, TRUE);
    }
    // A nested call leaves the flag set for its caller, and only the outermost one clears it. That
    // happens after the first item is selected, so the parent gets no FTN_SELCHANGED for this
    // initial selection.
    m_populating = !topLevel;
    return TRUE;
}

CMenuTreeCtrlItem* CFeatureTreeCtrl::CreateItem(void* data)
{
    auto* feature = static_cast<CFeature*>(data);
    CMenuTreeCtrlItem* item = nullptr;
    if (feature->IsFakeType(CFeature::LinkedDistributionFeature))
    {
        item = new (std::nothrow) CLinkedDistFeatureTreeCtrlItem(this);
    }
    else
    {
        item = new (std::nothrow) CMsiFeatureTreeCtrlItem(this);
    }
    // A failed allocation is passed on as null and leaves no entry in the map.
    if (item)
    {
        m_items[feature] = item;
    }
    return item;
}

void CFeatureTreeCtrl::DeleteItem(CMenuTreeCtrlItem* item)
{
    if (!item)
    {
        return;
    }
    const auto found = m_items.find(static_cast<CFeatureTreeCtrlItem*>(item)->GetFeature());
    // The entry is removed only if it still names this item. If a newer item has taken over the
    // feature, its entry must survive the deletion of the older one.
    if (found != m_items.end() && found->second == item)
    {
        m_items.erase(found);
    }
    delete item;
}

void CFeatureTreeCtrl::RefreshItemImages(BOOL force)
{
    // The batch has to be a named local: it lasts until the base class has refreshed the items,
    // whereas a temporary would end before the refresh began.
    const BlockedFeaturesBatch batch;
    CMenuTreeCtrl::RefreshItemImages(force);
}

BOOL CFeatureTreeCtrl::OnItemCommand(UINT id, CMenuTreeCtrlItem* item)
{
    auto* featureItem = static_cast<CFeatureTreeCtrlItem*>(item);
    // A zero answer from the item means there is nothing to report, so neither the refresh nor the
    // notification follows.
    if (!featureItem || featureItem->OnMenuCommand(id) == 0)
    {
        return TRUE;
    }
    RefreshItemImages(FALSE);
    // The header comes first in the structure, so the parent can read the code through an NMHDR
    // pointer before casting to the full event. The event may live on the stack because
    // SendMessage returns only after the parent has handled it.
    FeatureTreeEvent event{{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), FTN_STATESCHANGED},
                           featureItem->GetFeature(),
                           nullptr};
    if (CWnd* parent = GetParent())
    {
        parent->SendMessage(WM_NOTIFY, event.hdr.idFrom, reinterpret_cast<LPARAM>(&event));
    }
    return TRUE;
}

CFeature* CFeatureTreeCtrl::FeatureOf(HTREEITEM handle) const
{
    const auto* item = static_cast<const CFeatureTreeCtrlItem*>(ItemFromHandle(handle));
    // A side of the selection change without an item, such as the old one at the first selection,
    // gives a null feature.
    return item ? item->GetFeature() : nullptr;
}

// Sends the parent a second notification that carries features in place of tree handles. The
// parent's answer becomes the tree view's result, so a non-zero answer to FTN_SELCHANGING keeps
// the old selection. The return value decides about the original notification: TRUE ends it here,
// FALSE lets it travel on to the parent as well.
BOOL CFeatureTreeCtrl::ForwardSelectionChange(UINT code, NMHDR* header, LRESULT* result)
{
    *result = 0;
    if (m_populating)
    {
        return FALSE;
    }
    const auto* notify = reinterpret_cast<const NMTREEVIEWW*>(header);
    FeatureTreeEvent event{{header->hwndFrom, header->idFrom, code},
                           FeatureOf(notify->itemOld.hItem),
                           FeatureOf(notify->itemNew.hItem)};
    CWnd* parent = GetParent();
    const LRESULT answer =
        parent ? parent->SendMessage(WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(&event)) : 0;
    *result = answer;
    return answer != 0;
}

BOOL CFeatureTreeCtrl::OnSelChanged(NMHDR* header, LRESULT* result)
{
    return ForwardSelectionChange(FTN_SELCHANGED, header, result);
}

BOOL CFeatureTreeCtrl::OnSelChanging(NMHDR* header, LRESULT* result)
{
    return ForwardSelectionChange(FTN_SELCHANGING, header, result);
}

CMenuTreeCtrlItem* CFeatureTreeCtrl::FindFeatureItem(CFeature* feature) const
{
    // The map alone is not enough: a feature that has become hidden since the last Load may still
    // have an entry, and is treated as having no item. A visible feature below a hidden one passes
    // this test but was never inserted, so the lookup gives null.
    if (!feature || !IsShown(feature))
    {
        return nullptr;
    }
    const auto found = m_items.find(feature);
    return found != m_items.end() ? found->second : nullptr;
}
