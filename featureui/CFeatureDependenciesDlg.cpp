// The dependent features dialog: which features are listed for a feature, and what a row click and
// Deselect All do to the tree.
#include "featureui/CFeatureDependenciesDlg.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/CDistribution.h"
#include "featureui/FeatureUiResources.h"
#include "wizard/WizardHost.h"

namespace
{

constexpr UINT kDescriptionText = 274;
constexpr UINT kInstalledProductsText = 266;
constexpr UINT kSystemComponentsText = 272;
constexpr UINT kSharedComponentsText = 51322;

}  // namespace

BEGIN_MESSAGE_MAP(CFeatureDependenciesDlg, CFeatureListDialog)
ON_BN_CLICKED(CFeatureDependenciesDlg::DeselectAllId, &CFeatureDependenciesDlg::OnDeselectAll)
ON_NOTIFY(LVN_ITEMCHANGED, CFeatureDependenciesDlg::ListId, &CFeatureDependenciesDlg::OnItemChanged)
END_MESSAGE_MAP()

CFeatureDependenciesDlg::CFeatureDependenciesDlg(CFeatureTreeCtrl* tree)
    : CFeatureListDialog(TemplateId, tree, ListId, DeselectAllId, IDCANCEL, DT_NOPREFIX)
{
}

BOOL CFeatureDependenciesDlg::OnInitDialog()
{
    CFeatureListDialog::OnInitDialog();
    InitList(u"Dependency");
    return TRUE;
}

bool CFeatureDependenciesDlg::OffersAction() const
{
    // Deselect All is offered only if the feature itself may be absent and SetFeature found
    // neither an installed product's dependency nor a blocked dependent in its subtree.
    return m_feature && m_feature->IsAbsentAllowed() && !m_installedProducts && !m_blockedDependent;
}

void CFeatureDependenciesDlg::AddFeatureRow(CFeature* feature)
{
    std::vector<const CFeature*> path;
    // Collects the chain from the feature up to its root, then reads it backwards, so the text
    // runs from the top: "Suite -> Tools -> Editor".
    for (const CFeature* up = feature; up; up = up->GetParent())
    {
        path.push_back(up);
    }
    std::u16string text;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
    {
        if (!text.empty())
        {
            text += u" -> ";
        }
        text += (*it)->GetTitle();
    }
    const int row = m_list.InsertItem(m_list.GetItemCount(), text.c_str());
    // The pointer lets OnItemChanged find the feature's tree item when the row is clicked.
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(feature));
}

int CFeatureDependenciesDlg::SetFeature(CFeature* feature)
{
    if (!feature || !m_list.m_hWnd)
    {
        return 0;
    }
    m_installedProducts = false;
    m_description = FormatPercentOne(LoadWizardString(kDescriptionText), feature->GetTitle());
    m_list.DeleteAllItems();
    m_feature = feature;
    m_blockedDependent = false;

    // Dependents collected for one feature are listed in tree order.
    std::unordered_map<const CFeature*, size_t> treeOrder;
    if (CFeature* root = feature->GetRoot())
    {
        size_t position = 0;
        // Starting at the root's first sibling covers all top level features, not just the tree
        // that holds this one.
        for (CFeature* f = root->GetFirstSibling(); f; f = f->GetNextInTree())
        {
            treeOrder[f] = position++;
        }
    }
    // Shared by the whole walk, so a dependent of both the feature and one of its children gets
    // one row.
    std::set<CFeature*> listed;
    int count = 0;
    // Visits the feature and then its descendants. The iteration is asked of the top feature, and
    // null requests its first descendant.
    for (CFeature* f = feature; f; f = feature->GetNextDescendant(f == feature ? nullptr : f))
    {
        if (f->HasBlockedDependent())
        {
            m_blockedDependent = true;
        }
        for (const FeatureLink& link : f->GetDependents())
        {
            CFeature* dependent = link.feature;
            // Such dependents are counted one by one but share a single row, added after the loop:
            // three of them raise the count by 3 and the list by one.
            if (!dependent->HasNoInstalledProductDependent())
            {
                m_installedProducts = true;
                ++count;
                continue;
            }
            std::set<CFeature*> collected;
            // Nothing visible stands for this dependent, so it is counted without a row.
            if (dependent->CollectVisibleDependents(collected) == 0)
            {
                ++count;
                continue;
            }
            std::vector<CFeature*> ordered(collected.begin(), collected.end());
            // The set is ordered by address, which can differ from run to run; the recorded
            // positions give a stable order.
            std::sort(ordered.begin(), ordered.end(),
                      [&](CFeature* a, CFeature* b) { return treeOrder[a] < treeOrder[b]; });
            for (CFeature* shown : ordered)
            {
                // The insert comes last in the condition, so features skipped by the earlier tests
                // are not recorded as listed.
                if (shown->GetActionState() == INSTALLSTATE_ABSENT || shown == feature ||
                    feature->IsDescendant(shown) || !listed.insert(shown).second)
                {
                    continue;
                }
                AddFeatureRow(shown);
                ++count;
            }
        }
    }
    if (m_installedProducts)
    {
        // This row gets no item data, so clicking it selects nothing in the tree.
        m_list.InsertItem(m_list.GetItemCount(), LoadWizardString(kInstalledProductsText).c_str());
    }
    // The list can be empty although count is not 0, when only hidden dependents were found; one
    // explanatory row then takes their place.
    if (m_list.GetItemCount() == 0)
    {
        const UINT text =
            m_tree->GetFeatureTree() && m_tree->GetFeatureTree()->GetDistribution().IsOEMBuiltDist()
                ? kSharedComponentsText
                : kSystemComponentsText;
        m_list.InsertItem(0, LoadWizardString(text).c_str());
    }
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    LayOut();
    return count;
}

void CFeatureDependenciesDlg::OnItemChanged(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    *result = 0;
    // The notification also comes for deselection and focus changes, and with item -1 for all
    // items at once. Only a row that has become selected moves the tree's selection.
    if (!(change->uNewState & LVIS_SELECTED) || change->iItem < 0)
    {
        return;
    }
    auto* feature = reinterpret_cast<CFeature*>(m_list.GetItemData(change->iItem));
    if (CMenuTreeCtrlItem* item = feature ? m_tree->FindFeatureItem(feature) : nullptr)
    {
        m_tree->SelectItem(item);
    }
}

void CFeatureDependenciesDlg::OnDeselectAll()
{
    if (CMenuTreeCtrlItem* item = m_feature ? m_tree->FindFeatureItem(m_feature) : nullptr)
    {
        // The menu that offered this dialog registered the command; a direct call registers it too.
        m_tree->AddCommandId(kCmdAbsent);
        // Runs the tree's own command for the absent state, the same path as a choice from the
        // item's menu. If the feature has no tree item, the dialog just closes.
        m_tree->DispatchItemCommand(item, kCmdAbsent);
    }
    EndDialog(DeselectAllId);
}
