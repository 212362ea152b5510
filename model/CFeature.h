#pragma once
// One node of the distribution's feature tree: a row of the Feature table, or a feature the
// installer makes up (a linked distribution, an installed product others depend on, an outside
// installer). It carries the row, the part that installs it, the states the selection works on,
// its dependencies and dependents, and the broken dependencies attached to it.
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/FeatureSubset.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiSession.h"

class CBrokenDependency;
struct FeatureSolverEntry;
class PartHost;
class CFeatureTree;
class CLinkedDistribution;
class CMsiQueryCache;
class CPart;
class FeatureHost;

// A feature reached through a dependency: the dependency's attributes and the feature's own
// attributes within the subset.
struct FeatureLink
{
    CFeature* feature = nullptr;
    int dependencyAttributes = 0;
    int ownAttributes = 0;
};

// By feature key, then dependency attributes.
struct FeatureLinkLess
{
    bool operator()(const FeatureLink& left, const FeatureLink& right) const;
};

// Component name to the features that own it.
using ComponentMap = std::map<std::u16string, std::set<CFeature*, FeatureKeyLess>>;

// What the tree hands a feature to fill itself.
struct FeatureRow
{
    std::u16string key;
    std::u16string packageName;
    std::u16string title;
    std::u16string description;
    int display = 0;
    int level = 0;
    std::u16string directory;
    int attributes = 0;
    bool transitive = false;
    int transitiveAttributes = 0;
    std::u16string transitiveCondition;
    int stateRestriction = -1;
    bool placeholder = false;
};

class CFeature
{
public:
    class LinkedDistFakeFeature;

    // Install states beside Windows Installer's: 5 stands for "default" as a choice.
    static constexpr int kDefault = 5;
    // Feature types.
    enum Type
    {
        PartFeature = 0,
        NoPartFeature = 1,
        LinkedDistributionFeature = 2,
        InstalledProductPlaceholder = 3,
        OutsideInstallerFeature = 4,
    };

    explicit CFeature(CFeatureTree* tree = nullptr);
    virtual ~CFeature();
    CFeature(const CFeature&) = delete;
    CFeature& operator=(const CFeature&) = delete;

    // Population from the tree's row values.
    void Populate(const FeatureRow& row, CPart* part, const MsiSmartPtr<MsiSession>& session);

    // Row values.
    const std::u16string& GetKey() const { return m_key; }
    const std::u16string& GetPackageName() const { return m_packageName; }
    const std::u16string& GetTitle() const { return m_title; }
    const std::u16string& GetDescription() const { return m_description; }
    const std::u16string& GetDirectory() const { return m_directory; }
    int GetDisplay() const { return m_display; }
    void SetDisplay(int display) { m_display = display; }
    int GetLevel() const { return m_level; }
    void SetLevel(int level) { m_level = level; }
    int GetAttributes() const { return m_attributes; }
    bool HasDisplayConditionFlag() const { return m_displayConditionFlag != 0; }
    int GetValidStates() const { return m_validStates; }
    CPart* GetPart() const { return m_part; }
    int GetType() const { return m_type; }
    int GetStateRestriction() const { return m_stateRestriction; }
    bool IsTransitive() const { return m_transitive != 0; }
    void ClearTransitive() { m_transitive = 0; }
    bool IsDirectoryBrowseDisabled() const { return m_directoryBrowseDisabled != 0; }
    CFeatureTree* GetTree() const { return m_tree; }
    const MsiSmartPtr<MsiSession>& GetSession() const { return m_session; }

    // Tree navigation; null where the walk ends.
    CFeature* GetParent() const { return m_parent; }
    CFeature* GetNextSibling() const { return m_next; }
    CFeature* GetPreviousSibling() const { return m_previous; }
    CFeature* GetFirstSibling();
    CFeature* GetLastSibling();
    CFeature* GetRoot();
    CFeature* GetFirstChild() const { return m_firstChild; }
    CFeature* GetLastChild() const;
    CFeature* GetNextChild(CFeature* child) const { return child == nullptr ? m_firstChild : child->m_next; }
    // Pre-order walk of the subtree below this feature; null starts it.
    CFeature* GetNextDescendant(CFeature* current) const;
    // Pre-order successor in the whole tree.
    CFeature* GetNextInTree() const;
    bool IsDescendant(const CFeature* feature) const;
    bool IsAncestor(const CFeature* feature) const;
    bool HasSameParent(const CFeature* feature) const { return feature->m_parent == m_parent; }
    bool IsUnlinked() const;
    // The first feature of the whole tree, in order.
    CFeature* GetFirstInTree();

