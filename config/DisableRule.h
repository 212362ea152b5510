#pragma once
// Rules about optional components a user or an administrator may switch off: each names the
// component, the Windows Installer property that switches it off and the registry value that keeps
// the choice across runs. The program's table is built once before its entry point runs; the
// engine applies each rule's property-to-registry action at two moments of a run.
#include <functional>
#include <string>
#include <vector>

#include "windows.h"

class DisableRule
{
public:
    // Builders; each checks its input first and raises toolbox error -40 without storing.
    void SetProductName(const WCHAR* name);
    void SetPropertyName(const WCHAR* name);  // also the condition "NOT <property>"
    void SetRegistryValue(HKEY root, const WCHAR* key, const WCHAR* valueName);
    void SetUpgradeCode(const WCHAR* upgradeCode);
    void Action_DisableIncomingDependencies();
    void Action_DisableRVKDependencyInclusion();
    void Action_DoPropertyToRegistryKeyReadWrite();
    void Action_DisableThisTavoSuiteEULAType(const WCHAR* typeName);

    std::u16string GetPropertyName() const { return m_property; }
    const std::u16string& GetProductName() const { return m_productName; }
    const std::u16string& GetUpgradeCode() const { return m_upgradeCode; }
    const std::u16string& GetCondition() const { return m_condition; }
    const std::vector<std::u16string>& GetSuiteEulaTypes() const { return m_suiteEulaTypes; }
    bool DisablesIncomingDependencies() const { return m_disableIncomingDependencies; }
    bool DisablesRVKDependencyInclusion() const { return m_disableRVKDependencyInclusion; }
    bool DisablesSuiteEulaType() const { return m_disableSuiteEulaType; }
    bool DoesPropertyToRegistry() const { return m_propertyToRegistry; }

    // The REG_SZ under the rule's key in the process's own registry view; empty for a missing key
    // or value, another type or any failure. -40 without the property-to-registry action.
    std::u16string ReadRegistryValue() const;
    // A text sets the value (creating the key); an empty or null text deletes the value from an
    // existing key. True when that succeeded. -40 without the property-to-registry action.
    bool WriteRegistryValue(const WCHAR* text) const;

private:
    void RequirePropertyToRegistry() const;

    std::u16string m_upgradeCode;
    std::u16string m_property;
    std::u16string m_condition;
    std::vector<std::u16string> m_suiteEulaTypes;
    HKEY m_root = nullptr;
    std::u16string m_key;
    std::u16string m_valueName;
    std::u16string m_productName;
    bool m_disableSuiteEulaType = false;
    bool m_disableIncomingDependencies = false;
    bool m_disableRVKDependencyInclusion = false;
    bool m_propertyToRegistry = false;
};

// The program's table, in its fixed order.
const std::vector<DisableRule>& GetDisableRuleTable();

// The distribution's properties as the rules see them.
struct DisableRuleProperties
{
    std::function<std::u16string(const std::u16string& name)> get;
    std::function<void(const std::u16string& name, const std::u16string& value)> set;
};

// While the distribution sets its properties: a property-to-registry rule whose property is empty
// takes the registry's non-empty text.
void ApplyDisableRulesFromRegistry(const std::vector<DisableRule>& rules,
                                   const DisableRuleProperties& properties);
// When the installation starts: each such rule's non-empty property goes to its registry value.
void StoreDisableRulesInRegistry(const std::vector<DisableRule>& rules,
                                 const DisableRuleProperties& properties);
