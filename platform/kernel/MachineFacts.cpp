/*
 * Answers questions about code pages, languages and the time zone bias from the current Machine
 * when ZT_KERNEL_HAS_MACHINE is set, and with fixed values otherwise. Both branches define the
 * same six functions, so callers need no condition of their own, and a new fact has to be added to
 * both.
 */
#include "kernel/MachineFacts.h"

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
    return Machine::Current().TimeZoneBias();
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
