// The feature as a data type: ordered insertion, request priorities, derived states, subsets and
// dependency rows.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "model/CFeature.h"
#include "model/CZtDependencyRow.h"
#include "model/FeatureSubset.h"

// Sets CFeature's fields directly, so a test can start from a state of its choice without passing
// through the rules of SetRequestState or the other methods it is about to check.
class FeatureTestAccess
{
public:
    // The tree methods take plain pointers, so the unique_ptr returned here stays the owner. A
    // test has to keep it in a local or a container for as long as the feature is linked.
    static std::unique_ptr<CFeature> Make(const char16_t* key, int display, int type = CFeature::PartFeature)
    {
        auto feature = std::make_unique<CFeature>();
        feature->m_key = key;
        feature->m_display = display;
        feature->m_type = type;
        feature->m_level = 1;
        return feature;
    }
    static void SetCurrent(CFeature& feature, int state) { feature.m_currentState = state; }
    static void SetRestriction(CFeature& feature, int restriction)
    {
        feature.m_stateRestriction = restriction;
    }
    // Stores the pair without weighing it against what is there, unlike SetRequestState. The cases
    // need this to begin from any mix of request and priority.
    static void SetPriority(CFeature& feature, int request, int priority)
    {
        feature.m_request = request;
        feature.m_requestPriority = priority;
    }
};

namespace
{

using Access = FeatureTestAccess;

// Follows only the first-child and next-sibling links, so a comparison with its result also checks
// that the forward chain is complete. A parent without children gives an empty list.
std::vector<std::u16string> ChildKeys(const CFeature& parent)
{
    std::vector<std::u16string> keys;
    for (CFeature* child = parent.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    {
        keys.push_back(child->GetKey());
    }
    return keys;
}

TEST(FeaturesOrder, ChildrenGoInByDisplayThenOrdinalKey)
{
    auto parent = Access::Make(u"Parent", 1);
    auto one = Access::Make(u"One", 1);
    auto five = Access::Make(u"Five", 5);
    auto three = Access::Make(u"Three", 3);
    // The features go in with Display 1, 5 and 3, so the last one has to be linked between two
    // existing siblings and not just at an end.
    parent->AddChildSorted(one.get());
    parent->AddChildSorted(five.get());
    parent->AddChildSorted(three.get());
    EXPECT_EQ(ChildKeys(*parent), (std::vector<std::u16string>{u"One", u"Three", u"Five"}));
    // The forward chain alone would not show a wrong back link, so the first sibling, the previous
    // sibling and the last child are checked as well.
    EXPECT_EQ(three->GetFirstSibling(), one.get());
    EXPECT_EQ(five->GetPreviousSibling(), three.get());
    EXPECT_EQ(parent->GetLastChild(), five.get());

    // Equal Display: UTF-16 code units, so "B" comes before "a"; an equal key does not stop.
    auto group = Access::Make(u"Group", 1);
    auto lower = Access::Make(u"a", 2);
    auto upper = Access::Make(u"B", 2);
    // "a" is 0x61 and "B" is 0x42. The later "B" therefore has to go in front of the child already
    // there; a comparison that ignored case would leave "a" first.
    group->AddChildSorted(lower.get());
    group->AddChildSorted(upper.get());
    EXPECT_EQ(ChildKeys(*group), (std::vector<std::u16string>{u"B", u"a"}));

    // A linked feature is refused; a child goes in before the given child.
    auto middle = Access::Make(u"Middle", 9);
    parent->InsertChild(one.get(), nullptr);
    EXPECT_EQ(ChildKeys(*parent).size(), 3u);
    // InsertChild goes by the given sibling and not by Display: Middle has 9 and still lands
    // before Three with 3, which leaves the Displays as 1, 9, 3, 5.
    parent->InsertChild(middle.get(), three.get());
    EXPECT_EQ(ChildKeys(*parent), (std::vector<std::u16string>{u"One", u"Middle", u"Three", u"Five"}));
    EXPECT_EQ(middle->GetFirstSibling(), one.get());
}

TEST(FeaturesOrder, WalksTheTreeInPreOrder)
{
    auto a = Access::Make(u"A", 1);
    auto b = Access::Make(u"B", 2);
    auto a1 = Access::Make(u"A1", 1);
    auto a2 = Access::Make(u"A2", 2);
    auto a11 = Access::Make(u"A11", 1);
    // The argument goes behind the receiver: b becomes the next top-level sibling of a, which is
    // why B ends the walk below.
    a->InsertAfter(b.get());
    a->AddChildSorted(a1.get());
    a->AddChildSorted(a2.get());
    a1->AddChildSorted(a11.get());
    std::vector<std::u16string> order;
    // Starting from the deepest feature shows that GetFirstInTree climbs to the top level. From A
    // the walk goes down to A1 and A11, back up to A2 as the next sibling of A1, and then to B as
    // the next sibling of A.
    for (CFeature* f = a11->GetFirstInTree(); f != nullptr; f = f->GetNextInTree())
    {
        order.push_back(f->GetKey());
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"A", u"A1", u"A11", u"A2", u"B"}));
    std::vector<std::u16string> below;
    // A null argument starts the walk and the last result continues it. It stays inside the
    // receiver's subtree, so it ends after A2 although B comes next in the whole tree.
    for (CFeature* f = a->GetNextDescendant(nullptr); f != nullptr; f = a->GetNextDescendant(f))
    {
        below.push_back(f->GetKey());
    }
    EXPECT_EQ(below, (std::vector<std::u16string>{u"A1", u"A11", u"A2"}));
    // The argument is the supposed ancestor or descendant of the receiver: a11->IsAncestor(a) asks
    // whether a lies above a11, and a->IsDescendant(a11) whether a11 lies below a.
    EXPECT_TRUE(a->IsAncestor(a11.get()) == false);
    EXPECT_TRUE(a11->IsAncestor(a.get()));
    EXPECT_TRUE(a->IsDescendant(a11.get()));
    EXPECT_FALSE(b->IsDescendant(a11.get()));
    EXPECT_EQ(a11->GetRoot(), a.get());
}

