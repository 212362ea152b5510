/*
 * Implements one node of a product's feature tree, from its links to its neighbours up to the
 * install state asked of it. Parent, first-child and sibling pointers carry the tree walks, and
 * most later answers are found by climbing to ancestors or scanning descendants. A request starts
 * from GetInitialRequest, which weighs product state, restrictions and transitive conditions, and
 * is then changed through SetRequestState under a priority. Dependencies live on the dependent,
 * with a sorted list of back links on the features it needs; the batch commit writes both sides,
 * and the dependent counts and blocking walks rely on those back links.
 */
#include "model/CFeature.h"

#include "config/ArdoLogOStream.h"
#include "config/ObjectErrors.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/DistributionFeatures.h"
#include "model/FeatureHost.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "msi/InstallerError.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/Utilities.h"

#include <algorithm>

// Features with equal keys are ordered by address, so two distinct features never compare as equal
// and neither is lost as a repeat of the other.
bool FeatureKeyLess::operator()(const CFeature* left, const CFeature* right) const
{
    const int order = left->GetKey().compare(right->GetKey());
    return order != 0 ? order < 0 : left < right;
}

// The third member of a link takes no part in the order. Two links that differ only there count as
// repeats, and SortLinks keeps the one added first.
bool FeatureLinkLess::operator()(const FeatureLink& left, const FeatureLink& right) const
{
    if (left.feature != right.feature)
    {
        return FeatureKeyLess()(left.feature, right.feature);
    }
    return left.dependencyAttributes < right.dependencyAttributes;
}

// States start at -7, so the index is shifted by 7: -7 gives entry 0, "Not Used", 2 gives entry 9,
// "Absent", and 5 gives the last, entry 12. The range check must change together with the table.
const WCHAR* FeatureStateName(int state)
{
    static const WCHAR* const names[] = {u"Not Used",
                                         u"Bad Configuration",
                                         u"Incomplete",
                                         u"Absent",
                                         u"Buffer Overflow",
                                         u"Invalid Argument",
                                         u"Unknown",
                                         u"Broken",
                                         u"Advertised Feature or Removed Component",
                                         u"Absent",
                                         u"Local",
                                         u"Source",
                                         u"Default"};
    return state >= -7 && state <= 5 ? names[state + 7] : u"Invalid State";
}

// ResetRequest reads m_type and m_linkedMenu, so both need their initial values before this body
// runs.
CFeature::CFeature(CFeatureTree* tree) : m_tree(tree)
{
    ResetRequest();
}

CFeature::~CFeature() = default;

FeatureHost& CFeature::Host() const
{
    return m_tree->GetHost();
}

PartHost& CFeature::Distribution() const
{
    return m_tree->GetDistribution();
}

CMsiQueryCache& CFeature::Cache() const
{
    return m_tree->GetQueryCache();
}

void CFeature::Progress(const std::u16string& text) const
{
    Host().Log(16, 0) << text << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
}

// Navigation.

CFeature* CFeature::GetFirstSibling()
{
    CFeature* feature = this;
    while (feature->m_previous != nullptr)
    {
        feature = feature->m_previous;
    }
    return feature;
}

CFeature* CFeature::GetLastSibling()
{
    CFeature* feature = this;
    while (feature->m_next != nullptr)
    {
        feature = feature->m_next;
    }
    return feature;
}

CFeature* CFeature::GetRoot()
{
    CFeature* feature = this;
    while (feature->m_parent != nullptr)
    {
        feature = feature->m_parent;
    }
    return feature;
}

// Top-level features are siblings of each other, so the first in the tree is the first sibling of
// the root, not the root itself.
CFeature* CFeature::GetFirstInTree()
{
    return GetRoot()->GetFirstSibling();
}

CFeature* CFeature::GetLastChild() const
{
    return m_firstChild != nullptr ? m_firstChild->GetLastSibling() : nullptr;
}

// Preorder step limited to the subtree below this feature: pass null to start and the last result
// to go on. The climb stops at this feature, so its own siblings are not visited.
CFeature* CFeature::GetNextDescendant(CFeature* current) const
{
    if (current == nullptr)
    {
        return m_firstChild;
    }
    if (current->m_firstChild != nullptr)
    {
        return current->m_firstChild;
    }
    while (current != nullptr && current != this)
    {
        if (current->m_next != nullptr)
        {
            return current->m_next;
        }
        current = current->m_parent;
    }
    return nullptr;
}

// Unlike GetNextDescendant, the climb goes past the root level, so a walk from GetFirstInTree
// covers the subtrees of all top-level features.
CFeature* CFeature::GetNextInTree() const
{
    if (m_firstChild != nullptr)
    {
        return m_firstChild;
    }
    for (const CFeature* feature = this; feature != nullptr; feature = feature->m_parent)
    {
        if (feature->m_next != nullptr)
        {
            return feature->m_next;
        }
    }
    return nullptr;
}