    // Structure edits; the inserted feature must be unlinked.
    void InsertBefore(CFeature* feature);
    void InsertAfter(CFeature* feature);
    void InsertChild(CFeature* feature, CFeature* before);
    CFeature* FindInsertionPoint(CFeature* first) const;
    void AddChildSorted(CFeature* feature);

    // Kind, attribute and validity.
    bool IsFakeType(int type) const { return type == -1 ? m_type != PartFeature : m_type == type; }
    bool IsExpanded() const { return (m_display & 1) != 0; }
    bool IsShownExpanded() const { return IsExpanded() || m_type != PartFeature; }
    int GetFavorAttribute() const;
    bool IsAdvertiseValid() const { return (m_validStates & (1 << 1)) != 0; }
    bool IsAbsentAllowed() const { return (m_attributes & 16) == 0; }
    void DisallowAbsent() { m_attributes |= 16; }
    bool IsExtraMenuOptionEnabled() const { return false; }
    bool IsRVKDisabled();
    bool HasDisplayConditions(int* display);
    void QueryValidStates();

    // States.
    int GetCurrentState() const;
    int GetCurrentStateField() const { return m_currentState; }
    int GetActionState() const;
    int GetRequestState() const { return m_request; }
    int GetRequestPriority() const { return m_requestPriority; }
    int GetRequestOrAction() const { return m_requestPriority != 0 ? m_request : m_action; }
    int GetLastUserRequest() const { return m_lastUserRequest; }
    void SetLastUserRequest(int state) { m_lastUserRequest = state; }
    int GetInstalledState() const { return m_installedState; }
    bool IsChanged() const { return m_changed != 0; }
    int GetSpecFileState() const { return m_specFileState; }
    void SetSpecFileState(int state) { m_specFileState = state; }
    // The folder the user typed for the feature while recording a spec file; empty when none.
    const std::u16string& GetSpecFileDirectory() const { return m_specFileDirectory; }
    void SetSpecFileDirectory(const std::u16string& directory) { m_specFileDirectory = directory; }
    void ClearRequest();
    // 0 refused, 1 kept, 2 changed.
    int SetRequestState(int state, int priority, bool asUserRequest);
    void ResetRequest();
    void ClearAllRequests();
    int DefaultRequestByLevel(int installLevel) const;
    int GetProductState() const;
    int GetRestrictionRequest(int installLevel) const;
    // Keeps every feature's GetRestrictionRequest answer for the level (-1 forgets them).
    void RememberRestrictionRequests(int installLevel);
    int GetInitialRequest(int installLevel);
    bool ApplyLinkedMenuChoice(int state);
    // The solver's commit: the action becomes the state, the changed flag is set.
    void SetActionState(int state);

    // Visibility.
    bool IsHidden(bool displayOnly) const;
    bool IsVisibleWithExpandedAncestors() const;
    CFeature* GetVisibleSelfOrAncestor();
    bool HasVisibleChild() const;
    bool HasAbsentRestrictionAncestor() const;

    // Transitive features.
    bool IsTransitiveConditionTrue();
    bool HasTransitiveAncestor();
    bool HasTransitiveAttributeAncestor() const;
    bool IsTransitiveChainInstalled();
    bool IsTransitiveReinstallCandidate();
    bool IsTransitiveRootExempt();