TEST(FeaturesStates, RequestPriorities)
{
    const struct
    {
        int request;
        int storedPriority;
        int state;
        int priority;
        // The value SetRequestState returns: 0 when the request is refused, 1 when the state is
        // left as it was and 2 when it is changed. Refused and kept both leave the state alone, so
        // only this value tells them apart.
        int result;
        int after;
    } cases[] = {
        {2, 5, 3, 1, 2, 3},  // priority 1 lifts an absent request whatever the stored priority
        {1, 5, 3, 1, 2, 3},  // and an advertised one to local
        {1, 5, 2, 1, 1, 1},  // but never lowers
        {2, 3, 3, 3, 0, 2},  // 3 and above refuse a different state at a priority not above
        {3, 3, 3, 3, 1, 3},  //   and keep the same one
        {2, 3, 4, 2, 1, 2},  // priority 2 keeps
        {2, 1, 4, 3, 2, 4},  // a higher priority wins
        {2, 0, 2, 1, 1, 2},  // a higher priority with the same state keeps
        {2, 0, 3, 0, 0, 2},  // priority 0 is refused
    };
    for (const auto& c : cases)
    {
        // Each case gets a new feature, because an accepted request would change the starting
        // point of the next case.
        auto feature = Access::Make(u"F", 1);
        Access::SetPriority(*feature, c.request, c.storedPriority);
        EXPECT_EQ(feature->SetRequestState(c.state, c.priority, false), c.result)
            << c.request << "@" << c.storedPriority << " asked " << c.state << "@" << c.priority;
        EXPECT_EQ(feature->GetRequestState(), c.after);
    }
    auto user = Access::Make(u"U", 1);
    // The third argument marks the request as the user's, which is what makes it show up in
    // GetLastUserRequest.
    EXPECT_EQ(user->SetRequestState(4, 4, true), 2);
    EXPECT_EQ(user->GetLastUserRequest(), 4);
    // The refusal shows that the first call also stored its priority: 4 does not rise above 4, and
    // the state differs. A refused request leaves the last user request at 4 too.
    EXPECT_EQ(user->SetRequestState(3, 4, true), 0);
    EXPECT_EQ(user->GetLastUserRequest(), 4);
}