// Strict test: a feature is not its own descendant, and null gives false.
bool CFeature::IsDescendant(const CFeature* feature) const
{
    for (const CFeature* up = feature != nullptr ? feature->m_parent : nullptr; up != nullptr;
         up = up->m_parent)
    {
        if (up == this)
        {
            return true;
        }
    }
    return false;
}

// True when the argument lies above this feature, not below it.
bool CFeature::IsAncestor(const CFeature* feature) const
{
    return feature != nullptr && feature->IsDescendant(this);
}

// A single top-level feature with no children also passes, as it has no links either. A feature
// that already has children fails, so InsertChild accepts it only before its own children are
// added.
bool CFeature::IsUnlinked() const
{
    return m_parent == nullptr && m_firstChild == nullptr && m_next == nullptr && m_previous == nullptr;
}

// Structure edits.

void CFeature::InsertBefore(CFeature* feature)
{
    // The old links of the inserted feature are overwritten unchecked; InsertChild tests
    // IsUnlinked before it comes here.
    feature->m_parent = m_parent;
    feature->m_previous = m_previous;
    feature->m_next = this;
    if (m_previous != nullptr)
    {
        m_previous->m_next = feature;
    }
    else if (m_parent != nullptr)
    {
        // With no previous sibling, this feature was the parent's first child, so the parent must
        // now point to the new one.
        m_parent->m_firstChild = feature;
    }
    // Must come last, since the branches above still need the old previous sibling.
    m_previous = feature;
}

// The new feature follows an existing one, so the parent's first-child pointer never needs a
// change here.
void CFeature::InsertAfter(CFeature* feature)
{
    feature->m_parent = m_parent;
    feature->m_previous = this;
    feature->m_next = m_next;
    if (m_next != nullptr)
    {
        m_next->m_previous = feature;
    }
    m_next = feature;
}

// Null or already linked features are ignored without an error. A position that is not a child of
// this feature is ignored too, and the new child goes to the end.
void CFeature::InsertChild(CFeature* feature, CFeature* before)
{
    if (feature == nullptr || !feature->IsUnlinked())
    {
        return;
    }
    if (before != nullptr && before->m_parent == this)
    {
        before->InsertBefore(feature);
        return;
    }
    if (m_firstChild == nullptr)
    {
        feature->m_parent = this;
        m_firstChild = feature;
        return;
    }
    GetLastChild()->InsertAfter(feature);
}

// Finds the first sibling that sorts after this feature, by display number and then key; null
// means append. With siblings 10 "A" and 20 "C", a new 20 "B" goes before "C". The siblings must
// already be in this order, as the scan stops at the first larger one.
CFeature* CFeature::FindInsertionPoint(CFeature* first) const
{
    for (CFeature* sibling = first != nullptr ? first->GetFirstSibling() : nullptr; sibling != nullptr;
         sibling = sibling->m_next)
    {
        // Keys compare as UTF-16 code units, so "B" sorts before "a".
        if (sibling->m_display > m_display || (sibling->m_display == m_display && m_key < sibling->m_key))
        {
            return sibling;
        }
    }
    return nullptr;
}

void CFeature::AddChildSorted(CFeature* feature)
{
    InsertChild(feature, feature->FindInsertionPoint(m_firstChild));
}

// Kind and validity.

int CFeature::GetFavorAttribute() const
{
    // Bit 1 wins over bit 2: attributes of 3 give 1, 2 gives 2 and 4 gives 0.
    if ((m_attributes & 1) != 0)
    {
        return 1;
    }
    return (m_attributes & 2) != 0 ? 2 : 0;
}

bool CFeature::IsRVKDisabled()
{
    return Distribution().GetFeatures().IsFeatureDisabledByRVK(*this);
}

bool CFeature::HasDisplayConditions(int* display)
{
    return Distribution().GetFeatures().FeatureHasConditions(*this, display);
}

void CFeature::QueryValidStates()
{
    if (m_type == OutsideInstallerFeature)
    {
        return;
    }
    if (m_type == InstalledProductPlaceholder)
    {
        // The mask has one bit per install state, bit n for state n, so 8 allows just state 3,
        // local.
        m_validStates = 8;
        return;
    }
    try
    {
        m_validStates = static_cast<int>(m_session->GetFeatureValidStates(m_key.c_str()));
    }
    catch (const MsiInstallerError& error)
    {
        // Before CostFinalize the selection manager is not ready: every state stays possible.
        MsiSmartPtr<MsiRecord> record = error.GetRecord();
        // Any other failure goes on to the caller, with m_validStates left as it was.
        if (error.GetErrorCode() != 1609 || record->GetHandle() == 0 || record->GetInteger(1, 0) != 2731)
        {
            throw;
        }
        // 62 is 2 + 4 + 8 + 16 + 32, the bits of states 1 to 5.
        m_validStates = 62;
    }
}

// States.