    // Dependencies and dependents.
    // Links in FeatureLinkLess order, each feature and dependency attributes once: the first
    // link added keeps its own attributes.
    using LinkSet = std::vector<FeatureLink>;
    const std::vector<CFeatureSubsetOr>& GetDependencies() const { return m_dependencies; }
    const LinkSet& GetDependents() const { return m_dependents; }
    const LinkSet& GetSelectedDependencies() const { return m_selectedDependencies; }
    // Appends the dependency and registers this feature as a dependent of every feature it names.
    // Many at once go through a FeatureDependencyBatch.
    void AddDependency(const CFeatureSubsetDependency& subset, int attributes);
    // A dependency of several alternatives, each with its own attributes.
    void AddDependency(CFeatureSubsetOr alternatives);
    // The features of the chosen alternatives, one position per dependency (missing: the first).
    void LoadSelectedDependencies(const std::vector<size_t>& choice);
    int CountDependents(int flags) const;
    int CountActiveDependents(bool recurse, bool excludeOwnSubtree) const;
    bool IsInstalledProductLink() const;
    void CollectVisibleDependents(std::set<CFeature*>& result, std::set<CFeature*>& visited);
    bool IsReachableThroughFirstDependents(const CFeature* target) const;
    bool HasNoInstalledProductDependent() const;

    // The feature's own blocking reasons (1 and 3): its part may not install; it is replaced.
    // Reasons reached through the tree and the dependencies are BlockedFeatures'.
    bool IsOwnPartBlocked() const;
    bool IsReplacementBlocked() const;

    // Broken dependencies (not owned).
    size_t AddBrokenDependency(CBrokenDependency* record);
    size_t GetBrokenDependencyCount() const { return m_brokenDependencies.size(); }
    CBrokenDependency* GetBrokenDependency(size_t i) const { return m_brokenDependencies[i]; }
    bool AllBrokenDependenciesHaveParts() const;
    // 0 when the feature is to be absent, else the attached records not resolved.
    size_t GetUnresolvedBrokenDependencyCount() const;

    // Raises ObjectNotFound when no feature of the tree has the key.
    CFeature* FindFeatureByName(const WCHAR* name);
    LinkedDistFakeFeature& GetLinkedDistFakeFeature() const;
    LinkedDistFakeFeature* GetLinkedMenu() const { return m_linkedMenu.get(); }
    void SetTargetDirectory(const WCHAR* path);
    int IsLocalInReplacedProduct() const;

    // The solver.
    using CommitCallback = void (*)(CFeature* feature, void* data);
    int GetStateForChoice(int choice) const;
    bool IsLocalValid();
    bool IsSourceValid();
    // Called on the root: every feature's request from the install level.
    void ApplyInstallLevel(int installLevel);
    // A user's request on this feature (and its subtree); the action state, or in spec-file
    // generation mode the state recorded for the spec file.
    int RequestState(int state, bool subtree, CommitCallback callback, void* data);
    bool ResolveRequestQueue(std::deque<std::vector<FeatureSolverEntry>>& levels, int installLevel);
    void CommitRequestStates(CommitCallback callback, void* data);
    bool IsBlocked(int* reason = nullptr) const;
    bool HasBlockedDependent() const;
    // The solver's undo of a removed level.
    void RestoreRequest(int request, int lastUserRequest, int priority)
    {
        m_request = request;
        m_lastUserRequest = lastUserRequest;
        m_requestPriority = priority;
    }
    void PrepareForSpecFileGeneration();
    int CollectVisibleDependents(std::set<CFeature*>& result);
    bool IsReachableThroughFirstDependencies(const CFeature* target) const;

    // Display conditions, linked menu, components and costs.
    void ApplyDisplayConditions();
    std::unique_ptr<LinkedDistFakeFeature> ReadLinkedDistMenu(bool restricted);
    void ReadComponents(MsiSmartPtr<MsiDatabase> database, ComponentMap& components);
    int GetComponentCount();
    void ReadComponentCondition(MsiSmartPtr<MsiDatabase> database, const std::u16string& component,
                                int& newState, int& installedState, CFeature** owner);
    long long SumComponentCosts(MsiSmartPtr<MsiDatabase> database, const ComponentMap& components);
    int GetCost(int scope);
    int GetOwnCost() { return GetCost(0); }
    int GetChangeCost() { return GetCurrentState() == GetActionState() ? 0 : GetCost(1); }
    int GetSubtreeCost() { return GetCost(2); }

    // Components, folders, condition levels and outside installs.
    void GetComponentStates(MsiSmartPtr<MsiDatabase> database, const WCHAR* component, const WCHAR* condition,
                            int attributes, int& installedState, int& newState, CFeature** owner);
    bool GetDirectoryValue(std::u16string& path);
    void ReadDirectoryBrowseRule();
    void ApplyConditionLevels();
    void LoadOutsideInstallerFeature();
    bool HasCurrentConditionColumns();

private:
    friend class CFeatureTree;
    friend class FeatureTestAccess;
    friend class FeatureDependencyBatch;