TEST(FeaturesStates, DerivedStatesOfLevelsAndChildren)
{
    auto feature = Access::Make(u"F", 1);
    const struct
    {
        int level;
        // The install level passed below is 3. Levels 1 to 3 give 5, the default state, while 0
        // and levels above 3 give 2, absent; the cases 3 and 4 lie on either side of that limit.
        int expected;
    } levels[] = {{1, 5}, {3, 5}, {0, 2}, {4, 2}};
    for (const auto& c : levels)
    {
        feature->SetLevel(c.level);
        EXPECT_EQ(feature->DefaultRequestByLevel(3), c.expected) << c.level;
    }
    // No restriction anywhere and Level 0: absent.
    feature->SetLevel(0);
    EXPECT_EQ(feature->GetRestrictionRequest(3), 2);
    // A descendant's restriction is taken over the level default.
    auto child = Access::Make(u"C", 1);
    feature->AddChildSorted(child.get());
    // Nothing changes on the parent itself, which is still at level 0 and gave 2 a moment ago. The
    // 4 can come only from the child.
    Access::SetRestriction(*child, 4);
    EXPECT_EQ(feature->GetRestrictionRequest(3), 4);

    // A fake feature reports the best state of its children (3, 4, 1, 2), else its own.
    auto fake = Access::Make(u"Fake", 1, CFeature::NoPartFeature);
    Access::SetCurrent(*fake, 1);
    EXPECT_EQ(fake->GetCurrentState(), 1);
    std::vector<std::unique_ptr<CFeature>> children;
    // The states are added as 2, 4, 1 so that the best one is neither first nor last. With no 3
    // among them 4 wins, and the parent's own state of 1 no longer counts once it has children.
    for (int state : {2, 4, 1})
    {
        children.push_back(Access::Make(u"K", 1));
        Access::SetCurrent(*children.back(), state);
        fake->AddChildSorted(children.back().get());
    }
    EXPECT_EQ(fake->GetCurrentState(), 4);
    EXPECT_FALSE(fake->IsHidden(true));
    // Display 0 hides a feature. The other two children keep Display 1, so the parent still has a
    // visible child.
    children[0]->SetDisplay(0);
    EXPECT_TRUE(children[0]->IsHidden(true));
    EXPECT_TRUE(fake->HasVisibleChild());
}

TEST(FeaturesStates, StateNames)
{
    EXPECT_EQ(std::u16string(FeatureStateName(-7)), u"Not Used");
    // INSTALLSTATE_ADVERTISED and INSTALLSTATE_REMOVED share the value 1, one for features and one
    // for components, so the text has to name both.
    EXPECT_EQ(std::u16string(FeatureStateName(1)), u"Advertised Feature or Removed Component");
    EXPECT_EQ(std::u16string(FeatureStateName(5)), u"Default");
    std::u16string text;
    // 6 is one past the highest named state, 5, and so falls through to the text for unknown
    // values.
    WriteInstallStateName(text, 6);
    EXPECT_EQ(text, u"Invalid State");
}

TEST(FeaturesSubsets, DependenciesRegisterDependentsAndChosenAlternatives)
{
    auto needs = Access::Make(u"Needs", 1);
    auto a = Access::Make(u"A", 1);
    auto b = Access::Make(u"B", 1);
    auto c = Access::Make(u"C", 1);
    // The 8 given beside the subset, whose own attributes are 0, arrives as dependencyAttributes
    // in the link that A keeps back to Needs. The 1 paired with A arrives there as ownAttributes.
    needs->AddDependency(CFeatureSubsetDependency({{a.get(), 1}, {b.get(), 0}}, 0), 8);
    // Not added to Needs; it is kept for the AreAllDependenciesSatisfied checks at the end of the
    // test.
    CFeatureSubsetOr second(CFeatureSubsetDependency({{c.get(), 2}}, 0));
    needs->AddDependency(CFeatureSubsetDependency({{c.get(), 2}}, 0), 4);
    ASSERT_EQ(needs->GetDependencies().size(), 2u);
    ASSERT_EQ(a->GetDependents().size(), 1u);
    EXPECT_EQ(a->GetDependents().begin()->feature, needs.get());
    EXPECT_EQ(a->GetDependents().begin()->dependencyAttributes, 8);
    EXPECT_EQ(a->GetDependents().begin()->ownAttributes, 1);
    EXPECT_EQ(c->GetDependents().begin()->ownAttributes, 2);

    // The list holds one index for each dependency, in the order they were added, and picks one
    // alternative of it. Here 0 and 0 choose {A, B} and {C}.
    needs->LoadSelectedDependencies({0, 0});
    std::vector<std::u16string> selected;
    for (const FeatureLink& link : needs->GetSelectedDependencies())
    {
        selected.push_back(link.feature->GetKey());
    }
    EXPECT_EQ(selected, (std::vector<std::u16string>{u"A", u"B", u"C"}));
    // Index 5 lies past the single alternative of the first dependency, so that one adds nothing.
    // The second dependency has no entry and falls back to alternative 0, which leaves just C; the
    // earlier selection is replaced.
    needs->LoadSelectedDependencies({5});
    EXPECT_EQ(needs->GetSelectedDependencies().size(), 1u);

    // Satisfied: every feature requested local or source; attribute 2, 4 or 8 always; attribute 1
    // only while nothing is requested.
    CFeatureSubsetDependency plain({{a.get(), 0}, {b.get(), 0}}, 0);
    Access::SetPriority(*a, 3, 4);
    // One feature requested absent is enough to fail the subset, although A is requested local.
    // With B at 4, source, both count.
    Access::SetPriority(*b, 2, 4);
    EXPECT_FALSE(plain.IsSatisfied());
    Access::SetPriority(*b, 4, 4);
    EXPECT_TRUE(plain.IsSatisfied());
    // C has no request at this point, so the subset holds through its attribute 8 alone.
    EXPECT_TRUE(CFeatureSubsetDependency({{c.get(), 0}}, 8).IsSatisfied());
    EXPECT_FALSE(CFeatureSubsetDependency({{a.get(), 0}}, 1).IsSatisfied());
    // A request of -1 counts as nothing requested. That turns the attribute 1 subset from
    // unsatisfied, while A was at 3, to satisfied.
    Access::SetPriority(*a, -1, 0);
    EXPECT_TRUE(CFeatureSubsetDependency({{a.get(), 0}}, 1).IsSatisfied());
    Access::SetPriority(*a, 3, 4);
    CFeatureSubsetOr either(CFeatureSubsetDependency({{c.get(), 0}}, 0));
    either.Add(plain);
    EXPECT_TRUE(either.IsSatisfied());
    // The first group holds through its second alternative, but the other needs a request on C.
    // The 2 in it is C's own attribute and not the subset's, so it does not satisfy the dependency
    // by itself.
    EXPECT_FALSE(AreAllDependenciesSatisfied({either, second}));
    Access::SetPriority(*c, 3, 4);
    EXPECT_TRUE(AreAllDependenciesSatisfied({either, second}));
}