int CFeature::BestChildState() const
{
    // Holds the rank of the best state, while bestState holds the state itself. The order is local
    // (3), source (4), advertised (1), absent (2), so children at 1 and 4 give 4. Other states
    // rank 0 and are passed over; if no child ranks, the feature's own state is returned. Children
    // that are not part features work out their state from their own children in the same way.
    int best = 0;
    auto rank = [](int state)
    {
        switch (state)
        {
            case 3:
                return 4;
            case 4:
                return 3;
            case 1:
                return 2;
            case 2:
                return 1;
            default:
                return 0;
        }
    };
    int bestState = 0;
    for (const CFeature* child = m_firstChild; child != nullptr; child = child->m_next)
    {
        const int state = child->GetCurrentState();
        if (rank(state) > best)
        {
            best = rank(state);
            bestState = state;
        }
    }
    return best != 0 ? bestState : m_currentState;
}

int CFeature::GetCurrentState() const
{
    return m_type == PartFeature ? m_currentState : BestChildState();
}

// In spec file mode the answer comes from m_specFileState, which SetRequestState fills, so a
// SetActionState call does not show up here.
int CFeature::GetActionState() const
{
    return Distribution().IsSpecFileGenerationMode() ? m_specFileState : m_action;
}

// Dropping the priority to 0 lets the next request of any positive priority replace the current
// one, which itself stays in place.
void CFeature::SetActionState(int state)
{
    m_action = state;
    m_changed = 1;
    m_requestPriority = 0;
}

// Leaves -1, which is no selectable state, whereas ResetRequest goes back to absent (2). The
// action is not touched.
void CFeature::ClearRequest()
{
    m_requestPriority = 0;
    m_request = -1;
}

// Returns 0 for a refused request, 1 for one accepted without a change and 2 for a changed state.
// After a reset, state 3 at priority 2 gives 2. State 2 at priority 1 then gives 1 while the
// request stays 3, so a result of 1 does not mean the asked state is in force.
int CFeature::SetRequestState(int state, int priority, bool asUserRequest)
{
    if (priority == 0)
    {
        return 0;
    }
    int result = 1;
    if (priority > m_requestPriority)
    {
        m_requestPriority = priority;
        if (state != m_request)
        {
            m_request = state;
            result = 2;
        }
    }
    else if (priority == 1)
    {
        // At priority 1 a request that does not outrank the present one may only move upwards:
        // from absent to something else, or from advertised to 3 or more.
        if ((m_request == 2 && state != 2) || (m_request == 1 && state >= 3))
        {
            m_request = state;
            result = 2;
        }
    }
    else if (priority >= 3 && state != m_request)
    {
        // A request of priority 3 or more that cannot outrank the present one is a conflict if it
        // wants another state. Priority 2 in the same position is dropped quietly with result 1.
        result = 0;
    }
    if (result != 0 && asUserRequest)
    {
        // Stores the request now in force, which may differ from the state passed in.
        m_lastUserRequest = m_request;
    }
    // Distribution() goes through m_tree, so the null test must come first.
    if (result == 2 && m_tree != nullptr && Distribution().IsSpecFileGenerationMode())
    {
        m_specFileState = m_request;
    }
    return result;
}

void CFeature::ResetRequest()
{
    m_requestPriority = 0;
    m_changed = 0;
    m_request = 2;
    m_action = 2;
    m_lastUserRequest = 2;
    if (m_type != LinkedDistributionFeature || m_linkedMenu == nullptr)
    {
        return;
    }
    // In maintenance mode, or when a reset text is set, the first menu item of type 0 is chosen.
    // Otherwise, or if there is no such item, the menu falls back to its initial item.
    LinkedDistFakeFeature& menu = *m_linkedMenu;
    int item = -1;
    if (Host().IsMaintenanceMode() || !Host().GetLinkedMenuResetText().empty())
    {
        for (size_t i = 0; i < menu.m_items.size(); ++i)
        {
            if (menu.m_items[i].Type == 0)
            {
                item = static_cast<int>(i);
                break;
            }
        }
    }
    if (item < 0)
    {
        item = menu.InitialItem;
    }
    menu.SelectMenuItem(static_cast<size_t>(item));
}

// Works on the whole tree, whichever feature it is called on. Linked distributions keep their
// request, since it follows their menu choice.
void CFeature::ClearAllRequests()
{
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        if (feature->m_type != LinkedDistributionFeature)
        {
            feature->ClearRequest();
        }
    }
}

// Level 0 switches a feature off at any install level. Level 3 gives kDefault at install level 3
// and absent (2) at install level 1.
int CFeature::DefaultRequestByLevel(int installLevel) const
{
    return m_level != 0 && m_level <= installLevel ? kDefault : 2;
}

