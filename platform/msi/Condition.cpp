/*
 * Evaluates a condition text in one left-to-right pass, computing the result while parsing and
 * building no tree. EvaluateCondition sorts out blank text and hands the rest to an Evaluator,
 * whose methods descend one precedence level at a time down to Comparison and Value. Value asks
 * the ConditionContext for properties and states, and Compare decides how two operands of
 * different kinds meet. The methods share one cursor, m_pos, and a syntax error travels up as
 * nullopt until it becomes MSICONDITION_ERROR.
 */
#include "msi/Condition.h"

#include <cstdlib>
#include <cwctype>

#include "kernel/Utf.h"

namespace winplatform::msi
{

// An unset variable gives empty text, so a condition cannot tell it from one that is set to
// nothing.
std::u16string ConditionContext::Environment(std::u16string_view name) const
{
    const char* value = std::getenv(ToUtf8(name).c_str());
    return value ? FromUtf8(value) : std::u16string();
}

namespace
{

// `integer` counts only for Kind::Integer and `text` only for the other two. Symbol and Literal
// both hold text but are kept apart because Compare turns a symbol's text into a number far more
// readily than a quoted one.
struct Operand
{
    enum class Kind
    {
        Symbol,   // a property or environment value: a text that reads as a number when it is one
        Literal,  // "text"
        Integer,  // a number or a component or feature state
    } kind = Kind::Literal;
    std::u16string text;
    int integer = 0;
};

enum class Op
{
    Equal,
    NotEqual,
    Greater,
    GreaterEqual,
    Less,
    LessEqual,
    Contains,    // ><
    StartsWith,  // <<
    EndsWith,    // >>
};

// Accepts an optional minus and decimal digits, nothing else: "007" is 7, while " 7", "-" and "7a"
// are no numbers. The range is symmetric, -2147483647 to 2147483647, because the limit is applied
// to the digits before the sign.
std::optional<int> NumberOf(std::u16string_view text)
{
    if (text.empty())
    {
        return std::nullopt;
    }
    // Only a minus sign: Windows reads "+0" as text.
    size_t i = text[0] == u'-' ? 1 : 0;
    if (i == text.size())
    {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i)
    {
        if (text[i] < u'0' || text[i] > u'9')
        {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - u'0');
        // Tested after each digit, so a long run of digits stops here before it can overflow the
        // long long.
        if (value > 0x7FFFFFFFLL)
        {
            return std::nullopt;
        }
    }
    return static_cast<int>(text[0] == u'-' ? -value : value);
}

std::u16string Folded(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
    {
        c = static_cast<char16_t>(std::towupper(c));
    }
    return out;
}

// The six ordering operators, alike for numbers and texts; false for the other three.
template <class T>
bool CompareOrdered(const T& a, Op op, const T& b)
{
    switch (op)
    {
        case Op::Equal:
            return a == b;
        case Op::NotEqual:
            return a != b;
        case Op::Greater:
            return a > b;
        case Op::GreaterEqual:
            return a >= b;
        case Op::Less:
            return a < b;
        case Op::LessEqual:
            return a <= b;
        default:
            return false;
    }
}

bool CompareIntegers(int a, Op op, int b)
{
    switch (op)
    {
        // 6 >< 3 is true, as they share bit 2; 4 >< 3 is false.
        case Op::Contains:  // bitwise: any bit in common
            return (a & b) != 0;
        // 131077 is 0x00020005, so 131077 << 2 and 131077 >> 5 are both true. A negative right
        // side never matches, since its unsigned form is larger than 16 bits can hold.
        case Op::StartsWith:  // the high word
            return ((static_cast<unsigned>(a) >> 16) & 0xFFFF) == static_cast<unsigned>(b);
        case Op::EndsWith:  // the low word
            return (static_cast<unsigned>(a) & 0xFFFF) == static_cast<unsigned>(b);
        default:
            return CompareOrdered(a, op, b);
    }
}

bool CompareTexts(std::u16string a, Op op, std::u16string b, bool ignoreCase)
{
    if (ignoreCase)
    {
        a = Folded(a);
        b = Folded(b);
    }
    // Only the case of both being empty needs this. With a non-empty left side an empty right side
    // is found: "abc" >< "" is true.
    if (a.empty() && b.empty() && (op == Op::Contains || op == Op::StartsWith || op == Op::EndsWith))
    {
        return false;  // nothing is found in nothing
    }
    switch (op)
    {
        case Op::Contains:
            return a.find(b) != std::u16string::npos;
        case Op::StartsWith:
            return a.compare(0, b.size(), b) == 0 && a.size() >= b.size();
        case Op::EndsWith:
            // The size test has to come first: with a shorter `a` the subtraction would wrap
            // around and compare() would throw out_of_range.
            return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
        default:
            // Texts are ordered by UTF-16 unit, not by language rules: "B" < "a" holds, and so
            // does "10" < "9".
            return CompareOrdered(a, op, b);
    }
}

bool Compare(const Operand& left, Op op, const Operand& right, bool ignoreCase)
{
    using Kind = Operand::Kind;
    const bool leftInt = left.kind == Kind::Integer;
    const bool rightInt = right.kind == Kind::Integer;
    if (leftInt && rightInt)
    {
        return CompareIntegers(left.integer, op, right.integer);
    }
    if (!leftInt && !rightInt)
    {
        // Two texts, one of them a property's: numbers compare as numbers.
        if (left.kind == Kind::Symbol || right.kind == Kind::Symbol)
        {
            // Both sides must read as numbers, else both stay texts. With P holding 10, P < "9" is
            // false as 10 < 9, whereas the two literals "10" < "9" compare as texts and give true.
            const auto a = NumberOf(left.text);
            const auto b = NumberOf(right.text);
            if (a && b)
            {
                return CompareIntegers(*a, op, *b);
            }
        }
        return CompareTexts(left.text, op, right.text, ignoreCase);
    }
    // A text against a number: a property holding a number compares; anything else only differs.
    const Operand& text = leftInt ? right : left;
    // A quoted literal is never converted here: "5" = 5 is false and "5" <> 5 is true.
    if (text.kind == Kind::Symbol)
    {
        if (const auto number = NumberOf(text.text))
        {
            // The operands keep their written order, because < and << give other results when the
            // sides are swapped.
            return leftInt ? CompareIntegers(left.integer, op, *number)
                           : CompareIntegers(*number, op, right.integer);
        }
    }
    return op == Op::NotEqual;
}

// A property holding "0" is true because its text is not empty; only the number 0 is false.
bool Truth(const Operand& value)
{
    return value.kind == Operand::Kind::Integer ? value.integer != 0 : !value.text.empty();
}

// Good for one Run, since the cursor is not reset. It keeps a view of the text and a reference to
// the context, so both must outlive it.
class Evaluator
{
public:
    Evaluator(std::u16string_view text, const ConditionContext& context) : m_text(text), m_context(context) {}

