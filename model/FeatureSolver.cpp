// The feature state solver: requests from the install level, the user and the dependencies,
// propagated level by level over the tree and the dependencies, with the alternatives of each
// dependency searched depth first; the result is committed only when the search settles.
#include "model/FeatureSolver.h"

#include "config/ArdoLogOStream.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/DistributionFeatures.h"
#include "model/FeatureBlocking.h"
#include "model/FeatureHost.h"
#include "model/PartHost.h"

// One index per dependency, each pointing at its first alternative. A new entry needs this before
// its dependencies are loaded.
void FeatureSolverEntry::ResetAlternatives()
{
    alternatives.assign(feature->GetDependencies().size(), 0);
}

// Counts like an odometer whose first dependency turns fastest. With 2 and 3 alternatives the
// indexes go (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); the next call returns false and leaves
// (0,0).
bool FeatureSolverEntry::NextAlternative()
{
    const std::vector<CFeatureSubsetOr>& dependencies = feature->GetDependencies();
    alternatives.resize(dependencies.size(), 0);
    for (size_t i = 0; i < dependencies.size(); ++i)
    {
        if (alternatives[i] + 1 < dependencies[i].GetCount())
        {
            ++alternatives[i];
            return true;
        }
        alternatives[i] = 0;
    }
    return false;
}

// Carries the same counting across the entries of a level, the first entry turning fastest. False
// means that each entry has been through its combinations and stands at its first again.
bool NextCombination(FeatureSolverLevel& level)
{
    for (FeatureSolverEntry& entry : level)
    {
        if (entry.NextAlternative())
        {
            return true;
        }
        entry.ResetAlternatives();
    }
    return false;
}

namespace
{

// Gives the features of the marked entries back what they held before, newest first.
void Restore(FeatureSolverLevel& level)
{
    // The order matters when a feature was entered twice. If its request went from 2 to 3 to 4,
    // the entries hold 2 and 3; going backwards writes 3 and then 2, the value before the level.
    for (auto entry = level.rbegin(); entry != level.rend(); ++entry)
    {
        if (!entry->changed)
        {
            continue;
        }
        entry->feature->RestoreRequest(entry->savedRequest, entry->savedLastUserRequest,
                                       entry->savedPriority);
        // Clearing the mark keeps a second call from writing the old request again.
        entry->changed = false;
    }
}

// Backtracking: the newest level tries its next combination; a level without one is removed (its
// requests given back) and the level below tries. False when no level is left.
bool Backtrack(FeatureSolverStack& levels)
{
    while (!levels.empty())
    {
        // The level keeps its requests here, for only its choice of alternatives moves on;
        // ResolveRequestQueue then processes it again.
        if (NextCombination(levels.back()))
        {
            return true;
        }
        Restore(levels.back());
        levels.pop_back();
    }
    return false;
}

}  // namespace

bool CFeature::IsSpecFileGeneration() const
{
    return m_tree != nullptr && Distribution().IsSpecFileGenerationMode();
}

// Turns a choice into the state this feature can take: 3 stays 3, 4 falls back to 3 without a
// valid source, 1 falls back to 2 when advertising is not valid, and kDefault follows the
// feature's preference. Unknown choices give 2.
int CFeature::GetStateForChoice(int choice) const
{
    // Level 0 disables the feature for any choice, unless its restriction is 3.
    if (m_level == 0 && m_stateRestriction != 3)
    {
        return 2;
    }
    if (choice == 1)
    {
        return IsAdvertiseValid() ? 1 : 2;
    }
    if (choice != 3 && choice != 4 && choice != kDefault)
    {
        return 2;
    }
    int preference = GetFavorAttribute();
    if (preference == 2)
    {
        const CFeature* top = nullptr;
        // Preference 2 follows the ancestors: the climb goes on while they have 2 as well, and the
        // request of the highest one reached decides. A request of 4 there makes source the
        // preference, any other value local.
        for (const CFeature* ancestor = m_parent; ancestor != nullptr && ancestor->GetFavorAttribute() == 2;
             ancestor = ancestor->m_parent)
        {
            top = ancestor;
        }
        if (top != nullptr)
        {
            preference = top->m_request == 4 ? 1 : 0;
        }
    }
    // IsSourceValid is not const because it may read and store the component count.
    auto* self = const_cast<CFeature*>(this);
    if (choice == kDefault)
    {
        return preference == 1 && self->IsSourceValid() ? 4 : 3;
    }
    if (choice == 4)
    {
        return self->IsSourceValid() ? 4 : 3;
    }
    return 3;
}