int CFeature::GetProductState() const
{
    if (m_type == OutsideInstallerFeature)
    {
        // For features outside the installer the feature state is translated to a product state: 3
        // and above become 5, installed, 1 stays advertised, and the rest become unknown (-1).
        if (m_currentState >= 3)
        {
            return 5;
        }
        return m_currentState == 1 ? 1 : -1;
    }
    if (m_type == InstalledProductPlaceholder)
    {
        return 5;
    }
    if (m_part != nullptr)
    {
        return m_part->GetProductState();
    }
    // A feature without a part asks the parts below it. One installed product (5) settles the
    // answer at once, while an advertised one (1) is remembered in case a later part is installed.
    int found = -1;
    for (CFeature* feature = GetNextDescendant(nullptr); feature != nullptr;
         feature = GetNextDescendant(feature))
    {
        if (feature->m_part != nullptr)
        {
            const int state = feature->m_part->GetProductState();
            if (state == 5)
            {
                return 5;
            }
            if (state == 1)
            {
                found = 1;
            }
        }
    }
    return found;
}

int CFeature::GetRestrictionRequest(int installLevel) const
{
    // The remembered answer holds for one install level. Since -1 marks an empty memory, a call
    // with level -1 computes afresh.
    if (m_restrictionLevel == installLevel && installLevel != -1)
    {
        return m_restrictionAnswer;
    }
    // A restriction of -7 stands for the current state of the feature. The value then rises as
    // descendants ask for more; 3 cannot be beaten and 2 keeps the whole subtree absent, so both
    // end the loop.
    int b = m_stateRestriction == -7 ? GetCurrentState() : m_stateRestriction;
    for (CFeature* feature = GetNextDescendant(nullptr); feature != nullptr && b != 3 && b != 2;
         feature = GetNextDescendant(feature))
    {
        const int c = feature->m_stateRestriction;
        if (c == -1 || c == 2)
        {
            continue;
        }
        // The order of strength is 3, 4, 5, 1, then -1. Starting from -1, descendants restricted
        // to 1, 5 and 4 take the result through 1 and 5 to 4. A descendant at -7 is considered
        // only while the result is still -1, and counts only if its current state is 3 or more.
        const bool taken =
            b == -1 || (b == 1 && c >= 3) || (b == 5 && (c == 3 || c == 4)) || (b == 4 && c == 3);
        if (!taken)
        {
            continue;
        }
        if (c == -7)
        {
            if (feature->GetCurrentState() >= 3)
            {
                b = feature->GetCurrentState();
            }
        }
        else
        {
            b = c;
        }
    }
    // With no restriction found in the subtree, the feature's level decides.
    return b == -1 ? DefaultRequestByLevel(installLevel) : b;
}

void CFeature::RememberRestrictionRequests(int installLevel)
{
    // Old answers are cleared across the tree first, so none from an earlier call can be reused. A
    // level of -1 stops after this step. Restrictions changed later are not noticed until the next
    // call.
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        feature->m_restrictionLevel = -1;
    }
    if (installLevel == -1)
    {
        return;
    }
    // Bottom-up would need a second pass; each answer is computed once and kept.
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        feature->m_restrictionAnswer = feature->GetRestrictionRequest(installLevel);
        feature->m_restrictionLevel = installLevel;
    }
}

int CFeature::GetInitialRequest(int installLevel)
{
    const int ps = GetProductState();
    // Fresh means the product is neither installed (5) nor advertised (1) and this is not a
    // maintenance run.
    const bool fresh = ps != 5 && ps != 1 && !Host().IsMaintenanceMode();
    if (fresh || IsTransitiveReinstallCandidate())
    {
        int r = GetRestrictionRequest(installLevel);
        // The ancestors' restrictions are passed over for an exempt feature without a part whose
        // product is installed or advertised.
        if (!(m_part == nullptr && IsTransitiveRootExempt() && (ps == 5 || ps == 1)))
        {
            const bool hidden = IsHidden(false);
            for (CFeature* ancestor = m_parent; ancestor != nullptr && r != 2; ancestor = ancestor->m_parent)
            {
                // A hidden feature stops looking once an ancestor is already requested at 3 or
                // more, so the result depends on ancestors having their requests set before their
                // descendants.
                if (ancestor->GetRequestOrAction() >= 3 && hidden)
                {
                    break;
                }
                if (ancestor->GetRestrictionRequest(installLevel) == 2)
                {
                    r = 2;
                }
            }
        }
        // For a transitive reinstall, an absent answer under the transitive attribute is not
        // final: the transitive mark is cleared and the feature is treated like an installed one
        // below.
        if (fresh || r != 2 || !HasTransitiveAttributeAncestor())
        {
            return r;
        }
        ClearTransitive();
    }
    // The feature's own restriction comes before its ancestors'; -1 and -7 name no fixed state, so
    // they fall through.
    if (m_stateRestriction != -1 && m_stateRestriction != -7)
    {
        return m_stateRestriction;
    }
    if (HasAbsentRestrictionAncestor())
    {
        return 2;
    }
    // Keeps what is there now: the feature's own state if it has a part, otherwise the product
    // state. Unknown (-1) becomes absent.
    const int s = m_part != nullptr ? m_currentState : ps;
    return s == -1 ? 2 : s;
}