// A feature's links as key, dependency attributes and own attributes, in their order.
std::vector<std::tuple<std::u16string, int, int>> Links(const CFeature::LinkSet& links)
{
    std::vector<std::tuple<std::u16string, int, int>> keyed;
    for (const FeatureLink& link : links)
    {
        keyed.emplace_back(link.feature->GetKey(), link.dependencyAttributes, link.ownAttributes);
    }
    return keyed;
}

TEST(FeaturesSubsets, RepeatedAndSelfDependenciesKeepTheFirstLinkInKeyOrder)
{
    using Keyed = std::vector<std::tuple<std::u16string, int, int>>;
    // Both ways of adding must end in the same links, so one set of expectations serves both
    // passes.
    for (const bool batched : {false, true})
    {
        SCOPED_TRACE(batched ? "in one batch" : "one at a time");
        auto a = Access::Make(u"A", 1);
        auto b = Access::Make(u"B", 1);
        auto c = Access::Make(u"C", 1);
        auto z = Access::Make(u"Z", 1);
        // Against key order; C names B again under the same attributes, and A names itself.
        std::vector<std::pair<CFeature*, CFeatureSubsetDependency>> added;
        added.emplace_back(z.get(), CFeatureSubsetDependency({{b.get(), 1}}, 0));
        added.emplace_back(c.get(), CFeatureSubsetDependency({{b.get(), 8}}, 4));
        added.emplace_back(c.get(), CFeatureSubsetDependency({{b.get(), 2}}, 0));
        added.emplace_back(c.get(), CFeatureSubsetDependency({{b.get(), 4}}, 0));
        added.emplace_back(a.get(), CFeatureSubsetDependency({{b.get(), 0}, {a.get(), 16}}, 0));
        FeatureDependencyBatch batch;
        for (auto& [dependent, subset] : added)
        {
            if (batched)
            {
                batch.Add(*dependent, CFeatureSubsetOr(subset));
            }
            else
            {
                dependent->AddDependency(CFeatureSubsetOr(subset));
            }
        }
        // The links are read only after this call. In the pass that adds one at a time the batch
        // is empty.
        batch.Commit();

        // A link counts as a repeat when the feature and the dependency attributes agree; own
        // attributes do not matter. C brings (4, 8), (0, 2) and (0, 4), so the last is dropped in
        // favour of (0, 2), and (0, 2) sorts before (4, 8).
        EXPECT_EQ(Links(b->GetDependents()), (Keyed{{u"A", 0, 0}, {u"C", 0, 2}, {u"C", 4, 8}, {u"Z", 0, 1}}));
        EXPECT_EQ(Links(a->GetDependents()), (Keyed{{u"A", 0, 16}}));
        // Only the link sets drop repeats; the list of dependencies keeps all three.
        ASSERT_EQ(c->GetDependencies().size(), 3u);
        EXPECT_EQ(c->GetDependencies()[0].Get(0).GetAttributes(), 4);  // in the order added
        // An empty list means alternative 0 for every dependency.
        c->LoadSelectedDependencies({});
        EXPECT_EQ(Links(c->GetSelectedDependencies()), (Keyed{{u"B", 0, 2}, {u"B", 4, 8}}));
        a->LoadSelectedDependencies({});
        EXPECT_EQ(Links(a->GetSelectedDependencies()), (Keyed{{u"A", 0, 16}, {u"B", 0, 0}}));
    }
    // A subset named out of order, one feature twice: key order, the first attributes.
    auto x = Access::Make(u"X", 1);
    auto y = Access::Make(u"Y", 1);
    const CFeatureSubsetDependency named({{y.get(), 1}, {x.get(), 2}, {y.get(), 3}}, 0);
    std::vector<std::pair<std::u16string, int>> members;
    for (const auto& [feature, own] : named.GetFeatures())
    {
        members.emplace_back(feature->GetKey(), own);
    }
    EXPECT_EQ(members, (std::vector<std::pair<std::u16string, int>>{{u"X", 2}, {u"Y", 1}}));
}

