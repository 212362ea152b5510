// The program's disable rules. A distribution of setup that ships optional components of its own
// adds their rows here, in order, each built on one working rule:
//
//     rule.SetProductName(u"...");
//     rule.SetUpgradeCode(u"{...}");
//     rule.SetPropertyName(u"...");
//     rule.SetRegistryValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\...", u"DoNotInstall");
//     rule.Action_DoPropertyToRegistryKeyReadWrite();
//     table.push_back(rule);
//
// setup itself ships none.
#include "config/DisableRule.h"

namespace
{

std::vector<DisableRule> BuildDisableRuleTable()
{
    std::vector<DisableRule> table;
    return table;
}

const std::vector<DisableRule> g_disableRules = BuildDisableRuleTable();

}  // namespace

const std::vector<DisableRule>& GetDisableRuleTable()
{
    return g_disableRules;
}