// The result tells whether this feature is a linked distribution, not whether anything changed:
// level 0 returns true with the choice ignored.
bool CFeature::ApplyLinkedMenuChoice(int state)
{
    if (m_type != LinkedDistributionFeature)
    {
        return false;
    }
    if (m_level == 0)
    {
        return true;
    }
    m_request = state;
    m_action = state;
    const int runLevel = Host().GetInstallLevel();
    if (state == 3)
    {
        // The level has to agree with the choice, or level checks would deselect it again. At run
        // level 3, a level of 4 is lowered to 1.
        if (m_level > runLevel)
        {
            m_level = 1;
        }
    }
    else if (state == 2)
    {
        // Above both levels a declined distribution stays declined: the install level compares with
        // the current level, the reset of a subset's children with the run's.
        const int highest = std::max(runLevel, Distribution().GetCurrentInstallLevel());
        // With run level 3 and current level 5, a level of 4 becomes 6.
        if (m_level <= highest)
        {
            m_level = highest + 1;
        }
    }
    return true;
}

// Visibility.

bool CFeature::IsHidden(bool displayOnly) const
{
    // Display 0 on the feature or an ancestor hides it. Level 0 does the same, unless that feature
    // is restricted to local (3) or the caller asked about display only.
    for (const CFeature* feature = this; feature != nullptr; feature = feature->m_parent)
    {
        if (feature->m_display == 0 ||
            (!displayOnly && feature->m_level == 0 && feature->m_stateRestriction != 3))
        {
            return true;
        }
    }
    return false;
}

bool CFeature::IsVisibleWithExpandedAncestors() const
{
    if (IsHidden(false))
    {
        return false;
    }
    for (const CFeature* ancestor = m_parent; ancestor != nullptr; ancestor = ancestor->m_parent)
    {
        if (ancestor->IsHidden(false) || !ancestor->IsShownExpanded())
        {
            return false;
        }
    }
    return true;
}

// Tests the display and level of one feature at a time, not its ancestors or restriction, so the
// result may still count as hidden in IsHidden.
CFeature* CFeature::GetVisibleSelfOrAncestor()
{
    for (CFeature* feature = this; feature != nullptr; feature = feature->m_parent)
    {
        if (feature->m_display != 0 && feature->m_level != 0)
        {
            return feature;
        }
    }
    return nullptr;
}

bool CFeature::HasVisibleChild() const
{
    for (const CFeature* child = m_firstChild; child != nullptr; child = child->m_next)
    {
        if (!child->IsHidden(false))
        {
            return true;
        }
    }
    return false;
}

// Starts at the parent; GetInitialRequest has dealt with the feature's own restriction before it
// asks.
bool CFeature::HasAbsentRestrictionAncestor() const
{
    for (const CFeature* ancestor = m_parent; ancestor != nullptr; ancestor = ancestor->m_parent)
    {
        if (ancestor->m_stateRestriction == 2)
        {
            return true;
        }
    }
    return false;
}

// Transitive features.

bool CFeature::IsTransitiveConditionTrue()
{
    if (m_transitive == 0)
    {
        return false;
    }
    if (m_transitiveCondition.empty())
    {
        return true;
    }
    // 2 means not evaluated yet. Other results are kept, so properties changed later do not alter
    // the answer; only 1 counts as true.
    if (m_conditionResult == 2)
    {
        m_conditionResult = m_session->EvaluateCondition(m_transitiveCondition.c_str());
    }
    return m_conditionResult == 1;
}

// Starts at the feature itself, so its own condition counts as well.
bool CFeature::HasTransitiveAncestor()
{
    for (CFeature* feature = this; feature != nullptr; feature = feature->m_parent)
    {
        if (feature->IsTransitiveConditionTrue())
        {
            return true;
        }
    }
    return false;
}

bool CFeature::HasTransitiveAttributeAncestor() const
{
    for (const CFeature* feature = this; feature != nullptr; feature = feature->m_parent)
    {
        if ((feature->m_transitiveAttributes & 1) != 0)
        {
            return true;
        }
    }
    return false;
}

// Climbs to the first installed part feature, which gives true. A part feature that is neither
// installed nor transitive breaks the chain; parents of other types are passed over. If the climb
// ends without an answer, the topmost feature decides.
bool CFeature::IsTransitiveChainInstalled()
{
    CFeature* top = this;
    for (CFeature* parent = m_parent; parent != nullptr; parent = parent->m_parent)
    {
        top = parent;
        if (parent->m_type != PartFeature)
        {
            continue;
        }
        if (parent->GetCurrentState() >= 3)
        {
            return true;
        }
        if (!parent->IsTransitiveConditionTrue())
        {
            return false;
        }
    }
    return top->IsTransitiveConditionTrue() || top->m_type != PartFeature;
}

bool CFeature::IsTransitiveReinstallCandidate()
{
    return HasTransitiveAncestor() && IsTransitiveChainInstalled();
}