// A feature with components answers from bit 3 of m_validStates, so a value of 8 allows local. One
// without components is valid when it has no children or when at least one child is.
bool CFeature::IsLocalValid()
{
    if (GetComponentCount() > 0)
    {
        return (m_validStates & (1 << 3)) != 0;
    }
    if (m_firstChild == nullptr)
    {
        return true;
    }
    for (CFeature* child = m_firstChild; child != nullptr; child = child->m_next)
    {
        if (child->IsLocalValid())
        {
            return true;
        }
    }
    return false;
}

// Like IsLocalValid but with bit 4, value 16. The difference is a feature with neither components
// nor children: it is valid for local and not for source.
bool CFeature::IsSourceValid()
{
    if (GetComponentCount() > 0)
    {
        return (m_validStates & (1 << 4)) != 0;
    }
    for (CFeature* child = m_firstChild; child != nullptr; child = child->m_next)
    {
        if (child->IsSourceValid())
        {
            return true;
        }
    }
    return false;
}

// Works out what the newest level's requests demand of other features. Returns 2 when nothing new
// was asked, 0 when a new level with the changed features was pushed, and 1 on a conflict, after
// giving back the requests made here. This feature is the target that some rules compare with. An
// installLevel of 0 means a user's request; any other value means that the level is being applied.
int CFeature::ProcessLevel(FeatureSolverStack& levels, int installLevel)
{
    CFeature* const target = this;
    const bool generation = IsSpecFileGeneration();
    // This reference is into the stack, so the new level is pushed only at the very end, after its
    // last use.
    FeatureSolverLevel& level = levels.back();
    FeatureSolverLevel next;
    int result = 2;

    // A new entry for a feature whose request the solver changed, with what it held before.
    auto enter = [&](CFeature* feature, int priority, bool subtree, int request, int lastUser,
                     int storedPriority, bool changed)
    {
        FeatureSolverEntry entry;
        entry.feature = feature;
        entry.priority = priority;
        entry.subtree = subtree;
        entry.savedRequest = request;
        entry.savedLastUserRequest = lastUser;
        entry.savedPriority = storedPriority;
        entry.changed = changed;
        entry.ResetAlternatives();
        next.push_back(std::move(entry));
    };
    // Asks the feature for the state of a choice at a priority.
    auto ask = [&](CFeature* feature, int choice, int priority, bool asUser = false) -> int
    {
        // The three old values are taken before SetRequestState, since they are what Restore needs
        // later.
        const int request = feature->m_request;
        const int lastUser = feature->m_lastUserRequest;
        const int stored = feature->m_requestPriority;
        const int r = feature->SetRequestState(feature->GetStateForChoice(choice), priority, asUser);
        if (r == 2)
        {
            enter(feature, priority, false, request, lastUser, stored, true);
            // A conflict already found must not be turned into 0 by a later change.
            if (result != 1)
            {
                result = 0;
            }
        }
        else if (r == 0 && priority > 3)
        {
            // An answer of 0 is a conflict at priority 4 only. At 3 and below it is accepted and
            // the search goes on.
            result = 1;
        }
        return r;
    };
    auto neitherReachable = [&](const CFeature* feature)
    {
        return !feature->IsReachableThroughFirstDependents(target) &&
               !target->IsReachableThroughFirstDependents(feature);
    };
    // While a level is applied, features of a product in state 1 or 5 ask at 2 and the others at
    // 1, so the next level handles the former first.
    auto levelPriority = [&](const CFeature* child)
    { return child->GetProductState() == 1 || child->GetProductState() == 5 ? 2 : 1; };

    // Entries are handled by priority, not by position: priorities 1, 4 and 3 are taken as 4, 3,
    // 1. A conflict ends both loops.
    for (int pass = 4; pass >= 1 && result != 1; --pass)
    {
        for (size_t index = 0; index < level.size() && result != 1; ++index)
        {
            FeatureSolverEntry& entry = level[index];
            if (entry.priority != pass)
            {
                continue;
            }
            CFeature* feature = entry.feature;
            const int state = feature->m_request;
            // A request outside 1 to 4 cannot be spread, so it ends this combination as a
            // conflict.
            if (state < 1 || state > 4)
            {
                result = 1;
                break;
            }
            // Advertised or absent. The state goes down to the children and absence goes to the
            // dependents; for a user's request, dependencies that are no longer needed and emptied
            // groups are then released.
            if (state == 1 || state == 2)
            {
                for (CFeature* child = feature->m_firstChild; child != nullptr && result != 1;
                     child = child->m_next)
                {
                    int choice = state;
                    int priority = pass;
                    if (installLevel != 0)
                    {
                        // With an install level each child follows its own initial request and not
                        // the parent's state.
                        choice = child->GetInitialRequest(installLevel);
                        priority = levelPriority(child);
                    }
                    else
                    {
                        // The child already fits: under an advertised parent 1 and 2 both do,
                        // under an absent one only 2. While a spec file is generated, absent
                        // children of an absent parent are asked again.
                        if ((state == 1 && (child->m_request == 1 || child->m_request == 2)) ||
                            (state == 2 && child->m_request == 2 && !generation))
                        {
                            continue;
                        }
                        if (child->IsInstalledProductLink())
                        {
                            // Such a child is asked to keep its current state, at priority 2, so
                            // an answer of 0 causes no conflict.
                            choice = child->GetCurrentState();
                            priority = 2;
                        }
                        else if (child->HasSameParent(target) && !child->IsHidden(false) &&
                                 neitherReachable(child))
                        {
                            // A visible child with the target's parent, and no path of first
                            // dependents to or from the target, gets the user's last request. It
                            // is asked at 4, so an answer of 0 is a conflict.
                            choice = child->m_lastUserRequest;
                            priority = 4;
                        }
                    }
                    ask(child, choice, priority);
                }
                for (const FeatureLink& link : feature->m_dependents)
                {
                    if (result == 1)
                    {
                        break;
                    }
                    // Bit 4 exempts a link. Other dependents are asked to go absent even when this
                    // feature is only advertised, and dependents that are absent already are
                    // skipped outside spec file generation.
                    if ((link.dependencyAttributes & 4) == 0 && (link.feature->m_request != 2 || generation))
                    {
                        ask(link.feature, 2, pass);
                    }
                }
                // Releasing what is no longer needed belongs to user requests alone.
                if (installLevel != 0 || result == 1)
                {
                    continue;
                }
                feature->LoadSelectedDependencies(entry.alternatives);
                for (const FeatureLink& link : feature->m_selectedDependencies)
                {
                    bool onlyHidden = true;
                    // Goes from the dependency up through its ancestors and releases what is
                    // present although the user did not ask for it, provided no active dependent
                    // is counted, absence is allowed and the target's ancestor test does not hold.
                    // Priority 3 lets a feature stay without causing a conflict.
                    for (CFeature* up = link.feature; up != nullptr && result != 1; up = up->m_parent)
                    {
                        if (up->m_request != 2 && up->m_lastUserRequest == 2 &&
                            up->CountActiveDependents(true, onlyHidden) == 0 && up->IsAbsentAllowed() &&
                            !target->IsAncestor(up))
                        {
                            if (ask(up, 2, 3) == 2 && generation)
                            {
                                up->m_specFileState = kDefault;
                            }
                        }
                        // Hiddenness is added up on the way: after the first visible feature this
                        // line keeps the value false for the ancestors above it.
                        onlyHidden = onlyHidden && up->IsHidden(false);
                    }
                }
                // Groups without a part go absent when the child just left was the last one in
                // use. A sibling with action state 3 and request 3 keeps the group; one with
                // action state 3 and request 2 does not, as it is leaving too.
                CFeature* below = feature;
                for (CFeature* ancestor = feature->m_parent;
                     ancestor != nullptr && ancestor->m_type == NoPartFeature && result != 1;
                     below = ancestor, ancestor = ancestor->m_parent)
                {
                    bool keep = false;
                    for (CFeature* other = ancestor->m_firstChild; other != nullptr; other = other->m_next)
                    {
                        if (other != below && other->GetActionState() != 2 && other->m_request != 2)
                        {
                            keep = true;
                            break;
                        }
                    }
                    // The climb stops at the first group that stays or does not change, since the
                    // groups above then lose nothing.
                    if (keep || ask(ancestor, 2, 3) != 2)
                    {
                        break;
                    }
                }
                continue;
            }

            // Local or source.
            if (feature->m_parent != nullptr)
            {
                // A present feature needs a present parent. A parent that cannot run from source
                // turns 4 into 3 in GetStateForChoice.
                ask(feature->m_parent, state, pass);
            }
            // Under an install level the dependencies are asked at 4 whatever the entry's
            // priority, so that an answer of 0 becomes a conflict and Backtrack can try another
            // alternative.
            const int dependencyPriority = installLevel != 0 ? 4 : pass;
            // The entry's indexes select the alternatives; after Backtrack has moved them, the
            // same entry loads other features here.
            feature->LoadSelectedDependencies(entry.alternatives);
            for (const FeatureLink& link : feature->m_selectedDependencies)
            {
                if (result == 1)
                {
                    break;
                }
                CFeature* needed = link.feature;
                const int request = needed->m_request;
                const int lastUser = needed->m_lastUserRequest;
                const int stored = needed->m_requestPriority;
                const int r =
                    needed->SetRequestState(needed->GetStateForChoice(kDefault), dependencyPriority, false);
                // With bit 1 in ownAttributes the children of the dependency are looked after even
                // when the answer is 1 and the dependency itself is not entered.
                if (r == 2 || (r == 1 && (link.ownAttributes & 1) != 0))
                {
                    if ((link.ownAttributes & 1) != 0)
                    {
                        // The host's level is used because the parameter is 0 for a user's
                        // request.
                        const int runLevel = Host().GetInstallLevel();
                        for (CFeature* child = needed->m_firstChild; child != nullptr && result != 1;
                             child = child->m_next)
                        {
                            // Comes before the wanted state is worked out, so that the default
                            // request and GetStateForChoice work with the level after the
                            // conditions.
                            child->ApplyConditionLevels();
                            const int wanted =
                                child->GetStateForChoice(child->DefaultRequestByLevel(runLevel));
                            // A child that the level would remove stays when it is installed and
                            // bit 2 is set or dependents of kind 0x20 exist. With ownAttributes 3,
                            // current state 3 and wanted 2, the child is not asked.
                            const bool keepInstalled =
                                wanted == 2 && child->GetCurrentState() > 2 &&
                                ((link.ownAttributes & 2) != 0 || child->CountDependents(0x20) != 0);
                            // The same protection for a child that is not installed yet but is
                            // already requested in this run, with dependents counted under 0x19.
                            const bool keepRequested = wanted == 2 && child->GetCurrentState() == 2 &&
                                                       child->m_request > 2 &&
                                                       child->CountDependents(0x19) != 0;
                            if (wanted != child->m_request && !keepInstalled && !keepRequested)
                            {
                                ask(child, wanted, 3);
                            }
                        }
                    }
                    if (r == 2)
                    {
                        // Entered even when a child has just caused a conflict, because Restore
                        // gives back only what stands in next. The fixed priority 4 puts the
                        // dependency's own needs into the first pass.
                        enter(needed, 4, false, request, lastUser, stored, true);
                        if (result != 1)
                        {
                            result = 0;
                        }
                    }
                }
                else if (r == 0 && dependencyPriority >= 4)
                {
                    result = 1;
                }
            }
            // Chooses for each child among the level's request, the user's earlier request, the
            // subtree's state and the default. The first case that fits wins, so a hidden child
            // with an earlier request of 3 or 4 keeps to it even inside a subtree request.
            for (CFeature* child = feature->m_firstChild; child != nullptr && result != 1;
                 child = child->m_next)
            {
                int priority = 3;
                bool asUser = false;
                bool subtree = false;
                int choice = kDefault;
                if (installLevel != 0)
                {
                    choice = child->GetInitialRequest(installLevel);
                    priority = levelPriority(child);
                }
                else if (child->IsHidden(false) && child->m_lastUserRequest >= 3)
                {
                    // The choice is mapped twice, here by the target and below by the child. An
                    // earlier request of 4 becomes 3 if either of them has no valid source.
                    choice = target->GetStateForChoice(child->m_lastUserRequest);
                }
                else if (child->IsAncestor(target) && !entry.subtree && child->m_lastUserRequest >= 3)
                {
                    choice = target->GetStateForChoice(child->m_lastUserRequest);
                }
                else if (entry.subtree && child->m_displayConditionFlag == 0)
                {
                    // A subtree request passes its state on as if the user had chosen the child;
                    // children with the display flag are left out.
                    choice = state;
                    asUser = true;
                    subtree = true;
                }
                else if (child->IsAbsentAllowed())
                {
                    if (child->HasSameParent(target) && !child->IsHidden(false) && neitherReachable(child))
                    {
                        target->m_lastUserRequest = child->m_request;
                    }
                    // A child that may be absent is not pulled in by its parent. One that may not
                    // be goes on with kDefault.
                    continue;
                }
                // A choice of -1 means that there is nothing to ask of this child.
                if (choice == -1)
                {
                    continue;
                }
                const int request = child->m_request;
                const int lastUser = child->m_lastUserRequest;
                const int stored = child->m_requestPriority;
                const int r = child->SetRequestState(child->GetStateForChoice(choice), priority, asUser);
                // In a subtree request for local, a child that answers 1 is entered too, so that
                // the request reaches its own children. It is entered as unchanged, and Restore
                // leaves it alone.
                if (r == 2 || (r == 1 && choice == 3 && subtree))
                {
                    enter(child, 4, subtree, request, lastUser, stored, r == 2);
                    result = result == 1 ? 1 : 0;
                }
            }
        }
    }
    if (result == 1)
    {
        // The requests made on the way to the conflict are given back before another combination runs.
        Restore(next);
        return 1;
    }
    if (!next.empty())
    {
        levels.push_back(std::move(next));
        return 0;
    }
    return 2;
}

