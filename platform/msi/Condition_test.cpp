/*
 * Runs the condition evaluator over a table of condition texts and compares each answer with the
 * expected one. A fixed context supplies the properties, one environment variable, and the states
 * of one feature and one component that the texts refer to. The values in the context and the
 * expected answers belong together, so a change to one may need a change to the other. The context
 * keeps no changing state, so the cases do not depend on their order.
 */
#include <gtest/gtest.h>

#include <map>

#include "msi/Condition.h"

namespace
{

class TestContext : public winplatform::msi::ConditionContext
{
public:
    std::u16string Property(std::u16string_view name) const override
    {
        // The views point at string literals, which live as long as the program, so the static map
        // may keep them. Some values are chosen by their bits: Flags is 6, or 4 + 2, so it shares
        // a bit with 4 and none with 8; Hi is 65537, or 65536 + 1, so its high and low words are
        // both 1.
        static const std::map<std::u16string_view, std::u16string_view> properties = {
            {u"A", u"1"},         {u"VersionNT", u"601"}, {u"Name", u"abc"}, {u"Flags", u"6"},
            {u"Hi", u"65537"},    {u"Ten", u"10"},        {u"Zero", u"0"},   {u"Upper", u"ABC"},
            {u"Negative", u"-5"}, {u"ANDY", u"x"},        {u"Plus", u"+0"},
        };
        const auto found = properties.find(name);
        // Unset and Unset2 count as unset just because the map lacks them; adding either name
        // would change the cases that use it.
        return found == properties.end() ? std::u16string() : std::u16string(found->second);
    }
    std::u16string Environment(std::u16string_view name) const override
    {
        return name == u"ZT_ENV" ? u"yes" : u"";
    }
    std::optional<int> FeatureAction(std::u16string_view name) const override
    {
        // The action state, 3, differs from the installed state, 2, so an evaluator that mixed up
        // & and ! would fail the &Main and !Main cases.
        return name == u"Main" ? std::optional(3) : std::nullopt;
    }
    std::optional<int> FeatureInstalled(std::u16string_view name) const override
    {
        return name == u"Main" ? std::optional(2) : std::nullopt;
    }
    std::optional<int> ComponentAction(std::u16string_view name) const override
    {
        // The component has a different name from the feature, so a lookup of the wrong sort finds
        // nothing.
        return name == u"Core" ? std::optional(3) : std::nullopt;
    }
    std::optional<int> ComponentInstalled(std::u16string_view name) const override
    {
        // A negative state makes the ?Core case compare with a signed number.
        return name == u"Core" ? std::optional(-1) : std::nullopt;
    }
};

}  // namespace