// A candidate is exempt if its own condition holds, or if the root's does not, so that the
// transitive mark comes from somewhere below the root.
bool CFeature::IsTransitiveRootExempt()
{
    if (!IsTransitiveReinstallCandidate())
    {
        return false;
    }
    return IsTransitiveConditionTrue() || !GetRoot()->IsTransitiveConditionTrue();
}

// Dependencies and dependents.

namespace
{

// Sorts links appended out of order and drops the repeats after the first of each.
void SortLinks(CFeature::LinkSet& links)
{
    const FeatureLinkLess less;
    std::stable_sort(links.begin(), links.end(), less);
    // After the sort a later link cannot come before an earlier one, so "not less" between
    // neighbours means equal.
    links.erase(
        std::unique(links.begin(), links.end(),
                    [&less](const FeatureLink& kept, const FeatureLink& next) { return !less(kept, next); }),
        links.end());
}

}  // namespace

void CFeature::AddDependency(const CFeatureSubsetDependency& subset, int attributes)
{
    AddDependency(CFeatureSubsetOr(subset.WithAttributes(attributes)));
}

void CFeature::AddDependency(CFeatureSubsetOr alternatives)
{
    FeatureDependencyBatch batch;
    batch.Add(*this, std::move(alternatives));
    batch.Commit();
}

// Nothing is linked until Commit. The dependent is held by pointer, so it must still exist then.
void FeatureDependencyBatch::Add(CFeature& dependent, CFeatureSubsetOr alternatives)
{
    m_pending.emplace_back(&dependent, std::move(alternatives));
}

void FeatureDependencyBatch::Commit()
{
    // Each dependent's dependencies keep the order they were added in.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const auto& left, const auto& right)
                     { return FeatureKeyLess()(left.first, right.first); });
    const FeatureLinkLess less;
    std::vector<CFeature*> unsorted;
    for (auto& [dependent, alternatives] : m_pending)
    {
        dependent->m_dependencies.push_back(std::move(alternatives));
        for (const CFeatureSubsetDependency& alternative : dependent->m_dependencies.back().GetAlternatives())
        {
            for (const auto& [feature, own] : alternative.GetFeatures())
            {
                CFeature::LinkSet& links = feature->m_dependents;
                const FeatureLink link{dependent, alternative.GetAttributes(), own};
                // Appending in order keeps the list sorted at no cost. A link equal to the last
                // one also fails this test, so the sort afterwards drops the repeat.
                if (!links.empty() && !less(links.back(), link))
                {
                    unsorted.push_back(feature);
                }
                links.push_back(link);
            }
        }
    }
    m_pending.clear();
    // Sorting by address serves just to bring repeats together, so that each list is sorted once
    // however many links came out of order.
    std::sort(unsorted.begin(), unsorted.end());
    unsorted.erase(std::unique(unsorted.begin(), unsorted.end()), unsorted.end());
    for (CFeature* feature : unsorted)
    {
        SortLinks(feature->m_dependents);
    }
}

// Entry i of the choice picks the alternative for dependency i. Missing entries mean alternative
// 0, and a position past the end selects nothing. With two dependencies, a choice of {1} takes
// alternative 1 of the first and alternative 0 of the second.
void CFeature::LoadSelectedDependencies(const std::vector<size_t>& choice)
{
    const auto chosen = [&](size_t i) -> const CFeatureSubsetDependency*
    {
        const size_t position = i < choice.size() ? choice[i] : 0;
        return position < m_dependencies[i].GetCount() ? &m_dependencies[i].Get(position) : nullptr;
    };
    size_t count = 0;
    for (size_t i = 0; i < m_dependencies.size(); ++i)
    {
        const CFeatureSubsetDependency* alternative = chosen(i);
        count += alternative != nullptr ? alternative->GetFeatures().size() : 0;
    }
    m_selectedDependencies.clear();
    m_selectedDependencies.reserve(count);
    bool merged = false;  // a second dependency's links may fall between or repeat the first's
    for (size_t i = 0; i < m_dependencies.size(); ++i)
    {
        const CFeatureSubsetDependency* alternative = chosen(i);
        if (alternative == nullptr)
        {
            continue;
        }
        merged = merged || !m_selectedDependencies.empty();
        // Members come in key order, so one alternative's links are already in order.
        for (const auto& [feature, own] : alternative->GetFeatures())
        {
            m_selectedDependencies.push_back(FeatureLink{feature, alternative->GetAttributes(), own});
        }
    }
    if (merged)
    {
        SortLinks(m_selectedDependencies);
    }
}

