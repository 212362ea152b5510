// The state solver over small trees of features made here: user requests, dependencies with
// alternatives and backtracking, the install level and spec-file generation.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "config/ConfigTestSupport.h"
#include "model/CPart.h"
#include "model/FeatureBlocking.h"
#include "model/FeatureSolver.h"
#include "model/FeaturesFixture.h"

// Writes the fields of CFeature directly, so a case can build a feature in any condition without
// reading a package. It stays outside the unnamed namespace because a class of the same name in
// there would be a different type, and access granted to this one would not reach it.
class FeatureTestAccess
{
public:
    // The part is stored as a plain pointer and stays owned by the caller, so it has to outlive
    // the feature.
    static void Set(CFeature& feature, const std::u16string& key, CPart* part, int level)
    {
        feature.m_key = key;
        feature.m_part = part;
        feature.m_level = level;
        feature.m_display = 1;
        // One bit per state: 62 is binary 111110, so states 1 to 5 are allowed. A case takes
        // source away by clearing bit 4, which leaves 46.
        feature.m_validStates = 62;
        feature.m_componentCount = 1;  // one component, which may run from source
    }
    // Clears only the feature's pointer; the CPart itself lives on in SolverTree::parts. A leaf
    // treated this way counts as blocked.
    static void DropPart(CFeature& feature) { feature.m_part = nullptr; }
    static void SetValidStates(CFeature& feature, int states) { feature.m_validStates = states; }
    static void SetAttributes(CFeature& feature, int attributes) { feature.m_attributes = attributes; }
    static void SetRestriction(CFeature& feature, int restriction)
    {
        feature.m_stateRestriction = restriction;
    }
};

namespace
{

using featurestest::TestFeatureHost;

// Features of one tree, each with a part of its own so that none counts as blocked, and a component
// that may be installed locally or run from source.
class SolverTree
{
public:
    // The log goes into the temporary folder, so the folder must exist before the body runs; being
    // the first member guarantees that. LogText later reads the same file.
    SolverTree() : host(configHost), tree(distribution, host)
    {
        configHost.log.Open((folder.Root() + u"setup.log").c_str(), false);
    }

    // A feature without a parent becomes the root if it is the first, otherwise the last top-level
    // sibling, so the order of calls is the order of the top level. A parent must have been added
    // earlier, or at() throws. Keys must be unique within a tree: a repeated key would destroy the
    // earlier feature while it is still linked. The returned reference stays valid because the map
    // holds pointers to the features.
    CFeature& Add(const char16_t* key, const char16_t* parent = nullptr, int level = 1)
    {
        parts.push_back(std::make_unique<CPart>());
        auto feature = std::make_unique<CFeature>(&tree);
        // The fields are filled before the feature is linked, so AddChildSorted and InsertAfter
        // never see a half-made one.
        FeatureTestAccess::Set(*feature, key, parts.back().get(), level);
        // Taken before the move below, which leaves the unique_ptr empty.
        CFeature* raw = feature.get();
        features[key] = std::move(feature);
        if (parent != nullptr)
        {
            features.at(parent)->AddChildSorted(raw);
        }
        else if (root == nullptr)
        {
            root = raw;
        }
        else
        {
            root->GetLastSibling()->InsertAfter(raw);
        }
        return *raw;
    }
    // Uses at(), so a mistyped key throws instead of adding a null feature to the map.
    CFeature& operator[](const char16_t* key) { return *features.at(key); }
    // `feature` needs one of the alternatives, each a single feature.
    void Needs(const char16_t* feature, std::initializer_list<const char16_t*> alternatives,
               int attributes = 0)
    {
        // One call makes one dependency, met by any of its alternatives; further calls for the
        // same feature add dependencies that must hold as well. Needs(X, {A, B}) followed by
        // Needs(X, {C, D}) means (A or B) and (C or D). The alternatives keep the order given,
        // which is the order in which the solver tries them.
        CFeatureSubsetOr dependency;
        for (const char16_t* alternative : alternatives)
        {
            dependency.Add(CFeatureSubsetDependency({{features.at(alternative).get(), 0}}, attributes));
        }
        features.at(feature)->AddDependency(dependency);
    }
    // One digit per feature in the order of the keys: 2 is absent, 3 local, 4 source. For X, A, B,
    // Y the text "3232" says that X and B are local and A and Y absent.
    std::string Actions(std::initializer_list<const char16_t*> keys)
    {
        std::string out;
        for (const char16_t* key : keys)
        {
            out += std::to_string(features.at(key)->GetActionState());
        }
        return out;
    }
    // Closes the log first so that the file is complete when read. Call it after the last step
    // whose lines are wanted.
    std::string LogText()
    {
        configHost.log.Close();
        return LogFileText(folder.Path() / "setup.log");
    }