TEST(MsiCondition, EvaluatesAsWindowsInstallerDoes)
{
    struct Case
    {
        const char16_t* condition;
        MSICONDITION expected;
    };
    // The precedence cases are picked so that another grouping gives another answer. In "A OR
    // Unset AND Unset", AND first gives true OR false, which is true, while left to right gives
    // true AND false, which is false. "NOT A OR A" is true only when NOT takes the first A alone.
    const Case cases[] = {
        // Empty conditions and lone values.
        {u"", MSICONDITION_NONE},
        {u"  \t", MSICONDITION_NONE},
        {u"A", MSICONDITION_TRUE},
        {u"Unset", MSICONDITION_FALSE},
        {u"Zero", MSICONDITION_TRUE},  // a property that is set is true, whatever it holds
        {u"0", MSICONDITION_FALSE},
        {u"-1", MSICONDITION_TRUE},
        {u"\"x\"", MSICONDITION_TRUE},
        {u"\"\"", MSICONDITION_FALSE},
        {u"NOT Unset", MSICONDITION_TRUE},
        {u"ANDY", MSICONDITION_TRUE},  // a name that starts like a keyword
        // Numbers.
        {u"VersionNT >= 500", MSICONDITION_TRUE},
        {u"VersionNT < 500", MSICONDITION_FALSE},
        {u"VersionNT=601", MSICONDITION_TRUE},
        {u"Negative < 0", MSICONDITION_TRUE},
        {u"Unset >= 500", MSICONDITION_FALSE},
        {u"Unset < 500", MSICONDITION_FALSE},
        {u"Unset <> 500", MSICONDITION_TRUE},
        {u"Ten = \"10\"", MSICONDITION_TRUE},  // a property's number against a text number
        {u"Ten > \"9\"", MSICONDITION_TRUE},
        {u"\"1\" = 1", MSICONDITION_FALSE},  // a text is never a number
        {u"\"1\" <> 1", MSICONDITION_TRUE},
        {u"Flags >< 4", MSICONDITION_TRUE},  // bitwise on numbers
        {u"Flags >< 8", MSICONDITION_FALSE},
        {u"Hi << 1", MSICONDITION_TRUE},  // high word
        {u"Hi >> 1", MSICONDITION_TRUE},  // low word
        // Texts.
        {u"Name = \"abc\"", MSICONDITION_TRUE},
        {u"Name = \"ABC\"", MSICONDITION_FALSE},
        {u"Name ~= \"ABC\"", MSICONDITION_TRUE},
        {u"Upper ~<> \"abc\"", MSICONDITION_FALSE},
        {u"Name >< \"b\"", MSICONDITION_TRUE},
        {u"Name << \"ab\"", MSICONDITION_TRUE},
        {u"Name >> \"bc\"", MSICONDITION_TRUE},
        {u"Name >> \"ab\"", MSICONDITION_FALSE},
        {u"Name ~<< \"AB\"", MSICONDITION_TRUE},
        {u"Plus = 0", MSICONDITION_FALSE},  // "+0" is text, not a number
        {u"Plus = \"+0\"", MSICONDITION_TRUE},
        {u"Unset >< Unset2", MSICONDITION_FALSE},  // two empty sides never contain each other
        {u"\"\" << \"\"", MSICONDITION_FALSE},
        {u"Unset >> \"\"", MSICONDITION_FALSE},
        {u"Name < \"abd\"", MSICONDITION_TRUE},
        {u"%ZT_ENV = \"yes\"", MSICONDITION_TRUE},
        {u"%ZT_MISSING", MSICONDITION_FALSE},
        // States of features and components.
        {u"&Main = 3", MSICONDITION_TRUE},
        {u"!Main = 2", MSICONDITION_TRUE},
        {u"$Core = 3 AND ?Core = -1", MSICONDITION_TRUE},
        {u"&Nope = 3", MSICONDITION_FALSE},
        // Precedence: NOT, AND, OR, XOR, EQV, IMP; keywords in any case.
        {u"A OR Unset AND Unset", MSICONDITION_TRUE},
        {u"(A OR Unset) AND Unset", MSICONDITION_FALSE},
        {u"NOT A OR A", MSICONDITION_TRUE},
        {u"NOT Name = \"abc\"", MSICONDITION_FALSE},
        {u"a and not Unset", MSICONDITION_FALSE},  // property names keep their case: a is unset
        {u"A and not Unset", MSICONDITION_TRUE},
        {u"A XOR A", MSICONDITION_FALSE},
        {u"A XOR Unset", MSICONDITION_TRUE},
        {u"Unset EQV Unset2", MSICONDITION_TRUE},
        {u"A EQV Unset", MSICONDITION_FALSE},
        {u"Unset IMP A", MSICONDITION_TRUE},
        {u"A IMP Unset", MSICONDITION_FALSE},
        {u"A OR Unset XOR A", MSICONDITION_FALSE},  // (A OR Unset) XOR A
        {u"((A))", MSICONDITION_TRUE},
        // Malformed conditions.
        {u"A =", MSICONDITION_ERROR},
        {u"(A", MSICONDITION_ERROR},
        {u"A)", MSICONDITION_ERROR},
        {u"\"open", MSICONDITION_ERROR},
        {u"A B", MSICONDITION_ERROR},
        {u"= 3", MSICONDITION_ERROR},
        {u"A AND", MSICONDITION_ERROR},
        {u"A ~ B", MSICONDITION_ERROR},
        {u"&", MSICONDITION_ERROR},
        {u"99999999999 > 1", MSICONDITION_ERROR},
    };
    const TestContext context;
    for (const Case& c : cases)
    {
        // EXPECT_EQ lets the remaining cases run after a failure. All cases share this one line,
        // so the message prints the condition to tell them apart; narrowing each unit to a char
        // loses nothing because the conditions are plain ASCII.
        EXPECT_EQ(c.expected, winplatform::msi::EvaluateCondition(c.condition, context))
            << std::string(c.condition, c.condition + std::char_traits<char16_t>::length(c.condition));
    }
}
