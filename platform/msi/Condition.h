#pragma once
// The Windows Installer condition language, as MsiEvaluateConditionW evaluates it against a
// session: properties, environment variables, component and feature states, comparisons and the
// logical operators NOT, AND, OR, XOR, EQV and IMP.
#include <optional>
#include <string>
#include <string_view>

#include "msiquery.h"

namespace winplatform::msi
{

// What a condition can ask of its session.
class ConditionContext
{
public:
    virtual ~ConditionContext() = default;
    virtual std::u16string Property(std::u16string_view name) const = 0;
    virtual std::u16string Environment(std::u16string_view name) const;  // the process environment
    // INSTALLSTATE values; nullopt for a component or feature the package does not have.
    virtual std::optional<int> ComponentAction(std::u16string_view) const { return std::nullopt; }     // $
    virtual std::optional<int> ComponentInstalled(std::u16string_view) const { return std::nullopt; }  // ?
    virtual std::optional<int> FeatureAction(std::u16string_view) const { return std::nullopt; }       // &
    virtual std::optional<int> FeatureInstalled(std::u16string_view) const { return std::nullopt; }    // !
};

// MSICONDITION_NONE for an empty condition, MSICONDITION_ERROR for one that does not parse.
MSICONDITION EvaluateCondition(std::u16string_view condition, const ConditionContext& context);

}  // namespace winplatform::msi
