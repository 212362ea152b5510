/*
 * Tests the disable rules against the real registry functions, with a map standing in for the
 * properties of a run. The fixture removes the test key around each test, and its Rule helper
 * builds a complete rule for property and registry value. The tests cover refused builder calls, a
 * choice carried from one run to the next, the edges of reading and writing, and a rule that lacks
 * the registry action.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/DisableRule.h"
#include "toolbox/Registry.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

// Opened without a view flag, this path lands in the view that belongs to the process's own
// bitness.
constexpr const WCHAR* RuleKey = u"SOFTWARE\\Velmora\\Tidings";

// Clears the key before as well as after a test, so that values left by an interrupted run can't
// change the outcome.
class ConfigPagesDisableRules : public toolboxtest::ChannelTest
{
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        TavoToolbox::RegDeleteKey(HKEY_LOCAL_MACHINE, RuleKey);
    }
    void TearDown() override
    {
        // The key goes before the base class takes down what its SetUp made.
        TavoToolbox::RegDeleteKey(HKEY_LOCAL_MACHINE, RuleKey);
        ChannelTest::TearDown();
    }

    static DisableRule Rule(const WCHAR* property, const WCHAR* valueName)
    {
        DisableRule rule;
        rule.SetProductName(u"Tidings");
        rule.SetUpgradeCode(u"{6D1B0E1C-5D36-4B3B-9E3A-0C7E2A9F1A11}");
        rule.SetPropertyName(property);
        rule.SetRegistryValue(HKEY_LOCAL_MACHINE, RuleKey, valueName);
        // Has to follow the setters: the action refuses a rule whose property, key or value name
        // is still empty.
        rule.Action_DoPropertyToRegistryKeyReadWrite();
        return rule;
    }

    // The run's properties: what the command line gave.
    std::map<std::u16string, std::u16string> m_properties;
    DisableRuleProperties Properties()
    {
        // Both functions work on the fixture's map, so a test sees what the rules set. Looking up
        // an unknown name adds an empty entry, which the rules treat as a property not given.
        return {[this](const std::u16string& name) { return m_properties[name]; },
                [this](const std::u16string& name, const std::u16string& value)
                { m_properties[name] = value; }};
    }
};

}  // namespace

// Each case breaks one precondition on a new rule and expects code -40, the message in the log and
// no action switched on. A full rule then shows that the same actions succeed.
TEST_F(ConfigPagesDisableRules, BuildersCheckTheirInput)
{
    struct Case
    {
        const char* what;
        std::function<void(DisableRule&)> build;
        const char16_t* message;
    } cases[] = {
        {"empty product", [](DisableRule& r) { r.SetProductName(u""); },
         u"DisableRule: Product name shouldn't be empty if you specify it!"},
        {"null property", [](DisableRule& r) { r.SetPropertyName(nullptr); },
         u"DisableRule: Property name can't be empty!"},
        {"dependencies without condition",
         [](DisableRule& r)
         {
             // The upgrade code alone is not enough: without a property name the condition is
             // empty.
             r.SetUpgradeCode(u"{X}");
             r.Action_DisableIncomingDependencies();
         },
         u"DisableRule: Action_DisableIncomingDependencies is missing data - cannot set rule!"},
        {"RVK without upgrade code", [](DisableRule& r) { r.Action_DisableRVKDependencyInclusion(); },
         u"DisableRule: Action_DisableRVKDependencyInclusion is missing data - cannot set rule!"},
        {"registry action without value",
         [](DisableRule& r)
         {
             r.SetPropertyName(u"NOTIDINGS");
             // The null value name is stored as empty; it is the action on the next line that
             // refuses it.
             r.SetRegistryValue(HKEY_LOCAL_MACHINE, RuleKey, nullptr);
             r.Action_DoPropertyToRegistryKeyReadWrite();
         },
         u"DisableRule: Action_DoPropertyToRegistryKeyReadWrite is missing data - cannot set rule!"},
        {"suite EULA type without registry",
         [](DisableRule& r)
         {
             // The property is there but no registry value is, and this action needs both.
             r.SetPropertyName(u"NOTIDINGS");
             r.Action_DisableThisTavoSuiteEULAType(u"Tidings");
         },
         u"DisableRule: Action_DisableThisTavoSuiteEULAType is missing data - cannot set rule!"},
    };
    for (const Case& c : cases)
    {
        const auto log = OpenLog();
        DisableRule rule;
        EXPECT_EQ(toolboxtest::CodeOf([&] { c.build(rule); }), -40) << c.what;
        EXPECT_NE(toolboxtest::ReadLog(log).find(c.message), std::u16string::npos) << c.what;
        EXPECT_FALSE(rule.DoesPropertyToRegistry() || rule.DisablesIncomingDependencies() ||
                     rule.DisablesRVKDependencyInclusion() || rule.DisablesSuiteEulaType())
            << c.what;
        // Holds for the first case too: the refused empty name was not stored.
        EXPECT_TRUE(rule.GetProductName().empty()) << c.what;
        // A clean state for the next case, which opens a log of its own.
        Reset();
    }

    DisableRule rule = Rule(u"NOTIDINGS", u"DoNotInstall");
    rule.Action_DisableIncomingDependencies();
    rule.Action_DisableRVKDependencyInclusion();
    rule.Action_DisableThisTavoSuiteEULAType(u"Tidings");
    EXPECT_EQ(rule.GetCondition(), u"NOT NOTIDINGS");
    EXPECT_EQ(rule.GetSuiteEulaTypes(), std::vector<std::u16string>{u"Tidings"});
    EXPECT_TRUE(rule.DisablesIncomingDependencies() && rule.DisablesRVKDependencyInclusion() &&
                rule.DisablesSuiteEulaType());
    EXPECT_TRUE(GetDisableRuleTable().empty());  // setup ships no rules of its own
}

// Two runs: the first gives the property on its command line, the second reads it back.
TEST_F(ConfigPagesDisableRules, PropertyOutlivesTheRunInTheProcesssRegistryView)
{
    // Two rules under one key, so that the test can tell a stored value from one that was left
    // alone.
    const std::vector<DisableRule> rules = {Rule(u"NOTIDINGS", u"DoNotInstall"),
                                            Rule(u"NOSEND", u"DoNotSend")};

    m_properties[u"NOTIDINGS"] = u"1";
    // The key doesn't exist yet, so this changes nothing; the write comes from the next call.
    ApplyDisableRulesFromRegistry(rules, Properties());
    StoreDisableRulesInRegistry(rules, Properties());
    // A 32-bit program on a 64-bit machine writes below WOW6432Node.
    HKEY key = nullptr;
    // Asks for the 64-bit view explicitly, to find the value where redirection has put it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Velmora\\Tidings", 0,
                            KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    std::u16string stored;
    EXPECT_EQ(TavoToolbox::RegQueryString(key, u"DoNotInstall", stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, u"1");
    EXPECT_NE(TavoToolbox::RegQueryString(key, u"DoNotSend", stored), ERROR_SUCCESS);  // empty: untouched
    RegCloseKey(key);

    // Emptying the map starts the second run; only the registry carries over.
    m_properties.clear();
    m_properties[u"NOSEND"] = u"given";
    ApplyDisableRulesFromRegistry(rules, Properties());
    EXPECT_EQ(m_properties[u"NOTIDINGS"], u"1");
    // Keeps its text: a given property is not looked up in the registry.
    EXPECT_EQ(m_properties[u"NOSEND"], u"given");

    // A property already given is not replaced by the stored one.
    m_properties.clear();
    // This time the registry does hold a value, "1", which must lose against the command line.
    m_properties[u"NOTIDINGS"] = u"cmdline";
    ApplyDisableRulesFromRegistry(rules, Properties());
    EXPECT_EQ(m_properties[u"NOTIDINGS"], u"cmdline");
}

TEST_F(ConfigPagesDisableRules, RegistryReadsAndWritesTheirEdges)
{
    const DisableRule rule = Rule(u"NOTIDINGS", u"DoNotInstall");

    // A missing key: empty, false, and the key is not made.
    EXPECT_EQ(rule.ReadRegistryValue(), u"");
    // Deleting opens the key without creating it, so this fails and the check below finds no key.
    EXPECT_FALSE(rule.WriteRegistryValue(u""));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, RuleKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // A text creates the missing key together with the value.
    ASSERT_TRUE(rule.WriteRegistryValue(u"yes"));
    EXPECT_EQ(rule.ReadRegistryValue(), u"yes");
    EXPECT_TRUE(rule.WriteRegistryValue(nullptr));  // an empty text deletes the value
    EXPECT_EQ(rule.ReadRegistryValue(), u"");
    // The key is still there, but the value went with the call before, so the deletion fails.
    EXPECT_FALSE(rule.WriteRegistryValue(u""));  // nothing left to delete

    // A number or an empty string leaves the property unset.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RuleKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A number is not a string value, so the read returns empty even though the value exists.
    TavoToolbox::RegSetDword(key, u"DoNotInstall", 1);
    // Here the value has the right type, but an empty text is not passed on to the property.
    TavoToolbox::TavoRegSetValueEx(key, u"DoNotSend", u"");
    RegCloseKey(key);
    ApplyDisableRulesFromRegistry({rule, Rule(u"NOSEND", u"DoNotSend")}, Properties());
    EXPECT_EQ(m_properties.count(u"NOTIDINGS") ? m_properties[u"NOTIDINGS"] : u"", u"");
    EXPECT_EQ(m_properties[u"NOSEND"], u"");
}

// The property and registry value are set, but the action never is. Direct calls must raise -40,
// and the two functions that run over the rules must skip it silently.
TEST_F(ConfigPagesDisableRules, RuleWithoutTheActionTouchesNoRegistry)
{
    DisableRule rule;
    rule.SetPropertyName(u"NOTIDINGS");
    rule.SetRegistryValue(HKEY_LOCAL_MACHINE, RuleKey, u"DoNotInstall");
    for (const auto& call : std::vector<std::function<void()>>{[&] { rule.ReadRegistryValue(); },
                                                               [&] { rule.WriteRegistryValue(u"1"); }})
    {
        const auto log = OpenLog();
        EXPECT_EQ(toolboxtest::CodeOf(call), -40);
        EXPECT_NE(toolboxtest::ReadLog(log).find(
                      u"DisableRule: Error: Rule not enabled for registry reading/writing!"),
                  std::u16string::npos);
        Reset();
    }
    HKEY key = nullptr;
    // The refused write must not have created the key either.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, RuleKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // The engine's moments pass it by.
    m_properties[u"NOTIDINGS"] = u"1";
    // The property has a text, so the missing action is what keeps it out of the registry.
    StoreDisableRulesInRegistry({rule}, Properties());
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, RuleKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}