TEST(FeaturesDependencyRows, MatchByCodeVersionRangeAndLanguage)
{
    const char16_t* code = u"{8F000000-0000-0000-0000-0000000000F1}";
    const struct
    {
        const char* name;
        const char16_t* min;
        const char16_t* max;
        // Entries are separated by commas, and blanks or tabs around them are ignored. An empty
        // list admits every language, with or without the exclusion bit.
        const char16_t* languages;
        // 0x100 includes the minimum, 0x200 includes the maximum, and 0x400 turns the language
        // list into a list of exclusions. Without its bit a bound is exclusive, so 1.0 does not
        // match a minimum of 1.0 but 1.0.1 does.
        int attributes;
        const char16_t* upgrade;
        const char16_t* version;
        LANGID language;
        bool matches;
    } cases[] = {
        {"minimum exclusive", u"1.0", u"", u"", 0, code, u"1.0", 1033, false},
        {"minimum inclusive", u"1.0", u"", u"", 0x100, code, u"1.0", 1033, true},
        {"above the minimum", u"1.0", u"", u"", 0, code, u"1.0.1", 1033, true},
        {"no maximum", u"1.0", u"", u"", 0, code, u"99.0", 1033, true},
        {"maximum exclusive", u"1.0", u"2.0", u"", 0, code, u"2.0", 1033, false},
        {"maximum inclusive", u"1.0", u"2.0", u"", 0x200, code, u"2.0", 1033, true},
        {"other upgrade code", u"1.0", u"", u"", 0, u"{8F000000-0000-0000-0000-0000000000F2}", u"1.5", 1033,
         false},
        {"upgrade code case", u"1.0", u"", u"", 0, u"{8f000000-0000-0000-0000-0000000000f1}", u"1.5", 1033,
         false},
        {"listed language", u"1.0", u"", u"1031, 1033", 0, code, u"1.5", 1033, true},
        {"first listed language", u"1.0", u"", u"1031,\t1033", 0, code, u"1.5", 1031, true},
        {"unlisted language", u"1.0", u"", u"1031, 1033", 0, code, u"1.5", 1036, false},
        {"excluded language", u"1.0", u"", u"1031, 1033", 0x400, code, u"1.5", 1033, false},
        {"not excluded language", u"1.0", u"", u"1031, 1033", 0x400, code, u"1.5", 1036, true},
        {"exclusion of an empty list", u"1.0", u"", u"", 0x400, code, u"1.5", 1036, true},
    };
    for (const auto& c : cases)
    {
        // The session is empty because Matches needs only the row's own values: upgrade code,
        // version bounds, languages and attributes. The upgrade code is compared with case, so the
        // caller has to pass it in the same spelling.
        CZtDependencyRow row(code, u"", MsiSmartPtr<MsiSession>(), c.min, c.max, c.languages, c.attributes,
                             u"F", nullptr, u"1");
        EXPECT_EQ(row.Matches(c.upgrade, c.version, c.language), c.matches) << c.name;
    }

    VersionRange range;
    // The major version sits in the bits from 48 up, so these bounds are 1.0 and 2.0.
    range.Minimum = 1ULL << 48;
    range.Maximum = 2ULL << 48;
    range.MinimumInclusive = false;
    EXPECT_FALSE(range.Contains(u"1.0"));
    // MaximumInclusive has not been set yet, so this relies on its initial value being true.
    // Clearing it below makes the same version fall outside.
    EXPECT_TRUE(range.Contains(u"2.0"));
    range.MaximumInclusive = false;
    EXPECT_FALSE(range.Contains(u"2.0"));
}

}  // namespace