// Processes the newest level until the search ends: 0 goes on with the level just pushed, 1 goes
// back to an earlier combination, and 2 ends it. True leaves the requests in the features for
// CommitRequestStates. False means that Backtrack has emptied the stack and given the marked
// requests back.
bool CFeature::ResolveRequestQueue(FeatureSolverStack& levels, int installLevel)
{
    int result = 2;
    while (!levels.empty())
    {
        result = ProcessLevel(levels, installLevel);
        if (result == 0)
        {
            continue;
        }
        if (result == 1 && Backtrack(levels))
        {
            continue;
        }
        break;
    }
    return result == 2;
}

// Turns the settled requests of the whole tree into actions. The callback runs before m_action is
// written, so it can still read the old action. While a spec file is generated it is called for
// unchanged features too.
void CFeature::CommitRequestStates(CommitCallback callback, void* data)
{
    const bool generation = IsSpecFileGeneration();
    // Built before the loop starts to change actions.
    const BlockedFeatures blockedFeatures(*this);
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        const bool blocked = blockedFeatures.Contains(feature);
        if (feature->GetRequestOrAction() != feature->m_action || blocked)
        {
            if (callback != nullptr)
            {
                callback(feature, data);
            }
            // A blocked feature ends absent whatever was requested, and it is reported and marked
            // as changed even if its action was 2 already.
            feature->m_action = blocked ? 2 : feature->GetRequestOrAction();
            feature->m_changed = 1;
            feature->m_requestPriority = 0;
        }
        else if (generation && callback != nullptr)
        {
            callback(feature, data);
        }
        if (feature->m_type == LinkedDistributionFeature && feature->m_linkedMenu != nullptr)
        {
            LinkedDistFakeFeature& menu = *feature->m_linkedMenu;
            // Linked menus follow at each commit, changed or not. Action 3 selects the install
            // item; any other action, 4 included, selects the "not installed" one.
            menu.SelectMenuItem(
                static_cast<size_t>(feature->m_action == 3 ? menu.InstallItem : menu.NotInstalledItem));
        }
    }
}