    std::optional<bool> Run()
    {
        auto value = Implication();
        SkipSpace();
        // Text left over is an error: in `A B` the first name parses and B remains unread.
        if (!value || m_pos != m_text.size())
        {
            return std::nullopt;
        }
        return value;
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == u' ' || m_text[m_pos] == u'\t' ||
                                         m_text[m_pos] == u'\r' || m_text[m_pos] == u'\n'))
        {
            ++m_pos;
        }
    }
    static bool IsNameStart(char16_t c)
    {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    }
    static bool IsNamePart(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.'; }

    // A keyword ends where the name does: "ANDY" is a property, not AND.
    bool Keyword(std::u16string_view word)
    {
        SkipSpace();
        if (m_pos + word.size() > m_text.size())
        {
            return false;
        }
        for (size_t i = 0; i < word.size(); ++i)
        {
            // Only the condition's side is folded, so `word` must be passed in upper case.
            if (std::towupper(m_text[m_pos + i]) != word[i])
            {
                return false;
            }
        }
        if (m_pos + word.size() < m_text.size() && IsNamePart(m_text[m_pos + word.size()]))
        {
            return false;
        }
        m_pos += word.size();
        return true;
    }

    // Groups from the left: `0 IMP 0 IMP 0` is (0 IMP 0) IMP 0, which is false, where grouping
    // from the right would give true. The right side is parsed even when the left already decides
    // the result, so `1 OR (` is an error and not true.
    template <class Next>
    std::optional<bool> Chain(std::u16string_view word, Next next, bool (*combine)(bool, bool))
    {
        auto value = (this->*next)();
        while (value && Keyword(word))
        {
            auto right = (this->*next)();
            if (!right)
            {
                return std::nullopt;
            }
            value = combine(*value, *right);
        }
        return value;
    }

    // Lowest precedence first: IMP, EQV, XOR, OR, AND, then NOT.
    std::optional<bool> Implication()
    {
        return Chain(u"IMP", &Evaluator::Equivalence, [](bool a, bool b) { return !a || b; });
    }
    std::optional<bool> Equivalence()
    {
        return Chain(u"EQV", &Evaluator::ExclusiveOr, [](bool a, bool b) { return a == b; });
    }
    std::optional<bool> ExclusiveOr()
    {
        return Chain(u"XOR", &Evaluator::Or, [](bool a, bool b) { return a != b; });
    }
    std::optional<bool> Or()
    {
        // AND binds tighter, so `1 OR 1 AND 0` is 1 OR (1 AND 0) and gives true.
        return Chain(u"OR", &Evaluator::And, [](bool a, bool b) { return a || b; });
    }
    std::optional<bool> And()
    {
        return Chain(u"AND", &Evaluator::Not, [](bool a, bool b) { return a && b; });
    }
    std::optional<bool> Not()
    {
        // A run of NOTs is counted rather than recursed into, so its length cannot exhaust the stack.
        bool negate = false;
        while (Keyword(u"NOT"))
        {
            negate = !negate;
        }
        // NOT covers the whole comparison: `NOT A = 1` means NOT (A = 1).
        auto value = Comparison();
        return value && negate ? std::optional<bool>(!*value) : value;
    }

    std::optional<bool> Comparison()
    {
        SkipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == u'(')
        {
            // Windows Installer's parser has a bounded stack too; deeper nesting is an error, not a crash.
            if (m_depth >= kMaxNesting)
            {
                return std::nullopt;
            }
            ++m_pos;
            ++m_depth;
            auto value = Implication();
            // Counts open parentheses, not all of them: `(A) AND (B)` never gets deeper than 1.
            // The 200th nested one is still accepted and the 201st refused.
            --m_depth;
            SkipSpace();
            if (!value || m_pos >= m_text.size() || m_text[m_pos] != u')')
            {
                return std::nullopt;
            }
            ++m_pos;
            // A parenthesized result is no operand of a comparison: in `(A) = 1` the rest stays
            // unread and Run reports an error.
            return value;
        }
        auto left = Value();
        if (!left)
        {
            return std::nullopt;
        }
        SkipSpace();
        bool ignoreCase = false;
        const size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == u'~')
        {
            ignoreCase = true;
            ++m_pos;
        }
        const auto op = Operator();
        if (!op)
        {
            // A tilde has to be followed directly by an operator; `A ~` and `A ~ = "b"` are both
            // errors.
            if (ignoreCase)
            {
                return std::nullopt;
            }
            m_pos = start;
            return Truth(*left);
        }
        auto right = Value();
        if (!right)
        {
            return std::nullopt;
        }
        // Takes exactly two operands. In `A = B = C` the second = is left over, which makes the
        // condition an error.
        return Compare(*left, *op, *right, ignoreCase);
    }

    std::optional<Op> Operator()
    {
        // Two-character operators stand first; otherwise `>=` would match as `>` and leave a stray
        // = behind.
        static const std::pair<std::u16string_view, Op> kOperators[] = {
            {u"<>", Op::NotEqual}, {u"><", Op::Contains},     {u"<<", Op::StartsWith},
            {u">>", Op::EndsWith}, {u">=", Op::GreaterEqual}, {u"<=", Op::LessEqual},
            {u"=", Op::Equal},     {u">", Op::Greater},       {u"<", Op::Less},
        };
        for (const auto& [text, op] : kOperators)
        {
            if (m_text.substr(m_pos, text.size()) == text)
            {
                m_pos += text.size();
                return op;
            }
        }
        return std::nullopt;
    }

    // Skips no space, so a prefix must touch its name: `$ Comp` does not parse.
    std::optional<std::u16string> Name()
    {
        if (m_pos >= m_text.size() || !IsNameStart(m_text[m_pos]))
        {
            return std::nullopt;
        }
        const size_t start = m_pos;
        while (m_pos < m_text.size() && IsNamePart(m_text[m_pos]))
        {
            ++m_pos;
        }
        return std::u16string(m_text.substr(start, m_pos - start));
    }

    // The first character decides the kind of operand. Nullopt means a syntax error; a component
    // or feature that the context does not know is a valid operand with empty text.
    std::optional<Operand> Value()
    {
        SkipSpace();
        if (m_pos >= m_text.size())
        {
            return std::nullopt;
        }
        Operand operand;
        const char16_t c = m_text[m_pos];
        if (c == u'"')
        {
            // There is no escape for a quote inside a literal: the next quote ends it.
            const size_t end = m_text.find(u'"', m_pos + 1);
            if (end == std::u16string_view::npos)
            {
                return std::nullopt;
            }
            operand.kind = Operand::Kind::Literal;
            operand.text = std::u16string(m_text.substr(m_pos + 1, end - m_pos - 1));
            m_pos = end + 1;
            return operand;
        }
        if ((c >= u'0' && c <= u'9') || (c == u'-' && m_pos + 1 < m_text.size() &&
                                         m_text[m_pos + 1] >= u'0' && m_text[m_pos + 1] <= u'9'))
        {
            const size_t start = m_pos++;
            while (m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9')
            {
                ++m_pos;
            }
            const auto number = NumberOf(m_text.substr(start, m_pos - start));
            // A number out of range makes the condition an error: `A = 2147483648` fails, while a
            // property holding those digits simply stays text.
            if (!number)
            {
                return std::nullopt;
            }
            operand.kind = Operand::Kind::Integer;
            operand.integer = *number;
            return operand;
        }
        if (c == u'%' || c == u'$' || c == u'?' || c == u'&' || c == u'!')
        {
            ++m_pos;
            const auto name = Name();
            if (!name)
            {
                return std::nullopt;
            }
            if (c == u'%')
            {
                operand.kind = Operand::Kind::Symbol;
                operand.text = m_context.Environment(*name);
                return operand;
            }
            const std::optional<int> state = c == u'$'   ? m_context.ComponentAction(*name)
                                             : c == u'?' ? m_context.ComponentInstalled(*name)
                                             : c == u'&' ? m_context.FeatureAction(*name)
                                                         : m_context.FeatureInstalled(*name);
            // With an unknown component Gone, `$Gone = 3` is false, `$Gone <> 3` is true and
            // `$Gone` alone is false.
            if (!state)
            {
                operand.kind = Operand::Kind::Symbol;  // an unknown component or feature is empty
                return operand;
            }
            operand.kind = Operand::Kind::Integer;
            operand.integer = *state;
            return operand;
        }
        const size_t start = m_pos;
        const auto name = Name();
        if (!name)
        {
            return std::nullopt;
        }
        const std::u16string upper = Folded(*name);
        // An operator word cannot stand as an operand in any letter case, so `A AND OR` and `A =
        // NOT B` are errors instead of property lookups.
        if (upper == u"NOT" || upper == u"AND" || upper == u"OR" || upper == u"XOR" || upper == u"EQV" ||
            upper == u"IMP")
        {
            m_pos = start;
            return std::nullopt;
        }
        operand.kind = Operand::Kind::Symbol;
        // The name goes to the context as written; the folded copy serves only the keyword test.
        operand.text = m_context.Property(*name);
        return operand;
    }

    std::u16string_view m_text;
    const ConditionContext& m_context;
    size_t m_pos = 0;
    static constexpr int kMaxNesting = 200;
    int m_depth = 0;
};

}  // namespace

MSICONDITION EvaluateCondition(std::u16string_view condition, const ConditionContext& context)
{
    // These are the same four characters that SkipSpace passes over. Without this test a blank
    // condition would fail in Value and come back as an error.
    if (condition.find_first_not_of(u" \t\r\n") == std::u16string_view::npos)
    {
        return MSICONDITION_NONE;
    }
    const auto value = Evaluator(condition, context).Run();
    if (!value)
    {
        return MSICONDITION_ERROR;
    }
    return *value ? MSICONDITION_TRUE : MSICONDITION_FALSE;
}

}  // namespace winplatform::msi
