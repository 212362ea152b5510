// Any text as a condition, against a context that knows a few properties, components and
// features: the evaluator answers true, false, none or error, and never reads past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msi/Condition.h"

namespace
{

// The context holds no state, so a result depends on the input text alone.
class Context : public winplatform::msi::ConditionContext
{
public:
    std::u16string Property(std::u16string_view name) const override
    {
        if (name == u"VersionNT")
            return u"1000";
        if (name == u"Text")
            return u"some text";
        // This is 2 to the 32nd power, one more than an unsigned 32-bit integer holds, so
        // comparisons with Big meet a value past that range.
        if (name == u"Big")
            return u"4294967296";
        return {};
    }
    std::u16string Environment(std::u16string_view name) const override
    {
        return name == u"PATH" ? u"C:\\Windows" : u"";
    }
    std::optional<int> ComponentAction(std::u16string_view name) const override { return Known(name, 3); }
    std::optional<int> ComponentInstalled(std::u16string_view name) const override { return Known(name, 2); }
    std::optional<int> FeatureAction(std::u16string_view name) const override { return Known(name, 3); }
    std::optional<int> FeatureInstalled(std::u16string_view name) const override { return Known(name, -1); }

private:
    // Names match exactly, so Main gives a state and main gives nullopt.
    static std::optional<int> Known(std::u16string_view name, int state)
    {
        return name == u"Main" ? std::optional<int>(state) : std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Halving the size drops an odd last byte, which keeps data[2 * i + 1] inside the input: 5
    // bytes give 2 units, and 0 or 1 byte gives an empty text.
    std::u16string text(size / 2, u'\0');
    // Units are built low byte first on any host, so the bytes 41 00 become the letter A.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const MSICONDITION result = winplatform::msi::EvaluateCondition(text, Context());
    // Which of the four answers comes back is not checked.
    if (result != MSICONDITION_FALSE && result != MSICONDITION_TRUE && result != MSICONDITION_NONE &&
        result != MSICONDITION_ERROR)
        std::abort();
    return 0;
}