    FeatureHost& Host() const;
    PartHost& Distribution() const;
    CMsiQueryCache& Cache() const;
    void Progress(const std::u16string& text) const;
    int BestChildState() const;
    void CollectCostComponents(int scope, MsiSmartPtr<MsiDatabase> database, ComponentMap& components);
    int ProcessLevel(std::deque<std::vector<FeatureSolverEntry>>& levels, int installLevel);
    bool IsSpecFileGeneration() const;

    std::u16string m_key;
    std::u16string m_packageName;
    std::u16string m_title;
    std::u16string m_description;
    std::u16string m_directory;
    int m_display = 0;
    int m_level = 0;
    int m_attributes = 0;
    unsigned char m_displayConditionFlag = 0;
    int m_validStates = 0;
    std::u16string m_targetDirectory;
    std::u16string m_specFileDirectory;
    CPart* m_part = nullptr;
    std::unique_ptr<LinkedDistFakeFeature> m_linkedMenu;
    unsigned char m_transitive = 0;
    int m_transitiveAttributes = 0;
    std::u16string m_transitiveCondition;
    int m_conditionResult = 2;
    int m_type = PartFeature;
    int m_currentState = 2;
    int m_action = 2;
    int m_request = 2;
    int m_lastUserRequest = 2;
    int m_stateRestriction = -1;
    int m_installedState = 2;
    int m_requestPriority = 0;
    int m_changed = 0;
    CFeature* m_parent = nullptr;
    CFeature* m_firstChild = nullptr;
    CFeature* m_next = nullptr;
    CFeature* m_previous = nullptr;
    std::vector<CFeatureSubsetOr> m_dependencies;
    LinkSet m_selectedDependencies;
    LinkSet m_dependents;
    std::vector<CBrokenDependency*> m_brokenDependencies;
    MsiSmartPtr<MsiSession> m_session;
    unsigned char m_directoryBrowseDisabled = 0;
    int m_componentCount = -1;
    int m_specFileState = -1;
    CFeatureTree* m_tree = nullptr;
    int m_outsideLayout = -1;
    // GetRestrictionRequest's answer for an install level while the install level is applied
    // (restrictions and current states do not change meanwhile); -1 level: none.
    mutable int m_restrictionLevel = -1;
    mutable int m_restrictionAnswer = 0;
};

// Dependencies added together, as a load resolves its dependency rows: at Commit each feature takes
// them in FeatureKeyLess order of its dependents, so a feature's links are sorted once, and only
// where the order or a repeated link asks for it.
class FeatureDependencyBatch
{
public:
    void Add(CFeature& dependent, CFeatureSubsetOr alternatives);
    void Commit();

private:
    std::vector<std::pair<CFeature*, CFeatureSubsetOr>> m_pending;
};

// A linked distribution's menu of choices on its fake feature.
class CFeature::LinkedDistFakeFeature
{
public:
    struct Item
    {
        std::u16string Title;
        int Type = 0;
        int Level = 0;
    };

    LinkedDistFakeFeature(CFeature& owner, CLinkedDistribution& linked) : m_owner(&owner), m_linked(&linked)
    {
    }

    // ValueOutOfRange naming "Index" at or past the number of items.
    const Item& GetMenuItem(size_t index) const;
    int GetMenuItemType(size_t index) const { return GetMenuItem(index).Type; }
    int GetMenuItemLevel(size_t index) const { return GetMenuItem(index).Level; }
    size_t GetItemCount() const { return m_items.size(); }
    void SelectMenuItem(size_t index);
    CLinkedDistribution& GetLinkedDistribution() const { return *m_linked; }

    std::vector<Item> m_items;
    int SelectedItem = 0;
    int InitialItem = -1;
    int InstallItem = 0;
    int NotInstalledItem = 0;
    int m_last = 0;

private:
    CFeature* m_owner;
    CLinkedDistribution* m_linked;
};

// The display name of an install state, as the logs write it.
const WCHAR* FeatureStateName(int state);
