/*
 * Works out what the install does with each feature and component. Conditions set a feature's
 * effectiveLevel, property lists set its request, and DecideAll turns both into actions: features
 * first, then the missing parents of those that come, then components from the features that hold
 * them. DecideFrom repeats this for one feature's subtree and ancestors. Everything is written in
 * place in the shared costing data, where an action of INSTALLSTATE_UNKNOWN means no change.
 * ApplyConditions has to run before ApplyFeatureLists, because ALL reads effectiveLevel, and both
 * before DecideAll.
 */
#include "msi/costing/CostingStates.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <utility>

namespace winplatform::msi
{
namespace
{

// Advertised counts as present, so an advertised parent still lets its children be selected by
// level.
bool Present(int state)
{
    return state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE || state == INSTALLSTATE_ADVERTISED;
}

// What a feature will be after the install: its action, or what it is when nothing changes.
int Outcome(const CostFeature& feature)
{
    return feature.action == INSTALLSTATE_UNKNOWN ? feature.installed : feature.action;
}

// Takes only a complete decimal number that fits an int: "100" gives 100, while "", "1a", "+5" and
// "99999999999" give nullopt.
std::optional<int> ParseInteger(std::u16string_view text)
{
    std::string narrow;
    for (const char16_t c : text)
    {
        // Checked before the cast, which would drop the high byte and turn U+0131 into the digit
        // 1.
        if (c > 0x7f)
        {
            return std::nullopt;
        }
        narrow += static_cast<char>(c);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (error != std::errc() || end != narrow.data() + narrow.size() || narrow.empty())
    {
        return std::nullopt;
    }
    return value;
}

// Where a component may run from: its attributes, but never from the source when a file of it
// is compressed there.
int RunFrom(const CostComponent& component)
{
    // The remainder keeps the two lowest bits, so higher attribute flags have no effect: 258 gives
    // 2.
    return component.compressed ? kLocalOnly : component.attributes % 4;
}

}  // namespace

// One component that can run locally is enough. A feature without components passes both this test
// and ValidSource, so neither one changes its state.
bool ValidLocal(const CostingData& impl, int f)
{
    const std::span<const int> components = impl.featureComponents.Of(f);
    for (const int c : components)
    {
        if (RunFrom(impl.components[c]) != kSourceOnly)
        {
            return true;
        }
    }
    return components.empty();
}

bool ValidSource(const CostingData& impl, int f)
{
    const std::span<const int> components = impl.featureComponents.Of(f);
    for (const int c : components)
    {
        const int where = RunFrom(impl.components[c]);
        if (where == kSourceOnly || where == kOptional)
        {
            return true;
        }
    }
    return components.empty();
}

// The state a selected, not yet installed feature takes from its attributes.
int StateEngine::FavouredState(int f, int parentState) const
{
    const CostFeature& feature = impl.features[f];
    int state = INSTALLSTATE_LOCAL;
    // When the parent will not be present there is nothing to follow, and the favour flags below
    // decide instead.
    if ((feature.attributes & kFollowParent) && feature.parent >= 0 && Present(parentState))
    {
        state = parentState;
    }
    else if (feature.attributes & kFavorAdvertise)
    {
        state = INSTALLSTATE_ADVERTISED;
    }
    else if (feature.attributes & kFavorSource)
    {
        state = INSTALLSTATE_SOURCE;
    }
    // Comes before the component checks, so a refused advertisement becomes local and can still
    // move on to source if every component is source only.
    if (state == INSTALLSTATE_ADVERTISED && (feature.attributes & kDisallowAdvertise))
    {
        state = INSTALLSTATE_LOCAL;
    }
    if (state == INSTALLSTATE_LOCAL && !ValidLocal(impl, f))
    {
        state = INSTALLSTATE_SOURCE;
    }
    else if (state == INSTALLSTATE_SOURCE && !ValidSource(impl, f))
    {
        state = INSTALLSTATE_LOCAL;
    }
    return state;
}

// An explicit request comes first, then the parent's removal, then the install level. The parent's
// action is read here, so the parent must already be decided.
void StateEngine::DecideFeature(int f, bool byLevel, int installLevel) const
{
    CostFeature& feature = impl.features[f];
    const CostFeature* parent = feature.parent >= 0 ? &impl.features[feature.parent] : nullptr;
    const int parentState = parent ? Outcome(*parent) : INSTALLSTATE_LOCAL;
    if (feature.request)
    {
        feature.action =
            *feature.request == INSTALLSTATE_DEFAULT ? FavouredState(f, parentState) : *feature.request;
        // FavouredState never answers advertised for a feature with this flag, so the second call
        // settles on local or source.
        if (feature.action == INSTALLSTATE_ADVERTISED && (feature.attributes & kDisallowAdvertise))
        {
            feature.action = FavouredState(f, parentState);
        }
        return;
    }
    if (parent && parent->action == INSTALLSTATE_ABSENT)
    {
        // Removing a feature removes what hangs below it.
        feature.action = Present(feature.installed) ? INSTALLSTATE_ABSENT : INSTALLSTATE_UNKNOWN;
        return;
    }
    // With an install level of 3, effective levels 1 to 3 are selected and 4 is not; 0 or less is
    // never selected, whatever the install level.
    const bool selected = byLevel && feature.effectiveLevel > 0 && feature.effectiveLevel <= installLevel &&
                          (!parent || Present(parentState));
    if (!selected || Present(feature.installed))
    {
        feature.action = INSTALLSTATE_UNKNOWN;
        return;
    }
    feature.action = FavouredState(f, parentState);
}

// A feature that comes needs its parents: each missing one comes with it.
void StateEngine::BringParents(int f)
{
    const int state = impl.features[f].action;
    if (!Present(state))
    {
        return;
    }
    // The walk stops at the first ancestor that will be present. A parent marked absent does not
    // stop it: its removal is overwritten, because the child needs it.
    for (int p = impl.features[f].parent; p >= 0; p = impl.features[p].parent)
    {
        CostFeature& parent = impl.features[p];
        if (Present(Outcome(parent)))
        {
            break;
        }
        // The parent's own parent may not have its final state yet, so it is taken as local when
        // the favoured state is worked out.
        parent.action =
            state == INSTALLSTATE_ADVERTISED ? INSTALLSTATE_ADVERTISED : FavouredState(p, INSTALLSTATE_LOCAL);
    }
}

// A request on the component outweighs its features. Otherwise local beats source and source beats
// removal, so a component shared by a local feature and a removed one stays local.
void StateEngine::DecideComponent(int c) const
{
    CostComponent& component = impl.components[c];
    if (!component.enabled)
    {
        component.action = INSTALLSTATE_UNKNOWN;
        return;
    }
    int wanted = INSTALLSTATE_UNKNOWN;
    if (component.request)
    {
        wanted = *component.request;
    }
    else
    {
        bool anyLocal = false, anySource = false, anyRemoved = false;
        for (const int f : impl.componentFeatures.Of(c))
        {
            const int state = Outcome(impl.features[f]);
            anyLocal |= state == INSTALLSTATE_LOCAL;
            anySource |= state == INSTALLSTATE_SOURCE;
            // Tests the action and not the outcome, so a feature that was already absent before
            // this install does not count as a removal.
            anyRemoved |= impl.features[f].action == INSTALLSTATE_ABSENT;
        }
        if (anyLocal)
        {
            wanted = INSTALLSTATE_LOCAL;
        }
        else if (anySource)
        {
            wanted = INSTALLSTATE_SOURCE;
        }
        else if (anyRemoved && Present(component.installed))  // no feature keeps it
        {
            wanted = INSTALLSTATE_ABSENT;
        }
    }
    const int where = RunFrom(component);
    if (wanted == INSTALLSTATE_LOCAL && where == kSourceOnly)
    {
        wanted = INSTALLSTATE_SOURCE;
    }
    else if (wanted == INSTALLSTATE_SOURCE && where != kSourceOnly && where != kOptional)
    {
        wanted = INSTALLSTATE_LOCAL;
    }
    // A component already in the wanted state needs no work: installed local and wanted local
    // gives INSTALLSTATE_UNKNOWN.
    component.action = wanted == component.installed ? INSTALLSTATE_UNKNOWN : wanted;
}

// Features named on the command line replace the level's choice.
bool StateEngine::FeatureListsGiven() const
{
    for (const char16_t* name : {u"ADDLOCAL", u"ADDSOURCE", u"ADDDEFAULT", u"ADVERTISE", u"REMOVE"})
    {
        if (!impl.host.GetProperty(name).empty())
        {
            return true;
        }
    }
    return false;
}

// An empty or unreadable INSTALLLEVEL counts as 1. Zero and negative numbers are kept, and then no
// feature is selected by level.
int StateEngine::InstallLevel() const
{
    const std::optional<int> level = ParseInteger(impl.host.GetProperty(u"INSTALLLEVEL"));
    return level ? *level : 1;
}

// ADDLOCAL, REMOVE, ADDSOURCE, ADDDEFAULT, ADVERTISE: a comma list or ALL; the first that names
// a feature decides it.
void StateEngine::ApplyFeatureLists()
{
    const std::pair<const char16_t*, int> lists[] = {
        {u"ADDLOCAL", INSTALLSTATE_LOCAL},       {u"REMOVE", INSTALLSTATE_ABSENT},
        {u"ADDSOURCE", INSTALLSTATE_SOURCE},     {u"ADDDEFAULT", INSTALLSTATE_DEFAULT},
        {u"ADVERTISE", INSTALLSTATE_ADVERTISED},
    };
    // Shared by all five lists, so earlier ones win: ADDLOCAL=A with REMOVE=ALL makes A local and
    // requests removal of the rest.
    std::vector<bool> decided(impl.features.size());
    for (const auto& [property, state] : lists)
    {
        const std::u16string value = impl.host.GetProperty(property);
        if (value.empty())
        {
            continue;
        }
        if (value == u"ALL")
        {
            for (size_t f = 0; f < impl.features.size(); ++f)
            {
                // ALL passes over features whose conditions left them at level 0 or below, except
                // for REMOVE, which must reach those too.
                if (!decided[f] && (impl.features[f].effectiveLevel > 0 || state == INSTALLSTATE_ABSENT))
                {
                    impl.features[f].request = state;
                    decided[f] = true;
                }
            }
            continue;
        }
        size_t start = 0;
        // For "A,B" start goes 0, 2, 4 and the loop ends after B. With "A," start equals the size
        // once more, so an empty name is looked up as well.
        while (start <= value.size())
        {
            const size_t comma = std::min(value.find(u',', start), value.size());
            const int f = impl.FindFeature(std::u16string_view(value).substr(start, comma - start));
            if (f >= 0 && !decided[f])
            {
                impl.features[f].request = state;
                decided[f] = true;
            }
            else if (f < 0)
            {
                impl.host.Log(u"CostFinalize: " + std::u16string(property) + u" names an unknown feature");
            }
            start = comma + 1;
        }
    }
}

void StateEngine::ApplyConditions()
{
    // Starts again from the authored level, so a condition that was true on an earlier run leaves
    // nothing behind. Where several conditions of a feature are true, the last one sets the level.
    for (CostFeature& feature : impl.features)
    {
        feature.effectiveLevel = feature.level;
    }
    for (const CostCondition& condition : impl.conditions)
    {
        if (impl.host.EvaluateCondition(condition.condition) == MSICONDITION_TRUE)
        {
            impl.features[condition.feature].effectiveLevel = condition.level;
        }
    }
}

void StateEngine::DecideAll()
{
    const bool byLevel = impl.byLevel;
    const int level = InstallLevel();
    for (const int f : impl.featureOrder)
    {
        DecideFeature(f, byLevel, level);
    }
    // Runs only after every feature has its own decision, and in reverse order, so that a parent
    // brought in by a child is settled before components read the outcomes.
    for (auto f = impl.featureOrder.rbegin(); f != impl.featureOrder.rend(); ++f)
    {
        BringParents(*f);
    }
    for (size_t c = 0; c < impl.components.size(); ++c)
    {
        DecideComponent(static_cast<int>(c));
    }
}

// After one feature's request changed: its subtree and its parents. Every component's action
// already follows its features' (each decision keeps that true), so only the components of a
// feature whose action changed are decided again.
void StateEngine::DecideFrom(int f)
{
    const bool byLevel = impl.byLevel;
    const int level = InstallLevel();
    std::vector<int> changed;
    std::vector<int> subtree{f};
    // An index is used because the list grows during the walk. Children are appended after their
    // parent is decided, which gives DecideFeature the order it needs.
    for (size_t next = 0; next < subtree.size(); ++next)
    {
        const CostFeature& feature = impl.features[subtree[next]];
        const int before = feature.action;
        DecideFeature(subtree[next], byLevel, level);
        if (feature.action != before)
        {
            changed.push_back(subtree[next]);
        }
        subtree.insert(subtree.end(), feature.children.begin(), feature.children.end());
    }
    // BringParents changes actions in place and reports nothing, so the old values are saved first
    // and compared afterwards.
    std::vector<std::pair<int, int>> parents;  // each parent with its action before
    for (int p = impl.features[f].parent; p >= 0; p = impl.features[p].parent)
    {
        parents.emplace_back(p, impl.features[p].action);
    }
    BringParents(f);
    for (const auto& [p, before] : parents)
    {
        if (impl.features[p].action != before)
        {
            changed.push_back(p);
        }
    }
    std::vector<int> components;
    for (const int each : changed)
    {
        const std::span<const int> own = impl.featureComponents.Of(each);
        components.insert(components.end(), own.begin(), own.end());
    }
    // A component may belong to several changed features; sorting and removing duplicates means it
    // is decided once.
    std::sort(components.begin(), components.end());
    components.erase(std::unique(components.begin(), components.end()), components.end());
    for (const int c : components)
    {
        DecideComponent(c);
    }
}

}  // namespace winplatform::msi