namespace
{

// Flags 1, 2, 4, 8 and 0x20 filter links; 0x10 adds the children, and 0x40 leaves some of those
// out. The reference stays the feature the count began with, so during recursion flags 2 and 4
// still exclude that feature's subtree and the feature itself, not the child's.
int CountDependentsOf(const CFeature& feature, int flags, const CFeature& reference)
{
    int count = 0;
    for (const FeatureLink& link : feature.GetDependents())
    {
        const CFeature* dependent = link.feature;
        if ((flags & 1) != 0 && dependent->GetActionState() <= 2)
        {
            continue;
        }
        if ((flags & 8) != 0 && (link.dependencyAttributes & (4 | 2)) != 0)
        {
            continue;
        }
        if ((flags & 4) != 0 && dependent == &reference)
        {
            continue;
        }
        if ((flags & 2) != 0 && reference.IsDescendant(dependent))
        {
            continue;
        }
        if ((flags & 0x20) != 0 && dependent->GetType() != CFeature::InstalledProductPlaceholder)
        {
            continue;
        }
        // Links are counted, not features: a dependent linked twice with different attributes
        // counts twice.
        ++count;
    }
    if ((flags & 0x10) != 0)
    {
        for (const CFeature* child = feature.GetFirstChild(); child != nullptr;
             child = child->GetNextSibling())
        {
            // IsInstalledProductLink counts dependents itself with flags 0x30. Without 0x40 there,
            // the two functions cannot call each other endlessly.
            if ((flags & 0x40) != 0 && child->IsInstalledProductLink())
            {
                continue;
            }
            count += CountDependentsOf(*child, flags, reference);
        }
    }
    return count;
}

int CountActiveOf(const CFeature& feature, bool recurse, bool excludeOwnSubtree, const CFeature& reference)
{
    int count = 0;
    for (const FeatureLink& link : feature.GetDependents())
    {
        const CFeature* dependent = link.feature;
        // Any value other than absent (2) counts as active here, whereas flag 1 of
        // CountDependentsOf wants an action above 2.
        if (dependent->GetRequestOrAction() == 2)
        {
            continue;
        }
        if (excludeOwnSubtree && (dependent == &reference || reference.IsDescendant(dependent)))
        {
            continue;
        }
        ++count;
    }
    if (recurse)
    {
        for (const CFeature* child = feature.GetFirstChild(); child != nullptr;
             child = child->GetNextSibling())
        {
            count += CountActiveOf(*child, recurse, excludeOwnSubtree, reference);
        }
    }
    return count;
}

}  // namespace

int CFeature::CountDependents(int flags) const
{
    return CountDependentsOf(*this, flags, *this);
}

int CFeature::CountActiveDependents(bool recurse, bool excludeOwnSubtree) const
{
    return CountActiveOf(*this, recurse, excludeOwnSubtree, *this);
}

bool CFeature::IsInstalledProductLink() const
{
    // Flags 0x30 count links from installed product placeholders to this feature or anything below
    // it. The cheaper tests stand first, so the subtree is searched only for hidden local
    // features.
    return m_parent != nullptr && GetCurrentState() == 3 && IsHidden(false) && CountDependents(0x30) != 0 &&
           m_part != m_parent->m_part;
}

void CFeature::CollectVisibleDependents(std::set<CFeature*>& result, std::set<CFeature*>& visited)
{
    // Dependencies may form a circle; the visited set ends the recursion there and spares repeated
    // work.
    if (!visited.insert(this).second)
    {
        return;
    }
    // A hidden feature is represented by its nearest visible ancestor. The starting feature is
    // entered in the same way, not just its dependents.
    for (CFeature* feature = this; feature != nullptr; feature = feature->m_parent)
    {
        if (!feature->IsHidden(false))
        {
            result.insert(feature);
            break;
        }
    }
    for (const FeatureLink& link : m_dependents)
    {
        link.feature->CollectVisibleDependents(result, visited);
    }
}

// Follows one path, taking the first dependent in key order at each step, so false does not rule
// out another route to the target. The target is tested before the visited set, so a circle back
// to the start is found when the start is the target.
bool CFeature::IsReachableThroughFirstDependents(const CFeature* target) const
{
    std::set<const CFeature*> visited{this};
    for (const CFeature* feature = this; !feature->m_dependents.empty();)
    {
        feature = feature->m_dependents.begin()->feature;
        if (feature == target)
        {
            return true;
        }
        if (!visited.insert(feature).second)
        {
            return false;
        }
    }
    return false;
}

bool CFeature::HasNoInstalledProductDependent() const
{
    if (m_type == InstalledProductPlaceholder)
    {
        return false;
    }
    // Searches all direct and indirect dependents with a work list; features enter visited when
    // they are queued, so circles end and none is expanded twice.
    std::set<const CFeature*> visited{this};
    std::vector<const CFeature*> pending{this};
    while (!pending.empty())
    {
        const CFeature* feature = pending.back();
        pending.pop_back();
        for (const FeatureLink& link : feature->m_dependents)
        {
            if (!visited.insert(link.feature).second)
            {
                continue;
            }
            if (link.feature->m_type == InstalledProductPlaceholder)
            {
                return false;
            }
            pending.push_back(link.feature);
        }
    }
    return true;
}

// Blocking.