// Sets the whole tree to an install level: defaults are computed, level 0 is spread to dependents,
// the solver runs from the top features, the result is committed, and the last user requests are
// set for later requests.
void CFeature::ApplyInstallLevel(int installLevel)
{
    // Collected now and spread after the loop, because the loop recomputes m_lastUserRequest for
    // each feature and would overwrite what was set on a dependent further on.
    std::vector<CFeature*> disabled;
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        feature->ResetRequest();
        // Conditions come before the default request and the test for level 0, which must see
        // their outcome.
        feature->ApplyConditionLevels();
        feature->ApplyDisplayConditions();
        feature->m_lastUserRequest = feature->DefaultRequestByLevel(installLevel);
        if (feature->m_level == 0)
        {
            disabled.push_back(feature);
        }
    }
    for (CFeature* feature : disabled)
    {
        Host().Log(16, 0) << u"\nFeature " << feature->m_key
                          << u" has install level 0, hence disabling all following dependents:"
                          << ArdoLogOStream::flush;
        // Walks the dependents of dependents: if B needs A and C needs B, level 0 on A disables
        // both. The visited set ends circular dependencies.
        std::set<CFeature*> visited{feature};
        std::vector<CFeature*> pending{feature};
        while (!pending.empty())
        {
            CFeature* current = pending.back();
            pending.pop_back();
            for (const FeatureLink& link : current->m_dependents)
            {
                // Bit 8 exempts a link. It is tested first, so a feature behind an exempt link is
                // not marked as visited and can still be reached by another one.
                if ((link.dependencyAttributes & 8) != 0 || !visited.insert(link.feature).second)
                {
                    continue;
                }
                Host().Log(16, 0) << u"\t\t" << link.feature->m_key << ArdoLogOStream::flush;
                link.feature->m_level = 0;
                link.feature->m_lastUserRequest = link.feature->DefaultRequestByLevel(0);
                pending.push_back(link.feature);
            }
        }
    }
    // The answers are asked for every feature and each of its ancestors while the level applies.
    RememberRestrictionRequests(installLevel);
    // The destructor drops the remembered answers on each way out, including the early return
    // below and an exception.
    struct Forget
    {
        CFeature* root;
        ~Forget() { root->RememberRestrictionRequests(-1); }
    } forget{this};
    // The search starts with one level that holds all top features. They are entered whatever
    // SetRequestState answers, so that their children are processed too; changed only tells
    // Restore which ones to give back.
    FeatureSolverStack levels(1);
    for (CFeature* top = GetFirstInTree(); top != nullptr; top = top->m_next)
    {
        const int request = top->m_request;
        const int lastUser = top->m_lastUserRequest;
        const int stored = top->m_requestPriority;
        const int r =
            top->SetRequestState(top->GetStateForChoice(top->GetInitialRequest(installLevel)), 1, false);
        FeatureSolverEntry entry;
        entry.feature = top;
        entry.priority = 1;
        entry.savedRequest = request;
        entry.savedLastUserRequest = lastUser;
        entry.savedPriority = stored;
        entry.changed = r == 2;
        entry.ResetAlternatives();
        levels.front().push_back(std::move(entry));
    }
    // When no combination works, nothing is committed and m_action keeps its earlier values.
    if (!ResolveRequestQueue(levels, installLevel))
    {
        return;
    }
    CommitRequestStates(nullptr, nullptr);
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        const int byLevel = feature->DefaultRequestByLevel(installLevel);
        CPart* part = feature->m_part;
        if (part == nullptr)
        {
            feature->m_lastUserRequest = byLevel;
            continue;
        }
        const CFeature* parent = feature->m_parent;
        // The level decides for products in a state below 3, for unregistered ones, and below a
        // part feature of the same product whose last request is at most 2. Otherwise the current
        // state is remembered: in a registered product in state 5, a feature that is absent now
        // gets 2 even if the level would give 3, unless one of the other conditions holds.
        const bool followsLevel =
            part->GetProductState() < 3 || !part->IsRegisteredProduct() ||
            (parent != nullptr && parent->m_lastUserRequest <= 2 && parent->m_type == PartFeature &&
             parent->m_part != nullptr && parent->m_part->GetProductCode() == part->GetProductCode());
        if (followsLevel || feature->IsTransitiveReinstallCandidate())
        {
            feature->m_lastUserRequest = byLevel;
        }
        else
        {
            feature->m_lastUserRequest = feature->GetCurrentState();
        }
    }
}

