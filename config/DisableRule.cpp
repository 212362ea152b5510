/*
 * Builds rules that tie a Windows Installer property to a registry value, and moves the value
 * between the two. The setters supply data, and each Action_ method switches an effect on only if
 * the data it needs is already there, so setters have to come first. ApplyDisableRulesFromRegistry
 * fills empty properties from the registry, and StoreDisableRulesInRegistry writes the non-empty
 * ones back for a later run.
 */
#include "config/DisableRule.h"

#include "toolbox/ErrorReport.h"
#include "toolbox/Registry.h"

namespace
{

bool IsEmpty(const WCHAR* text)
{
    return text == nullptr || *text == 0;
}

std::u16string OrEmpty(const WCHAR* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The message goes in as an argument, not as the format, so a percent sign in it would do no harm.
// Callers leave right after this call, because the raise can return.
void Fail(const WCHAR* message)
{
    TavoToolbox::RaiseError(TavoToolbox::ErrorCodes::Internal, u"%s", message);
}

}  // namespace

void DisableRule::SetProductName(const WCHAR* name)
{
    if (IsEmpty(name))
    {
        return Fail(u"DisableRule: Product name shouldn't be empty if you specify it!");
    }
    m_productName = name;
}

void DisableRule::SetPropertyName(const WCHAR* name)
{
    if (IsEmpty(name))
    {
        return Fail(u"DisableRule: Property name can't be empty!");
    }
    m_property = name;
    // "NOTIDINGS" becomes "NOT NOTIDINGS", which is true while the property is unset.
    m_condition = u"NOT " + m_property;
}

// Nothing is checked here: a null key or value name becomes empty, and the registry actions then
// refuse it.
void DisableRule::SetRegistryValue(HKEY root, const WCHAR* key, const WCHAR* valueName)
{
    m_root = root;
    m_key = OrEmpty(key);
    m_valueName = OrEmpty(valueName);
}

void DisableRule::SetUpgradeCode(const WCHAR* upgradeCode)
{
    m_upgradeCode = OrEmpty(upgradeCode);
}

void DisableRule::Action_DisableIncomingDependencies()
{
    // The condition comes from SetPropertyName, so that has to be called before this.
    if (m_upgradeCode.empty() || m_condition.empty())
    {
        return Fail(u"DisableRule: Action_DisableIncomingDependencies is missing data - cannot set rule!");
    }
    m_disableIncomingDependencies = true;
}

void DisableRule::Action_DisableRVKDependencyInclusion()
{
    if (m_upgradeCode.empty())
    {
        return Fail(u"DisableRule: Action_DisableRVKDependencyInclusion is missing data - cannot set rule!");
    }
    m_disableRVKDependencyInclusion = true;
}

void DisableRule::Action_DoPropertyToRegistryKeyReadWrite()
{
    // Checked at this moment only; a setter called afterwards is not checked again.
    if (m_property.empty() || m_root == nullptr || m_key.empty() || m_valueName.empty())
    {
        return Fail(
            u"DisableRule: Action_DoPropertyToRegistryKeyReadWrite is missing data - cannot set rule!");
    }
    m_propertyToRegistry = true;
}

void DisableRule::Action_DisableThisTavoSuiteEULAType(const WCHAR* typeName)
{
    if (IsEmpty(typeName) || m_property.empty() || m_root == nullptr || m_key.empty() || m_valueName.empty())
    {
        return Fail(u"DisableRule: Action_DisableThisTavoSuiteEULAType is missing data - cannot set rule!");
    }
    m_disableSuiteEulaType = true;
    // Repeated calls add further types to the list.
    m_suiteEulaTypes.emplace_back(typeName);
}

void DisableRule::RequirePropertyToRegistry() const
{
    if (!m_propertyToRegistry)
    {
        Fail(u"DisableRule: Error: Rule not enabled for registry reading/writing!");
    }
}

std::u16string DisableRule::ReadRegistryValue() const
{
    std::u16string text;
    RequirePropertyToRegistry();
    // Tested again because the call above may come back without having thrown.
    if (!m_propertyToRegistry)
    {
        return text;  // a raise while another error is reported returns
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(m_root, m_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return text;
    }
    if (TavoToolbox::RegQueryString(key, m_valueName.c_str(), text) != ERROR_SUCCESS)
    {
        // A failed query must not hand on text it may have left behind.
        text.clear();
    }
    RegCloseKey(key);
    return text;
}

bool DisableRule::WriteRegistryValue(const WCHAR* text) const
{
    RequirePropertyToRegistry();
    if (!m_propertyToRegistry)
    {
        return false;
    }
    HKEY key = nullptr;
    LONG result = ERROR_SUCCESS;
    // Only a real text may create the key. Deletion opens an existing key, so clearing a choice
    // that was never stored leaves no empty key behind.
    if (!IsEmpty(text))
    {
        result = RegCreateKeyExW(m_root, m_key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        if (result == ERROR_SUCCESS)
        {
            result = TavoToolbox::TavoRegSetValueEx(key, m_valueName.c_str(), text);
        }
    }
    else
    {
        result = RegOpenKeyExW(m_root, m_key.c_str(), 0, KEY_WRITE, &key);
        if (result == ERROR_SUCCESS)
        {
            // A value that isn't there makes this fail, and the method returns false.
            result = RegDeleteValueW(key, m_valueName.c_str());
        }
    }
    if (key != nullptr)
    {
        RegCloseKey(key);
    }
    return result == ERROR_SUCCESS;
}

void ApplyDisableRulesFromRegistry(const std::vector<DisableRule>& rules,
                                   const DisableRuleProperties& properties)
{
    for (const DisableRule& rule : rules)
    {
        // A property that already has a text wins over the registry. Rules without the action are
        // passed over before their property is looked up.
        if (!rule.DoesPropertyToRegistry() || !properties.get(rule.GetPropertyName()).empty())
        {
            continue;
        }
        const std::u16string stored = rule.ReadRegistryValue();
        if (!stored.empty())
        {
            properties.set(rule.GetPropertyName(), stored);
        }
    }
}

void StoreDisableRulesInRegistry(const std::vector<DisableRule>& rules,
                                 const DisableRuleProperties& properties)
{
    for (const DisableRule& rule : rules)
    {
        if (!rule.DoesPropertyToRegistry())
        {
            continue;
        }
        const std::u16string value = properties.get(rule.GetPropertyName());
        // An empty text would make WriteRegistryValue delete the value, so a run that doesn't give
        // the property keeps the choice stored earlier.
        if (!value.empty())
        {
            rule.WriteRegistryValue(value.c_str());  // a failed write does not stop the installation
        }
    }
}