bool CFeature::IsOwnPartBlocked() const
{
    // A feature with no part, or a part with no upgrade information, is not blocked.
    const CPart::UpgradeInfo* info = m_part != nullptr ? m_part->GetUpgradeInfo() : nullptr;
    return info != nullptr && !info->IsInstallAllowed();
}

bool CFeature::IsReplacementBlocked() const
{
    if (m_part == nullptr || m_part->GetProductState() == 5 || m_type == InstalledProductPlaceholder)
    {
        return false;
    }
    // The core part, where there is one, decides for the parts that belong to it.
    const CPart* product = m_part->GetCorePart() != nullptr ? m_part->GetCorePart() : m_part;
    const CPart::UpgradeInfo* info = product->GetUpgradeInfo();
    if (info == nullptr || info->IsInstallAllowed())
    {
        return false;
    }
    if (info->GetReplacedPartCount() == 0)
    {
        return false;
    }
    for (size_t i = 0; i < info->GetReplacedPartCount(); ++i)
    {
        // The core product's upgrade replaces this very part, so the block does not apply to it.
        // The product code compared is the feature's own part's, not the core part's.
        if (info->GetReplacedPart(i).ProductCode == m_part->GetProductCode())
        {
            return false;
        }
    }
    return true;
}

// Other operations.

size_t CFeature::AddBrokenDependency(CBrokenDependency* record)
{
    // Null and repeated records are not filtered out. The result is the new count, so the record's
    // index is one less.
    m_brokenDependencies.push_back(record);
    return m_brokenDependencies.size();
}

// Searches the whole tree for an exact, case-sensitive key and returns the first match in tree
// order. A missing feature raises ObjectNotFound instead of giving null, and a null name is looked
// up as an empty one.
CFeature* CFeature::FindFeatureByName(const WCHAR* name)
{
    const std::u16string key(name != nullptr ? name : u"");
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        if (feature->m_key == key)
        {
            return feature;
        }
    }
    throw ObjectNotFound("Feature", 403, typeid(CFeature), u"Feature Name", key,
                         u"%1 object lookup by %2 failed to find object %3");
}

CFeature::LinkedDistFakeFeature& CFeature::GetLinkedDistFakeFeature() const
{
    if (m_linkedMenu == nullptr)
    {
        throw ObjectNotFound("Feature", 1236, typeid(LinkedDistFakeFeature), u"<None>", u"<None>");
    }
    return *m_linkedMenu;
}

void CFeature::SetTargetDirectory(const WCHAR* path)
{
    if (m_directory.empty())
    {
        return;
    }
    const std::u16string target(path != nullptr ? path : u"");
    // Only a real change is logged, but the session is given the path every time.
    if (target != m_targetDirectory)
    {
        Host().SetDetailedLogDirectoryFeatureItem(m_key.c_str(), m_directory.c_str(), target.c_str());
    }
    m_targetDirectory = target;
    m_session->SetTargetPath(m_directory.c_str(), target.c_str());
}

// Returns 1 if the matching feature of a replaced product is local, 0 if it is absent or the
// question does not apply, and -1 if nothing decides it.
int CFeature::IsLocalInReplacedProduct() const
{
    if (m_part == nullptr)
    {
        return 0;
    }
    const CPart::UpgradeInfo* info = m_part->GetUpgradeInfo();
    if (info == nullptr || !m_part->IsSelectedForInstall() ||
        !((info->GetVersionMode() == 2 || info->GetUpgradeMode() == 4) && info->GetUpgradeMode() != 5))
    {
        return 0;
    }
    // Names are compared without the part after the last dot: "Tools.12" matches an installed
    // "Tools.11" or plain "Tools". A key with no dot has no such base and gives -1.
    const size_t dot = m_key.rfind(u'.');
    if (dot == std::u16string::npos)
    {
        return -1;
    }
    const std::u16string base = m_key.substr(0, dot);
    for (size_t i = 0; i < info->GetReplacedPartCount(); ++i)
    {
        const std::u16string& product = info->GetReplacedPart(i).ProductCode;
        // Windows Installer limits feature names to 38 characters, plus one for the terminator.
        WCHAR name[39];
        WCHAR parent[39];
        // Any failure ends the enumeration, the normal end as well as an unknown product, and the
        // next replaced product is tried.
        for (DWORD index = 0; MsiEnumFeaturesW(product.c_str(), index, name, parent) == ERROR_SUCCESS;
             ++index)
        {
            std::u16string cut(name);
            const size_t last = cut.rfind(u'.');
            if (last != std::u16string::npos)
            {
                cut.resize(last);
            }
            if (cut != base)
            {
                continue;
            }
            // States other than local and absent, such as advertised or source, settle nothing, so
            // the search goes on with later features and products.
            const INSTALLSTATE state = MsiQueryFeatureStateW(product.c_str(), name);
            if (state == INSTALLSTATE_LOCAL)
            {
                return 1;
            }
            if (state == INSTALLSTATE_ABSENT)
            {
                return 0;
            }
        }
    }
    return -1;
}