// Carries out one choice of the user and solves its consequences. Returns the committed action, or
// the existing action state when the search fails; while a spec file is generated, a request that
// gets through returns the state asked for.
int CFeature::RequestState(int state, bool subtree, CommitCallback callback, void* data)
{
    const bool generation = IsSpecFileGeneration();
    // Requests left from an earlier call must not compete with this one.
    ClearAllRequests();
    // For a spec file only 2 and 3 are solved. Other choices go straight to the commit, which
    // still calls the callback for each feature, and are recorded in m_specFileState.
    if (!generation || state == 3 || state == 2)
    {
        const int request = m_request;
        const int lastUser = m_lastUserRequest;
        const int stored = m_requestPriority;
        // The user's own choice has the highest priority. Its entry is queued even when nothing
        // changes here, so that a subtree request still reaches the children.
        const int r = SetRequestState(GetStateForChoice(state), 4, true);
        FeatureSolverStack levels(1);
        FeatureSolverEntry entry;
        entry.feature = this;
        entry.priority = 4;
        entry.subtree = subtree;
        entry.savedRequest = request;
        entry.savedLastUserRequest = lastUser;
        entry.savedPriority = stored;
        entry.changed = r == 2;
        entry.ResetAlternatives();
        levels.front().push_back(std::move(entry));
        // Level 0 tells ProcessLevel that this is a user's request.
        if (!ResolveRequestQueue(levels, 0))
        {
            return GetActionState();
        }
    }
    CommitRequestStates(callback, data);
    // The ancestors count as chosen by the user as well. With a last request of 3, ProcessLevel
    // does not release them when a feature that depends on them goes.
    for (CFeature* feature = this; feature != nullptr; feature = feature->m_parent)
    {
        feature->m_lastUserRequest = feature->m_action;
    }
    if (!generation)
    {
        return m_action;
    }
    m_specFileState = state;
    if (subtree)
    {
        // The answer is written to the descendants as well, whatever action each of them ended
        // with.
        for (CFeature* feature = GetNextDescendant(nullptr); feature != nullptr;
             feature = GetNextDescendant(feature))
        {
            feature->m_specFileState = state;
        }
    }
    return state;
}

