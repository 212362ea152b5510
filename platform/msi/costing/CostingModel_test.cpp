/*
 * Runs the costing model on small package databases built from table files and checks the paths,
 * states and costs it reports. The package is built once for the suite, while each test gets its
 * own host and model; most set properties first, then run the three costing actions and compare
 * the answers with values worked out from the tables. The host keeps properties in a map and
 * evaluates conditions by asking the model back for its states. Broken variants of the package
 * cover cycles and overlong paths, and the last test places the product on the machine beforehand
 * to check installed states and removal.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "msi/Condition.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiHandles.h"
#include "msi/MsiTestSupport.h"
#include "msi/ProductStore.h"
#include "msi/costing/CostingModel.h"
#include "testsupport/packages/PackageBuilder.h"

using msitest::Handle;
using testsupport::Package;
using testsupport::PackageBuilder;
using winplatform::msi::CostingHost;
using winplatform::msi::CostingModel;
using winplatform::msi::DriveCost;

namespace
{

// The macro has to come from the build. Below this folder lie the table files of the normal
// package and, under cycle, the ones that replace a table to break it.
const std::filesystem::path kTestData = ZT_COSTING_TESTDATA;

// A session stand-in: a property map, conditions over it and the model's states, a log.
class TestHost : public CostingHost, public winplatform::msi::ConditionContext
{
public:
    std::u16string GetProperty(std::u16string_view name) const override
    {
        const auto found = properties.find(std::u16string(name));
        // An unset property reads as an empty string, as the model expects of its host.
        return found == properties.end() ? std::u16string() : found->second;
    }
    void SetProperty(std::u16string_view name, std::u16string_view value) override
    {
        // An empty value erases the entry, so setting a property to nothing and never setting it
        // look the same to the model.
        if (value.empty())
        {
            properties.erase(std::u16string(name));
        }
        else
        {
            properties[std::u16string(name)] = value;
        }
    }
    MSICONDITION EvaluateCondition(std::u16string_view condition) override
    {
        // The host passes itself as the context, so a condition sees both the property map and,
        // through the two overrides below, the model's current actions.
        return winplatform::msi::EvaluateCondition(condition, *this);
    }
    void Log(std::u16string_view line) override { log.emplace_back(line); }

    std::u16string Property(std::u16string_view name) const override { return GetProperty(name); }
    std::optional<int> FeatureAction(std::u16string_view name) const override
    {
        // Can be reached while CostFinalize is still running, since conditions are evaluated
        // there; model must therefore point to the live model before costing starts.
        return model->FeatureAction(name);
    }
    std::optional<int> ComponentAction(std::u16string_view name) const override
    {
        return model->ComponentAction(name);
    }

    // The defaults a session would supply. SourceDir has no trailing backslash on purpose of no
    // test in particular, yet resolved source paths must still end with one.
    std::map<std::u16string, std::u16string> properties{{u"ROOTDRIVE", u"C:\\"},
                                                        {u"ProgramFilesFolder", u"C:\\Program Files (x86)\\"},
                                                        {u"SourceDir", u"Z:\\pkg"}};
    std::vector<std::u16string> log;
    // Not owned. Open sets it again each time it replaces the model, or it would point to a
    // destroyed one.
    CostingModel* model = nullptr;
};

class MsiCostingModel : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Shared by all tests because they only read the package. The builder is kept as well,
        // since some tests derive changed packages from it.
        s_builder = new PackageBuilder;
        s_package = new Package(s_builder->FromIdt(kTestData / "package"));
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation, the package before the builder that made it.
        delete s_package;
        delete s_builder;
    }

    void SetUp() override { Open(*s_package); }

    // Also called in the middle of a test to switch to another package. That gives a fresh model,
    // but properties and log lines already in m_host stay. The ASSERT macros leave only this
    // helper, not the test that called it.
    void Open(const Package& package)
    {
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, m_handle.out()));
        auto database = winplatform::msi::LookupMsiHandleAs<winplatform::msi::Database>(m_handle);
        ASSERT_TRUE(database);
        m_model = std::make_unique<CostingModel>(database, m_host);
        m_host.model = m_model.get();
    }

    // Runs the steps in the order a session does. Properties meant to affect paths, conditions or
    // feature lists must be set before this call.
    void Cost()
    {
        ASSERT_EQ(ERROR_SUCCESS, m_model->CostInitialize());
        ASSERT_EQ(ERROR_SUCCESS, m_model->FileCost());
        ASSERT_EQ(ERROR_SUCCESS, m_model->CostFinalize());
    }

    std::pair<int, int> Feature(std::u16string_view name) const
    {
        // Both start at a value the tests never expect, so an output the model failed to write
        // cannot pass for a real state.
        INSTALLSTATE installed = INSTALLSTATE_NOTUSED, action = INSTALLSTATE_NOTUSED;
        EXPECT_EQ(ERROR_SUCCESS, m_model->GetFeatureState(name, installed, action))
            << std::string(name.begin(), name.end());
        return {installed, action};
    }
    int FeatureAction(std::u16string_view name) const { return Feature(name).second; }
    int ComponentAction(std::u16string_view name) const
    {
        INSTALLSTATE installed = INSTALLSTATE_NOTUSED, action = INSTALLSTATE_NOTUSED;
        EXPECT_EQ(ERROR_SUCCESS, m_model->GetComponentState(name, installed, action));
        return action;
    }
    std::u16string Target(std::u16string_view directory) const
    {
        std::u16string path;
        EXPECT_EQ(ERROR_SUCCESS, m_model->GetTargetPath(directory, path));
        return path;
    }

    static PackageBuilder* s_builder;
    static Package* s_package;
    Handle m_handle;
    TestHost m_host;
    // Declared after m_host and so destroyed before it, which the model needs because it refers to
    // the host.
    std::unique_ptr<CostingModel> m_model;
};

PackageBuilder* MsiCostingModel::s_builder = nullptr;
Package* MsiCostingModel::s_package = nullptr;

TEST_F(MsiCostingModel, BeforeCostingNothingIsKnown)
{
    std::u16string path;
    EXPECT_EQ(ERROR_DIRECTORY, m_model->GetTargetPath(u"INSTALLDIR", path));
    INSTALLSTATE installed, action;
    EXPECT_EQ(ERROR_UNKNOWN_FEATURE, m_model->GetFeatureState(u"Main", installed, action));
    // No features are loaded yet, so the name is unknown and the answer is nullopt rather than an
    // unknown state.
    EXPECT_FALSE(m_model->FeatureAction(u"Main"));

    ASSERT_EQ(ERROR_SUCCESS, m_model->CostInitialize());
    DWORD mask = 0;
    EXPECT_EQ(ERROR_INVALID_HANDLE_STATE, m_model->GetFeatureValidStates(u"Main", mask));
    // The handle takes over the record and closes it; field 1 holds the error number.
    Handle record(MsiGetLastErrorRecord());
    ASSERT_TRUE(record);
    EXPECT_EQ(2731, MsiRecordGetInteger(record, 1));
    // CostInitialize has read the directories, but their paths exist only after CostFinalize.
    EXPECT_EQ(ERROR_DIRECTORY, m_model->GetTargetPath(u"INSTALLDIR", path));
    std::vector<DriveCost> costs;
    EXPECT_EQ(ERROR_FUNCTION_NOT_CALLED, m_model->ComponentCosts(u"CoreComp", INSTALLSTATE_LOCAL, costs));
    // Before CostFinalize the features are there, with no action and no installed state yet.
    EXPECT_EQ(std::make_pair(int(INSTALLSTATE_UNKNOWN), int(INSTALLSTATE_UNKNOWN)), Feature(u"Main"));
}

TEST_F(MsiCostingModel, DirectoriesResolveIntoTargetAndSource)
{
    m_host.properties[u"DATADIR"] = u"D:\\Data";  // as from the command line
    Cost();
    // TARGETDIR comes from ROOTDRIVE, and ProgramFilesFolder and DATADIR from their own
    // properties; the others are built from their parent. SAMEDIR adds no folder of its own and so
    // shares its parent's path.
    const std::pair<const char16_t*, const char16_t*> targets[] = {
        {u"TARGETDIR", u"C:\\"},
        {u"ProgramFilesFolder", u"C:\\Program Files (x86)\\"},
        {u"INSTALLDIR", u"C:\\Program Files (x86)\\My App\\"},
        {u"BINDIR", u"C:\\Program Files (x86)\\My App\\bin\\"},
        {u"DOCDIR", u"C:\\Program Files (x86)\\My App\\docs\\"},
        {u"SAMEDIR", u"C:\\Program Files (x86)\\My App\\"},
        {u"DATADIR", u"D:\\Data\\"},
    };
    for (const auto& [directory, path] : targets)
    {
        EXPECT_EQ(path, Target(directory));
        EXPECT_EQ(path, m_host.GetProperty(directory));  // each directory is a property too
    }
    // Source paths grow from SourceDir and follow the table, not the target: INSTALLDIR lies
    // directly below the package folder with no Program Files part, and DOCDIR uses a different
    // folder name on the source than on the target.
    const std::pair<const char16_t*, const char16_t*> sources[] = {
        {u"TARGETDIR", u"Z:\\pkg\\"},
        {u"INSTALLDIR", u"Z:\\pkg\\My App\\"},
        {u"DOCDIR", u"Z:\\pkg\\My App\\srcdocs\\"},
    };
    for (const auto& [directory, path] : sources)
    {
        std::u16string source;
        EXPECT_EQ(ERROR_SUCCESS, m_model->GetSourcePath(directory, source));
        EXPECT_EQ(path, source);
    }
    std::u16string path;
    EXPECT_EQ(ERROR_DIRECTORY, m_model->GetTargetPath(u"NOSUCHDIR", path));
    EXPECT_EQ(ERROR_DIRECTORY, m_model->GetSourcePath(u"NOSUCHDIR", path));
}

TEST_F(MsiCostingModel, ShortNamesWhenAsked)
{
    m_host.properties[u"SHORTFILENAMES"] = u"1";
    Cost();
    // Only names from the Directory table have a short form, so My App becomes app while the path
    // taken from the ProgramFilesFolder property stays long.
    EXPECT_EQ(u"C:\\Program Files (x86)\\app\\bin\\", Target(u"BINDIR"));
}

TEST_F(MsiCostingModel, SetTargetPathMovesTheDirectoriesThatFollow)
{
    m_host.properties[u"DATADIR"] = u"D:\\Data";
    Cost();
    // Given without a trailing backslash; the model adds it, and the directories below are built
    // on the completed path.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetTargetPath(u"INSTALLDIR", u"E:\\Apps"));
    EXPECT_EQ(u"E:\\Apps\\", Target(u"INSTALLDIR"));
    EXPECT_EQ(u"E:\\Apps\\bin\\", Target(u"BINDIR"));
    EXPECT_EQ(u"E:\\Apps\\bin\\", m_host.GetProperty(u"BINDIR"));
    // DATADIR got its path from a property and does not follow INSTALLDIR.
    EXPECT_EQ(u"D:\\Data\\", Target(u"DATADIR"));
    // After costing, a directory's property is only a property.
    m_host.SetProperty(u"DOCDIR", u"G:\\Elsewhere\\");
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetTargetPath(u"INSTALLDIR", u"E:\\Apps"));
    EXPECT_EQ(u"E:\\Apps\\docs\\", Target(u"DOCDIR"));
    // A directory set on its own keeps its path when its parent moves.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetTargetPath(u"BINDIR", u"F:\\Tools\\"));
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetTargetPath(u"INSTALLDIR", u"E:\\Other"));
    EXPECT_EQ(u"F:\\Tools\\", Target(u"BINDIR"));
    EXPECT_EQ(u"E:\\Other\\docs\\", Target(u"DOCDIR"));
    // Costing again keeps the redirections and lets the rest follow.
    Cost();
    EXPECT_EQ(u"F:\\Tools\\", Target(u"BINDIR"));
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetTargetPath(u"INSTALLDIR", u"E:\\Third"));
    EXPECT_EQ(u"E:\\Third\\docs\\", Target(u"DOCDIR"));

    EXPECT_EQ(ERROR_DIRECTORY, m_model->SetTargetPath(u"NOSUCHDIR", u"E:\\x"));
    // In turn a relative path, an empty one, a drive without a root, a character Windows forbids
    // in names, and a server without a share.
    for (const char16_t* bad : {u"relative\\path", u"", u"E:", u"E:\\a|b", u"\\\\server"})
    {
        EXPECT_EQ(ERROR_FUNCTION_FAILED, m_model->SetTargetPath(u"INSTALLDIR", bad));
    }
    // The five refusals left the last accepted path in place.
    EXPECT_EQ(u"E:\\Third\\", Target(u"INSTALLDIR"));
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetTargetPath(u"INSTALLDIR", u"\\\\server\\share\\app"));
    EXPECT_EQ(u"\\\\server\\share\\app\\docs\\", Target(u"DOCDIR"));
}

TEST_F(MsiCostingModel, StatesFollowLevelsAttributesAndConditions)
{
    Cost();
    // Feature, action, valid states.
    const std::tuple<const char16_t*, int, DWORD> features[] = {
        {u"Main", INSTALLSTATE_LOCAL, 2 | 4 | 8 | 32},
        {u"Docs", INSTALLSTATE_SOURCE, 2 | 4 | 8 | 16 | 32},  // favours source; an optional component
        {u"Extras", INSTALLSTATE_UNKNOWN, 2 | 4 | 8 | 32},    // level 3 above INSTALLLEVEL 1
        {u"Tools", INSTALLSTATE_LOCAL, 2 | 4 | 8 | 32},       // follows its parent
        {u"Adv", INSTALLSTATE_ADVERTISED, 2 | 4 | 8 | 32},    // favours advertising
        {u"NoAdv", INSTALLSTATE_LOCAL, 4 | 8 | 32},           // favours advertising, which it disallows
        {u"Locked", INSTALLSTATE_LOCAL, 2 | 8 | 32},          // no absent in the UI
        {u"SrcOnly", INSTALLSTATE_SOURCE, 2 | 4 | 16 | 32},   // its one component runs from the source
        {u"Off", INSTALLSTATE_UNKNOWN, 2 | 4 | 8 | 32},       // level 0
    };
    for (const auto& [feature, action, valid] : features)
    {
        SCOPED_TRACE(std::string(feature, feature + std::char_traits<char16_t>::length(feature)));
        // No ProductCode is set, so the model takes the product as not installed and reports every
        // feature as absent once costing is final.
        EXPECT_EQ(std::make_pair(int(INSTALLSTATE_ABSENT), action), Feature(feature));
        DWORD mask = 0;
        EXPECT_EQ(ERROR_SUCCESS, m_model->GetFeatureValidStates(feature, mask));
        EXPECT_EQ(valid, mask);
    }
    // Components follow the features that hold them. AdvComp stays unknown because its feature is
    // only advertised, which installs no files.
    const std::pair<const char16_t*, int> components[] = {
        {u"CoreComp", INSTALLSTATE_LOCAL}, {u"SharedComp", INSTALLSTATE_LOCAL},
        {u"DocComp", INSTALLSTATE_SOURCE}, {u"ExtraComp", INSTALLSTATE_UNKNOWN},
        {u"ToolComp", INSTALLSTATE_LOCAL}, {u"AdvComp", INSTALLSTATE_UNKNOWN},
        {u"SrcComp", INSTALLSTATE_SOURCE}, {u"OffComp", INSTALLSTATE_UNKNOWN},
    };
    for (const auto& [component, action] : components)
    {
        // Eight units cover the shortest names, which have seven letters and a terminator, without
        // reading past the literal; longer names are cut in the message.
        EXPECT_EQ(action, ComponentAction(component)) << std::string(component, component + 8);
    }
    EXPECT_EQ(INSTALLSTATE_LOCAL, m_model->FeatureAction(u"Main"));
    EXPECT_EQ(INSTALLSTATE_ABSENT, m_model->ComponentInstalled(u"CoreComp"));
    EXPECT_FALSE(m_model->ComponentAction(u"NoSuch"));

    INSTALLSTATE installed, action;
    EXPECT_EQ(ERROR_UNKNOWN_FEATURE, m_model->GetFeatureState(u"NoSuch", installed, action));
    EXPECT_EQ(ERROR_UNKNOWN_COMPONENT, m_model->GetComponentState(u"NoSuch", installed, action));
    DWORD mask = 0;
    EXPECT_EQ(ERROR_UNKNOWN_FEATURE, m_model->GetFeatureValidStates(u"NoSuch", mask));
}

TEST_F(MsiCostingModel, FalseComponentConditionKeepsTheComponentOut)
{
    m_host.properties[u"NOTOOLS"] = u"1";
    Cost();
    // The component's condition takes out only the component. Its feature is still chosen, so the
    // two actions differ.
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Tools"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, ComponentAction(u"ToolComp"));
}

TEST_F(MsiCostingModel, InstallLevelAppliesConditionRowsAgain)
{
    Cost();
    // Extras has level 3 and is chosen as soon as the install level reaches it. Off has level 0,
    // which no install level selects.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetInstallLevel(3));
    EXPECT_EQ(u"3", m_host.GetProperty(u"INSTALLLEVEL"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Extras"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, ComponentAction(u"ExtraComp"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Off"));

    EXPECT_EQ(ERROR_SUCCESS, m_model->SetInstallLevel(1));
    // Going back to 1 must drop Extras again, which shows that the choice made at level 3 is not
    // remembered.
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Extras"));
    // The Condition row lowers Extras to level 1 once its condition holds.
    m_host.properties[u"WANT_EXTRAS"] = u"1";
    // The same level is set twice on purpose: only the property has changed, so the new result can
    // come only from evaluating the Condition rows again.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetInstallLevel(1));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Extras"));
    // A level of 0 chooses nothing.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetInstallLevel(0));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Main"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, ComponentAction(u"CoreComp"));
}

TEST_F(MsiCostingModel, SetFeatureStateReachesChildrenParentsAndComponents)
{
    Cost();
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetFeatureState(u"Main", INSTALLSTATE_ABSENT));
    // Main was asked to be absent and says so, while Tools and the components turn unknown:
    // nothing is installed, so there is nothing to remove from them.
    EXPECT_EQ(INSTALLSTATE_ABSENT, FeatureAction(u"Main"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Tools"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, ComponentAction(u"CoreComp"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, ComponentAction(u"ToolComp"));

    // A child that comes brings its parent.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetFeatureState(u"Extras", INSTALLSTATE_SOURCE));
    EXPECT_EQ(INSTALLSTATE_SOURCE, FeatureAction(u"Extras"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Main"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, ComponentAction(u"ExtraComp"));   // a local-only component
    EXPECT_EQ(INSTALLSTATE_LOCAL, ComponentAction(u"SharedComp"));  // Main wants it local

    EXPECT_EQ(ERROR_SUCCESS, m_model->SetFeatureState(u"Adv", INSTALLSTATE_LOCAL));
    EXPECT_EQ(INSTALLSTATE_LOCAL, ComponentAction(u"AdvComp"));
    // A refused request must leave the earlier action untouched, which the next line checks.
    EXPECT_EQ(ERROR_FUNCTION_FAILED, m_model->SetFeatureState(u"NoAdv", INSTALLSTATE_ADVERTISED));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"NoAdv"));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, m_model->SetFeatureState(u"Main", static_cast<INSTALLSTATE>(9)));
    EXPECT_EQ(ERROR_UNKNOWN_FEATURE, m_model->SetFeatureState(u"NoSuch", INSTALLSTATE_LOCAL));

    EXPECT_EQ(ERROR_SUCCESS, m_model->SetComponentState(u"DocComp", INSTALLSTATE_LOCAL));
    EXPECT_EQ(INSTALLSTATE_LOCAL, ComponentAction(u"DocComp"));
    // Advertising applies to features; a component accepts only absent, local or source.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, m_model->SetComponentState(u"DocComp", INSTALLSTATE_ADVERTISED));
    EXPECT_EQ(ERROR_UNKNOWN_COMPONENT, m_model->SetComponentState(u"NoSuch", INSTALLSTATE_LOCAL));

    // The level's choice replaces the requests.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetInstallLevel(1));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Tools"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Extras"));
}

TEST_F(MsiCostingModel, FeatureListsFromTheCommandLine)
{
    // With a list given, levels stop selecting. Tools and NoAdv would come in at level 1 but are
    // not named, so they stay out.
    m_host.properties[u"ADDLOCAL"] = u"Extras,Docs";
    m_host.properties[u"ADDSOURCE"] = u"Docs";  // ADDLOCAL came first
    Cost();
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Extras"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Docs"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Main"));  // brought by its children
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Tools"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"NoAdv"));
    // An install level chosen afterwards decides again; the properties stay as they were.
    EXPECT_EQ(ERROR_SUCCESS, m_model->SetInstallLevel(1));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Tools"));
    // With its request gone Docs falls back to its own attributes, which favour the source.
    EXPECT_EQ(INSTALLSTATE_SOURCE, FeatureAction(u"Docs"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Extras"));
    EXPECT_EQ(u"Extras,Docs", m_host.GetProperty(u"ADDLOCAL"));
}

TEST_F(MsiCostingModel, RemoveAllAndUnknownNames)
{
    m_host.properties[u"REMOVE"] = u"ALL";
    // One unknown name, one real name and an empty entry after the last comma. Only the real one
    // may have an effect, and the list must not fail the install.
    m_host.properties[u"ADDLOCAL"] = u"Nothing,Docs,";
    Cost();
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Docs"));  // ADDLOCAL is read first
    // Absent rather than unknown, because REMOVE asked for it explicitly even though nothing is
    // installed.
    EXPECT_EQ(INSTALLSTATE_ABSENT, FeatureAction(u"Tools"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, FeatureAction(u"Main"));  // Docs brings it
    EXPECT_FALSE(m_host.log.empty());                       // "Nothing" is no feature
}

TEST_F(MsiCostingModel, ComponentCostsPerDriveIn512ByteUnits)
{
    m_host.properties[u"DATADIR"] = u"D:\\Data";
    Cost();
    // Flattens each result into pairs, since DriveCost has no comparison of its own, and checks
    // along the way that no temporary cost is reported.
    auto costs = [&](std::u16string_view component, INSTALLSTATE state)
    {
        std::vector<DriveCost> result;
        EXPECT_EQ(ERROR_SUCCESS, m_model->ComponentCosts(component, state, result));
        std::vector<std::pair<std::u16string, int>> flat;
        for (const DriveCost& cost : result)
        {
            flat.emplace_back(cost.drive, cost.cost);
            EXPECT_EQ(0, cost.temporaryCost);
        }
        return flat;
    };
    using Costs = std::vector<std::pair<std::u16string, int>>;
    // 1000 and 5000 bytes in 4096-byte clusters, and the reserve of 10240 bytes on D:.
    EXPECT_EQ((Costs{{u"C:", 24}, {u"D:", 20}}), costs(u"CoreComp", INSTALLSTATE_LOCAL));
    // Run from the source the files take no space, but the row's separate reserve for that state
    // still counts: 4 units, or 2048 bytes.
    EXPECT_EQ((Costs{{u"C:", 0}, {u"D:", 4}}), costs(u"CoreComp", INSTALLSTATE_SOURCE));
    EXPECT_EQ((Costs{{u"C:", 0}}), costs(u"CoreComp", INSTALLSTATE_ABSENT));  // nothing there to free
    EXPECT_EQ((Costs{{u"C:", 16}}), costs(u"ExtraComp", INSTALLSTATE_LOCAL));
    EXPECT_EQ((Costs{{u"C:", 0}}), costs(u"ExtraComp", INSTALLSTATE_UNKNOWN));  // its action: none
    // The whole product at its action states.
    EXPECT_EQ((Costs{{u"C:", 48}, {u"D:", 20}}), costs(u"", INSTALLSTATE_UNKNOWN));

    std::vector<DriveCost> result;
    EXPECT_EQ(ERROR_UNKNOWN_COMPONENT, m_model->ComponentCosts(u"NoSuch", INSTALLSTATE_LOCAL, result));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, m_model->ComponentCosts(u"CoreComp", INSTALLSTATE_ADVERTISED, result));

    // Moving a directory moves its cost.
    ASSERT_EQ(ERROR_SUCCESS, m_model->SetTargetPath(u"BINDIR", u"E:\\bin"));
    // The files move to E: with their directory, while the reserve stays on D: because its folder
    // is another directory.
    EXPECT_EQ((Costs{{u"E:", 24}, {u"D:", 20}}), costs(u"CoreComp", INSTALLSTATE_LOCAL));
}

TEST_F(MsiCostingModel, FeatureCostsOverTheTree)
{
    m_host.properties[u"DATADIR"] = u"D:\\Data";
    Cost();
    // Each row gives the feature, the tree option, the state and the expected units. Main alone
    // has CoreComp with 24 and 20 and SharedComp with 16, so 60. With its children Tools adds 8,
    // giving 68, and Extras adds nothing because the unknown state means each feature's own
    // action. Extras with its parents comes to 76.
    const std::tuple<const char16_t*, int, INSTALLSTATE, int> cases[] = {
        {u"Main", 0, INSTALLSTATE_LOCAL, 24 + 20 + 16},
        {u"Main", 0, INSTALLSTATE_ABSENT, 0},
        {u"Main", 1, INSTALLSTATE_UNKNOWN, 24 + 20 + 16 + 8},  // the shared component once
        {u"Extras", 2, INSTALLSTATE_LOCAL, 16 + 16 + 24 + 20},
        {u"Docs", 0, INSTALLSTATE_SOURCE, 0},
        {u"SrcOnly", 0, INSTALLSTATE_LOCAL, 0},  // source-only stays on the source
    };
    for (const auto& [feature, tree, state, expected] : cases)
    {
        // Starts at -1 so that the cases expecting 0 fail if the cost is never written.
        int cost = -1;
        EXPECT_EQ(ERROR_SUCCESS, m_model->GetFeatureCost(feature, tree, state, cost));
        EXPECT_EQ(expected, cost) << tree;
    }
    int cost = 0;
    // The tree option runs from 0 to 2, so 3 is the first value out of range.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, m_model->GetFeatureCost(u"Main", 3, INSTALLSTATE_LOCAL, cost));
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              m_model->GetFeatureCost(u"Main", 0, static_cast<INSTALLSTATE>(9), cost));
    EXPECT_EQ(ERROR_UNKNOWN_FEATURE, m_model->GetFeatureCost(u"NoSuch", 0, INSTALLSTATE_LOCAL, cost));
}

TEST_F(MsiCostingModel, CyclesAreErrorsNotHangs)
{
    // Each round replaces one table of the good package, so the failure can come only from that
    // table's cycle.
    for (const char* table : {"Directory.idt", "Feature.idt"})
    {
        const Package broken = s_builder->WithIdt(*s_package, {kTestData / "cycle" / table});
        Open(broken);
        EXPECT_EQ(static_cast<UINT>(ERROR_INSTALL_FAILURE), m_model->CostInitialize()) << table;
        EXPECT_FALSE(m_model->Initialized());
        EXPECT_FALSE(m_host.log.empty());
        // The failed CostInitialize left the model uninitialized, so the later step refuses to run
        // instead of walking the cycle.
        EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_NOT_CALLED), m_model->CostFinalize());
    }
}

TEST_F(MsiCostingModel, OverlongPathsAreErrors)
{
    // 2,000 directories deep, 20 characters each: beyond Windows' longest path.
    const std::filesystem::path idt = s_builder->Folder() / "Directory.idt";
    {
        // Written in binary so that the line ends stay exactly as given. The enclosing block
        // closes the file before the package is built from it.
        std::ofstream out(idt, std::ios::binary);
        // A table file begins with three lines: the column names, the column types, and the table
        // name followed by its key.
        out << "Directory\tDirectory_Parent\tDefaultDir\r\ns72\tS72\tl255\r\nDirectory\tDirectory\r\n"
            << "TARGETDIR\t\tSourceDir\r\nINSTALLDIR\tTARGETDIR\tapp\r\n";
        std::string parent = "INSTALLDIR";
        // Each directory becomes the parent of the next. With its backslash each adds 21
        // characters, so the deepest path has more than 42,000, against a limit of about 32,767.
        for (int i = 0; i < 2000; ++i)
        {
            const std::string name = "D" + std::to_string(i);
            out << name << "\t" << parent << "\t" << std::string(20, 'x') << "\r\n";
            parent = name;
        }
    }
    Open(s_builder->WithIdt(*s_package, {idt}));
    // Reading the table succeeds, because the length shows only when CostFinalize joins the names
    // into paths.
    ASSERT_EQ(ERROR_SUCCESS, m_model->CostInitialize());
    EXPECT_EQ(static_cast<UINT>(ERROR_INSTALL_FAILURE), m_model->CostFinalize());
    EXPECT_FALSE(m_model->Finalized());

    // A new path that would push a directory below it too far is refused and changes nothing.
    Open(*s_package);
    Cost();
    const std::u16string before = Target(u"BINDIR");
    EXPECT_EQ(ERROR_FUNCTION_FAILED,
              m_model->SetTargetPath(u"INSTALLDIR", u"C:\\" + std::u16string(32764, u'a')));
    EXPECT_EQ(before, Target(u"BINDIR"));
}

TEST_F(MsiCostingModel, InstallValidateReportsSpace)
{
    Cost();
    EXPECT_EQ(ERROR_SUCCESS, m_model->InstallValidate());
    // Needs a little free space on the drives used. The model then sets an empty value, which the
    // host turns into no property at all.
    EXPECT_EQ(u"", m_host.GetProperty(u"OutOfDiskSpace"));
}

}  // namespace

namespace
{

// The same package already on the machine: Main and Tools local, Extras absent.
TEST_F(MsiCostingModel, InstalledProductStatesAndCostsOfRemoval)
{
    winplatform::msi::SeededProduct product;
    product.productCode = u"{6C1E2D3F-0000-4000-8000-00000000C057}";
    product.packageCode = u"{6C1E2D3F-0000-4000-8000-00000000C058}";
    product.productName = u"Costing";
    product.versionString = u"1.0.0";
    // Only these three features are recorded; the others in the package have no entry on the
    // machine.
    product.features = {{u"Main", u"", INSTALLSTATE_LOCAL},
                        {u"Tools", u"Main", INSTALLSTATE_LOCAL},
                        {u"Extras", u"Main", INSTALLSTATE_ABSENT}};
    // The ids match those of CoreComp and SharedComp. Their key paths are registry values, not
    // files, so they mark the components as installed without telling the model any folder.
    product.components = {{u"{00000000-1111-4000-8000-000000000000}", u"02:SOFTWARE\\Costing\\Core"},
                          {u"{00000001-1111-4000-8000-000000000000}", u"02:SOFTWARE\\Costing\\Shared"}};
    ASSERT_EQ(ERROR_SUCCESS, winplatform::msi::SeedProduct(product));
    // Must be set before costing, since CostInitialize uses it to ask Windows what is installed.
    m_host.properties[u"ProductCode"] = product.productCode;
    m_host.properties[u"DATADIR"] = u"D:\\Data";
    Cost();

    // Main is already local and the level wants it local, so there is nothing to do and the action
    // is unknown.
    EXPECT_EQ(std::make_pair(int(INSTALLSTATE_LOCAL), int(INSTALLSTATE_UNKNOWN)), Feature(u"Main"));
    EXPECT_EQ(std::make_pair(int(INSTALLSTATE_ABSENT), int(INSTALLSTATE_UNKNOWN)), Feature(u"Extras"));
    EXPECT_EQ(INSTALLSTATE_LOCAL, m_model->ComponentInstalled(u"CoreComp"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, ComponentAction(u"CoreComp"));  // stays as it is
    // ToolComp was not seeded, so it counts as absent although its feature Tools is recorded as
    // local.
    EXPECT_EQ(INSTALLSTATE_ABSENT, m_model->ComponentInstalled(u"ToolComp"));

    std::vector<DriveCost> costs;
    ASSERT_EQ(ERROR_SUCCESS, m_model->ComponentCosts(u"CoreComp", INSTALLSTATE_ABSENT, costs));
    ASSERT_EQ(2u, costs.size());
    // The same 24 and 20 units as for an install, now negative. C: comes first as the drive of the
    // component's directory.
    EXPECT_EQ(-24, costs[0].cost);  // removal frees what it holds
    EXPECT_EQ(-20, costs[1].cost);

    // Removing Main removes what hangs below it and every component no feature keeps.
    ASSERT_EQ(ERROR_SUCCESS, m_model->SetFeatureState(u"Main", INSTALLSTATE_ABSENT));
    EXPECT_EQ(INSTALLSTATE_ABSENT, FeatureAction(u"Tools"));
    // Extras was never installed, so removing its parent leaves it nothing to do, unlike Tools.
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, FeatureAction(u"Extras"));
    EXPECT_EQ(INSTALLSTATE_ABSENT, ComponentAction(u"CoreComp"));
    EXPECT_EQ(INSTALLSTATE_ABSENT, ComponentAction(u"SharedComp"));
    int cost = 0;
    // The unknown state means the feature's current action, which the request above made absent.
    // The result is therefore the whole local cost of 60 units with its sign reversed.
    ASSERT_EQ(ERROR_SUCCESS, m_model->GetFeatureCost(u"Main", 0, INSTALLSTATE_UNKNOWN, cost));
    EXPECT_EQ(-(24 + 20 + 16), cost);
}

}  // namespace
