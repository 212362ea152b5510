// The broken dependency dialog: the products a feature's install would break, and Fix it, which
// asks for the default state of the features of the parts that replace them.
#include "featureui/CFeatureBrokenDepDlg.h"

#include <map>
#include <set>

#include "engine/CDistribution.h"
#include "model/CBrokenDependency.h"
#include "model/CPart.h"
#include "model/FeatureSolver.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTProductInfo.h"
#include "wizard/WizardHost.h"

namespace
{

constexpr UINT kDescriptionText = 276;
constexpr UINT kFixItText = 277;
constexpr UINT kHeadingText = 278;
// The menu choice whose state each feature gets back.
constexpr int kDefaultChoice = 5;

}  // namespace

BEGIN_MESSAGE_MAP(CFeatureBrokenDepDlg, CFeatureListDialog)
ON_BN_CLICKED(CFeatureBrokenDepDlg::FixItId, &CFeatureBrokenDepDlg::OnFixIt)
END_MESSAGE_MAP()

CFeatureBrokenDepDlg::CFeatureBrokenDepDlg(CFeatureTreeCtrl* tree)
    : CFeatureListDialog(TemplateId, tree, ListId, FixItId, IDOK, 0)
{
}

BOOL CFeatureBrokenDepDlg::OnInitDialog()
{
    CFeatureListDialog::OnInitDialog();
    InitList(LoadWizardString(kHeadingText).c_str());
    return TRUE;
}

bool CFeatureBrokenDepDlg::OffersAction() const
{
    // m_feature is null until SetFeature has run. SetFeature puts the same test to the feature
    // before it adds the Fix it sentence to the description, so the text and the offered action
    // agree.
    return m_feature && m_feature->AllBrokenDependenciesHaveParts();
}

void CFeatureBrokenDepDlg::SetFeature(CFeature* feature)
{
    // The list window exists only after OnInitDialog, so an earlier call changes nothing.
    if (!feature || !m_list.m_hWnd)
    {
        return;
    }
    m_description = FormatPercentOne(LoadWizardString(kDescriptionText), feature->GetTitle());
    if (feature->AllBrokenDependenciesHaveParts())
    {
        CStringW button;
        // The sentence quotes the caption read from the button itself, so it matches what the user
        // sees. The mnemonic sign is dropped: "&Fix it" becomes "Fix it".
        GetDlgItemText(FixItId, button);
        std::u16string name(button.GetString());
        std::erase(name, u'&');
        m_description += u"  " + FormatPercentOne(LoadWizardString(kFixItText), name);
    }
    m_list.DeleteAllItems();
    m_feature = feature;

    // Installed product name to its version and the part that would replace it (the first wins).
    struct Product
    {
        std::u16string version;
        CPart* part;
    };
    // Keyed by name, so the rows come out sorted and a product reached through several rows is
    // listed once. emplace leaves an existing entry alone, which is how the first version and part
    // win.
    std::map<std::u16string, Product> products;
    for (size_t i = 0; i < feature->GetBrokenDependencyCount(); ++i)
    {
        const CBrokenDependency* broken = feature->GetBrokenDependency(i);
        for (size_t row = 0; row < broken->GetRowCount(); ++row)
        {
            if (broken->IsRowResolved(row))
            {
                continue;
            }
            // Only the first part offered for a row is kept. With none the product is still
            // listed, but its item data is null and OnFixIt passes over it.
            CPart* part = broken->GetPartCount(row) != 0 ? broken->GetPart(row, 0) : nullptr;
            std::vector<ZTProductInfo*> reached;
            if (ZTPartInfo* dependent = broken->GetRowDependency(row))
            {
                dependent->GetDependentProducts(reached);
            }
            for (ZTProductInfo* product : reached)
            {
                const WCHAR* name = product->GetName();
                const WCHAR* version = product->GetVersion();
                products.emplace(name ? name : u"", Product{version ? version : u"", part});
            }
        }
    }
    for (const auto& [name, product] : products)
    {
        // Name "Foo" with version "1.2" gives "Foo (1.2)"; without a version the name stands
        // alone.
        const std::u16string text = product.version.empty() ? name : name + u" (" + product.version + u")";
        const int row = m_list.InsertItem(m_list.GetItemCount(), text.c_str());
        m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(product.part));
    }
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    LayOut();
}

void CFeatureBrokenDepDlg::OnFixIt()
{
    // A set, because several rows can carry the same part and parts can share features; each
    // feature gets one entry.
    std::set<CFeature*, FeatureKeyLess> features;
    for (int row = 0; row < m_list.GetItemCount(); ++row)
    {
        if (auto* part = reinterpret_cast<CPart*>(m_list.GetItemData(row)))
        {
            features.insert(part->GetFeatures().begin(), part->GetFeatures().end());
        }
    }
    if (!features.empty())
    {
        CFeature* first = *features.begin();
        // Old requests go first, so the values saved in the entries below are those left after the
        // clearing. The same feature later resolves and commits the whole batch.
        first->ClearAllRequests();
        // One batch of entries, each as a user's request of the default state.
        FeatureSolverStack levels(1);
        for (CFeature* feature : features)
        {
            FeatureSolverEntry entry;
            entry.feature = feature;
            entry.priority = 3;
            entry.subtree = false;
            // The three saved values must be read before SetRequestState below, which sets a new
            // request on the same feature.
            entry.savedRequest = feature->GetRequestState();
            entry.savedLastUserRequest = feature->GetLastUserRequest();
            entry.savedPriority = feature->GetRequestPriority();
            entry.changed =
                feature->SetRequestState(feature->GetStateForChoice(kDefaultChoice), 3, true) == 2;
            entry.ResetAlternatives();
            levels.front().push_back(std::move(entry));
        }
        // Commit and the distribution's change mark follow only a successful resolution. Otherwise
        // both are skipped, yet the tree is still refreshed and the dialog still closes.
        if (first->ResolveRequestQueue(levels, 0))
        {
            first->CommitRequestStates(nullptr, nullptr);
            if (CFeatureTree* tree = m_tree->GetFeatureTree())
            {
                tree->GetDistribution().SetFeatureSelectionChanged();
            }
        }
    }
    m_tree->RefreshItemImages(TRUE);
    if (CWnd* page = m_tree->GetParent())
    {
        // Sent without parameters, which the feature tree page takes as its selected feature. The
        // number equals CArdoInstallerDlg::WM_REFRESH_FEATURE, so the two constants must change
        // together.
        page->SendMessage(WM_FEATURE_STATES_FIXED);
    }
    EndDialog(FixItId);
}