// Reason 0 means not blocked; the caller may pass null when the reason is of no interest.
bool CFeature::IsBlocked(int* reason) const
{
    const int why = BlockedFeaturesBatch::For(*this)->Reason(this);
    if (reason != nullptr)
    {
        *reason = why;
    }
    return why != 0;
}

// Follows the dependents, direct and indirect, until one is blocked for reason 1; other reasons do
// not count. The feature itself is not tested, and the visited set ends circular dependencies.
bool CFeature::HasBlockedDependent() const
{
    const std::shared_ptr<const BlockedFeatures> blocked = BlockedFeaturesBatch::For(*this);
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
            if (blocked->Reason(link.feature) == 1)
            {
                return true;
            }
            pending.push_back(link.feature);
        }
    }
    return false;
}

// Brings the tree into its starting state for writing a spec file and does nothing in other runs.
void CFeature::PrepareForSpecFileGeneration()
{
    if (!IsSpecFileGeneration())
    {
        return;
    }
    for (CFeature* feature = GetFirstInTree(); feature != nullptr; feature = feature->GetNextInTree())
    {
        feature->ResetRequest();
        feature->m_specFileState = kDefault;
        int display = 0;
        if (Distribution().GetFeatures().FeatureHasConditions(*feature, &display))
        {
            // A feature with conditions gets the display value found with them, and level 0
            // becomes 10. Otherwise GetStateForChoice would answer 2 for it and it could not be
            // chosen.
            feature->m_display = display;
            if (feature->m_level == 0)
            {
                feature->m_level = 10;
            }
        }
        if (feature->m_linkedMenu != nullptr)
        {
            feature->m_linkedMenu->m_last = 1;
        }
    }
}