    // The order of these members matters: each is built from those above it, and destruction runs
    // in reverse. The features therefore go first, while the parts they point to and the tree they
    // were made for still exist.
    DistributionFolder folder;
    ConfigTestHost configHost;
    CDistribution distribution;
    TestFeatureHost host;
    CFeatureTree tree;
    CFeature* root = nullptr;
    std::vector<std::unique_ptr<CPart>> parts;
    std::map<std::u16string, std::unique_ptr<CFeature>> features;
};

// Two dependencies with two alternatives each give four combinations. From {1, 0} the first
// position wraps to 0 and carries into the second, giving {0, 1}; from {1, 1} both wrap and the
// call returns false.
TEST(SolverAlternatives, AdvanceLikeAnOdometerFirstPositionFastest)
{
    SolverTree t;
    for (const char16_t* key : {u"X", u"A", u"B", u"C", u"D"})
    {
        t.Add(key);
    }
    t.Needs(u"X", {u"A", u"B"});
    t.Needs(u"X", {u"C", u"D"});
    FeatureSolverEntry entry;
    entry.feature = &t[u"X"];
    entry.ResetAlternatives();
    // The starting positions are recorded before the loop, since NextAlternative moves on before
    // the body sees anything.
    std::vector<std::vector<size_t>> seen{entry.alternatives};
    while (entry.NextAlternative())
    {
        seen.push_back(entry.alternatives);
    }
    EXPECT_EQ(seen, (std::vector<std::vector<size_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    // After the false the positions are back at the start, so the entry can be run through again
    // when another entry of its level advances.
    EXPECT_EQ(entry.alternatives, (std::vector<size_t>{0, 0}));
}

TEST(SolverRequests, EdgeCases)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and reach their features
        // through t alone.
        void (*run)(SolverTree& t);
    };
    const Case cases[] = {
        {"a child's local request makes its absent parent local at priority 4",
         [](SolverTree& t)
         {
             t.Add(u"P");
             t.Add(u"Q", u"P");
             t.Add(u"R");
             t.Needs(u"Q", {u"R"});
             EXPECT_EQ(t[u"Q"].RequestState(3, false, nullptr, nullptr), 3);
             EXPECT_EQ(t.Actions({u"P", u"Q", u"R"}), "333");
             // The user asked for Q alone, yet P now carries local as its own last user request,
             // as if it had been asked for directly.
             EXPECT_EQ(t[u"P"].GetLastUserRequest(), 3);
             // Removing the parent takes the child and what was pulled in only for it.
             EXPECT_EQ(t[u"P"].RequestState(2, false, nullptr, nullptr), 2);
             EXPECT_EQ(t.Actions({u"P", u"Q", u"R"}), "222");
             EXPECT_EQ(t[u"R"].GetLastUserRequest(), 2);
         }},
        {"following a parent that does not follow its own gives local by default",
         [](SolverTree& t)
         {
             t.Add(u"P");
             CFeature& child = t.Add(u"C", u"P");
             FeatureTestAccess::SetAttributes(child, 2);
             // P asks for source but lacks attribute 2, so C does not take that over and ends at
             // local.
             t[u"P"].SetRequestState(4, 4, false);
             EXPECT_EQ(child.GetStateForChoice(CFeature::kDefault), 3);
         }},
        {"following parents follows the topmost of those that follow their own",
         [](SolverTree& t)
         {
             // Two chains of three that follow their parents: the top asks source, or the middle.
             for (const char16_t* chain : {u"1", u"2"})
             {
                 const std::u16string top = u"G" + std::u16string(chain), middle = u"P" + top;
                 // The top carries attribute 2 although it has no parent. Without it the topmost
                 // follower would be the middle feature, and the expected states would swap.
                 FeatureTestAccess::SetAttributes(t.Add(top.c_str()), 2);
                 FeatureTestAccess::SetAttributes(t.Add(middle.c_str(), top.c_str()), 2);
                 FeatureTestAccess::SetAttributes(t.Add((u"C" + middle).c_str(), middle.c_str()), 2);
             }
             // In both chains the middle asks for the opposite of the top, so a result taken from
             // the nearest parent would fail. The first chain also rules out a mere fallback to
             // local, since it expects 4.
             t[u"G1"].SetRequestState(4, 4, false);
             t[u"PG1"].SetRequestState(3, 4, false);
             t[u"G2"].SetRequestState(3, 4, false);
             t[u"PG2"].SetRequestState(4, 4, false);
             EXPECT_EQ(t[u"CPG1"].GetStateForChoice(CFeature::kDefault), 4);
             EXPECT_EQ(t[u"CPG2"].GetStateForChoice(CFeature::kDefault), 3);
         }},
        {"favouring source or choosing it gives source where the components can run from there",
         [](SolverTree& t)
         {
             CFeature& favoured = t.Add(u"F");
             CFeature& plain = t.Add(u"N");
             FeatureTestAccess::SetAttributes(favoured, 1);
             EXPECT_EQ(favoured.GetStateForChoice(CFeature::kDefault), 4);
             // An explicit choice of local wins over the attribute that favours source.
             EXPECT_EQ(favoured.GetStateForChoice(3), 3);
             EXPECT_EQ(plain.GetStateForChoice(CFeature::kDefault), 3);
             EXPECT_EQ(plain.GetStateForChoice(4), 4);
             // With bit 4 cleared, neither the attribute nor the explicit choice can give source,
             // and both fall back to local.
             FeatureTestAccess::SetValidStates(favoured, 62 & ~(1 << 4));
             FeatureTestAccess::SetValidStates(plain, 62 & ~(1 << 4));
             EXPECT_EQ(favoured.GetStateForChoice(CFeature::kDefault), 3);
             EXPECT_EQ(plain.GetStateForChoice(4), 3);
         }},
        {"Level 0 answers absent for every choice unless restricted to local",
         [](SolverTree& t)
         {
             CFeature& off = t.Add(u"Off", nullptr, 0);
             for (int choice : {1, 3, 4, 5})
             {
                 EXPECT_EQ(off.GetStateForChoice(choice), 2) << choice;
             }
             // The restriction to local outweighs Level 0, so the same feature now answers 3.
             FeatureTestAccess::SetRestriction(off, 3);
             EXPECT_EQ(off.GetStateForChoice(3), 3);
         }},
        {"the second alternative is installed when the first cannot be",
         [](SolverTree& t)
         {
             t.Add(u"X");
             t.Add(u"A");
             t.Add(u"B");
             t.Add(u"Y", nullptr, 0);
             t.Needs(u"X", {u"A", u"B"});
             // Y has Level 0 and cannot be installed, so A fails through it. The solver then moves
             // X from position 0 to position 1, and A must be absent again afterwards.
             t.Needs(u"A", {u"Y"});
             EXPECT_EQ(t[u"X"].RequestState(3, false, nullptr, nullptr), 3);
             EXPECT_EQ(t.Actions({u"X", u"A", u"B", u"Y"}), "3232");
         }},
        {"abandoned combinations give their requests back: (A,C), (B,C), (A,D) fail, (B,D) holds",
         [](SolverTree& t)
         {
             for (const char16_t* key : {u"X", u"A", u"B", u"C", u"D"})
             {
                 t.Add(key);
             }
             t.Add(u"Y", nullptr, 0);
             t.Add(u"Z", nullptr, 0);
             // X's positions run {0, 0}, {1, 0}, {0, 1}, {1, 1}. A fails through Y and C through
             // Z, so only the last combination, B with D, holds. A and C were both asked for on
             // the way and must end at 2.
             t.Needs(u"X", {u"A", u"B"});
             t.Needs(u"X", {u"C", u"D"});
             t.Needs(u"A", {u"Y"});
             t.Needs(u"C", {u"Z"});
             EXPECT_EQ(t[u"X"].RequestState(3, false, nullptr, nullptr), 3);
             EXPECT_EQ(t.Actions({u"X", u"A", u"B", u"C", u"D", u"Y", u"Z"}), "3232322");
         }},
        {"an unsatisfiable request changes no action state",
         [](SolverTree& t)
         {
             t.Add(u"X");
             t.Add(u"A");
             t.Add(u"Y", nullptr, 0);
             t.Needs(u"X", {u"A"});
             t.Needs(u"A", {u"Y"});
             // The return value is the state reached, not the one asked for: 2 shows that the
             // request for 3 failed.
             EXPECT_EQ(t[u"X"].RequestState(3, false, nullptr, nullptr), 2);
             EXPECT_EQ(t.Actions({u"X", u"A", u"Y"}), "222");
             EXPECT_FALSE(t[u"X"].IsChanged());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so keys can be reused and no request carries over.
        SolverTree t;
        c.run(t);
    }
}

TEST(SolverInstallLevel, LevelZeroDisablesItsDependentsWithTheirLogLines)
{
    SolverTree t;
    t.Add(u"Base", nullptr, 0);
    t.Add(u"User");
    t.Add(u"Further");
    t.Add(u"Optional");
    t.Needs(u"User", {u"Base"});
    t.Needs(u"Further", {u"User"});
    // Attribute 8 exempts this dependency: Optional keeps its level and goes local although Base
    // is off. User loses its level through Base, and Further in turn through User.
    t.Needs(u"Optional", {u"Base"}, 8);
    // Called on the first top-level feature, yet it reaches the siblings too.
    t.root->ApplyInstallLevel(3);
    EXPECT_EQ(t[u"User"].GetLevel(), 0);
    EXPECT_EQ(t[u"Further"].GetLevel(), 0);
    EXPECT_EQ(t[u"Optional"].GetLevel(), 1);
    EXPECT_EQ(t.Actions({u"Base", u"User", u"Further", u"Optional"}), "2223");
    EXPECT_EQ(t[u"Optional"].GetLastUserRequest(), 5);
    const std::string log = t.LogText();
    EXPECT_NE(log.find("Feature Base has install level 0, hence disabling all following dependents:"),
              std::string::npos);
    EXPECT_NE(log.find("\t\tUser"), std::string::npos);
    EXPECT_NE(log.find("\t\tFurther"), std::string::npos);
    EXPECT_EQ(log.find("\t\tOptional"), std::string::npos);
}

// The limit is inclusive: with install level 3, Inside at 3 goes local and Above at 4 stays
// absent.
TEST(SolverInstallLevel, FeaturesWithinTheLevelGoLocal)
{
    SolverTree t;
    t.Add(u"Top");
    t.Add(u"Inside", u"Top", 3);
    t.Add(u"Above", u"Top", 4);
    t.root->ApplyInstallLevel(3);
    EXPECT_EQ(t.Actions({u"Top", u"Inside", u"Above"}), "332");
    EXPECT_TRUE(t[u"Inside"].IsChanged());
}

TEST(SolverSpecFile, GenerationCommitsUnchangedFeaturesThroughTheCallback)
{
    SolverTree t;
    t.Add(u"One");
    t.Add(u"Two");
    t.distribution.SetSpecFileGenerationMode(true);
    t.root->PrepareForSpecFileGeneration();
    int calls = 0;
    // The counter travels through the untyped data pointer, because a lambda with a capture would
    // not convert to a function pointer.
    auto count = [](CFeature*, void* data) { ++*static_cast<int*>(data); };
    EXPECT_EQ(t[u"One"].RequestState(3, false, count, &calls), 3);
    // Two calls follow from the single request on One, so the callback is not limited to the
    // feature asked for.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t[u"One"].GetSpecFileState(), 3);
    EXPECT_EQ(t[u"Two"].GetSpecFileState(), 5);
    // Other states are only recorded.
    EXPECT_EQ(t[u"Two"].RequestState(-7, false, count, &calls), -7);
    EXPECT_EQ(t[u"Two"].GetSpecFileState(), -7);
}

}  // namespace

// A feature without a part and without descendants counts as blocked by its part: the cases build
// on such leaves (L). Each blocked feature as key:reason (1 part, 2 dependency).
TEST(SolverBlocking, BlockingFollowsDependenciesParentsAndMembers)
{
    struct Case
    {
        const char* name;
        void (*build)(SolverTree& t);
        std::string blocked;  // keys in tree order
    };
    const Case cases[] = {
        {"a dependency on a blocked feature blocks the dependent, its children and who needs it",
         [](SolverTree& t)
         {
             t.Add(u"L");
             t.Add(u"X");
             t.Add(u"C", u"X");
             t.Add(u"Y");
             t.Add(u"Z");
             // X is blocked through L, C through its parent X, and Y through X in turn. Z needs
             // nothing and must stay free.
             t.Needs(u"X", {u"L"});
             t.Needs(u"Y", {u"X"});
         },
         "L:1 X:2 C:2 Y:2"},
        // Q: its members' checks once shared one walk, so E never saw L again and Q stayed free.
        {"a feature without a part is blocked only once every member below it is",
         [](SolverTree& t)
         {
             t.Add(u"L");
             t.Add(u"P");
             t.Add(u"A", u"P");
             t.Add(u"B", u"P");
             t.Add(u"Q");
             t.Add(u"D", u"Q");
             t.Add(u"E", u"Q");
             for (const char16_t* key : {u"P", u"Q"})
             {
                 // P and Q both lose their part, but P stays free because its member B is free.
                 // Both members of Q are blocked, so Q is too, with reason 1 for its own part
                 // rather than 2.
                 FeatureTestAccess::DropPart(t[key]);
             }
             t.Needs(u"A", {u"L"});
             t.Needs(u"D", {u"L"});
             t.Needs(u"E", {u"L"});
         },
         "L:1 A:2 Q:1 D:2 E:2"},
        {"a cycle blocks nothing; a dependency of attribute 4 is not followed",
         [](SolverTree& t)
         {
             t.Add(u"L");
             t.Add(u"A");
             t.Add(u"B");
             t.Add(u"N");
             // A and B need each other and neither leads to L, so the walk has to end without
             // finding a block.
             t.Needs(u"A", {u"B"});
             t.Needs(u"B", {u"A"});
             t.Needs(u"N", {u"L"}, 4);
         },
         "L:1"},
        {"a long chain of dependencies ends at the blocked leaf",
         [](SolverTree& t)
         {
             t.Add(u"L");
             const char16_t* chain[] = {u"F1", u"F2", u"F3", u"F4", u"F5"};
             for (const char16_t* key : chain)
             {
                 t.Add(key);
             }
             t.Needs(u"F5", {u"L"});
             // Links F1 to F2 up to F4 to F5; four links join the five features, and F5 already
             // needs L. The block must travel through all of them back to F1.
             for (int i = 0; i < 4; ++i)
             {
                 t.Needs(chain[i], {chain[i + 1]});
             }
         },
         "L:1 F1:2 F2:2 F3:2 F4:2 F5:2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SolverTree t;
        c.build(t);
        // Done after the build, so each case has to add a feature L and leave it without children.
        FeatureTestAccess::DropPart(t[u"L"]);
        // Works out the blocking for the whole tree at once; the loop checks it against what each
        // feature finds for itself through IsBlocked.
        const BlockedFeatures whole(*t.root);
        std::string own;
        for (CFeature* f = t.root->GetFirstInTree(); f != nullptr; f = f->GetNextInTree())
        {
            // Starts at 0 for each feature, so a reason found for an earlier one cannot slip into
            // the comparison below.
            int reason = 0;
            if (f->IsBlocked(&reason))
            {
                // The key is narrowed character by character, which is enough for the plain ASCII
                // keys used here.
                own += (own.empty() ? "" : " ") + std::string(f->GetKey().begin(), f->GetKey().end()) + ":" +
                       std::to_string(reason);
            }
            EXPECT_EQ(whole.Reason(f), reason);
        }
        EXPECT_EQ(own, c.blocked);
    }
}

TEST(SolverBlocking, ABlockedFeatureIsCommittedAbsentWhateverItsRequest)
{
    SolverTree t;
    t.Add(u"L");
    t.Add(u"X");
    t.Add(u"Free");
    FeatureTestAccess::DropPart(t[u"L"]);
    t.Needs(u"X", {u"L"});
    // All three features have level 1 and so lie within the install level, but L is blocked by its
    // part and X by its dependency. Free shows that the request itself took effect.
    t.root->ApplyInstallLevel(3);
    EXPECT_EQ(t.Actions({u"L", u"X", u"Free"}), "223");
}
