#include "kernel/MachineFacts.h"

#include <charconv>
#include <string>

#if ZT_KERNEL_HAS_MACHINE
#include "machine/Machine.h"
#endif

namespace winplatform
{

#if ZT_KERNEL_HAS_MACHINE

UINT MachineAnsiCodePage()
{
    return Machine::Current().AnsiCodePage();
}

UINT MachineOemCodePage()
{
    return Machine::Current().OemCodePage();
}

LANGID MachineUserLangId()
{
    return Machine::Current().UserLangId();
}

LANGID MachineSystemLangId()
{
    return Machine::Current().SystemLangId();
}

LANGID MachineUILangId()
{
    return Machine::Current().UILangId();
}

LONG MachineTimeZoneBias()
{
    const std::string text = Machine::Current().Setting("System", "TimeZoneBias", "0");
    LONG bias = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bias);
    // A bias beyond a day is not a time zone; ignore it rather than skew every clock.
    return error == std::errc() && bias > -24 * 60 && bias < 24 * 60 ? bias : 0;
}

#else

// Without the machine library the defaults of a fresh machine apply.
UINT MachineAnsiCodePage()
{
    return 1252;
}

UINT MachineOemCodePage()
{
    return 437;
}

LANGID MachineUserLangId()
{
    return 1033;
}

LANGID MachineSystemLangId()
{
    return 1033;
}

LANGID MachineUILangId()
{
    return 1033;
}

LONG MachineTimeZoneBias()
{
    return 0;
}

#endif

}  // namespace winplatform