int CFeature::CollectVisibleDependents(std::set<CFeature*>& result)
{
    std::set<CFeature*> visited;
    CollectVisibleDependents(result, visited);
    // Counts the whole set, including features the caller had put in before the call.
    return static_cast<int>(result.size());
}

// Follows a single chain: from each feature it goes to the first feature of the first alternative
// that is not empty. Other alternatives are not explored, so false does not rule out a dependency
// by another way.
bool CFeature::IsReachableThroughFirstDependencies(const CFeature* target) const
{
    std::set<const CFeature*> visited{this};
    for (const CFeature* feature = this;;)
    {
        const CFeature* next = nullptr;
        for (const CFeatureSubsetOr& dependency : feature->m_dependencies)
        {
            for (const CFeatureSubsetDependency& alternative : dependency.GetAlternatives())
            {
                if (!alternative.GetFeatures().empty())
                {
                    next = alternative.GetFeatures().begin()->first;
                    break;
                }
            }
            if (next != nullptr)
            {
                break;
            }
        }
        if (next == nullptr)
        {
            return false;
        }
        // Tested before the visited set, so a chain that leads back to its start finds the start
        // when that is the target.
        if (next == target)
        {
            return true;
        }
        if (!visited.insert(next).second)
        {
            return false;
        }
        feature = next;
    }
}
