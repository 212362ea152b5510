#pragma once
// The C run time's multibyte code page (platform/kernel/CodePages.cpp). Only its value is kept: the
// layer's narrow functions convert through the ANSI code page (CP_ACP) whatever it is.
#include "minwindef.h"

#define _MB_CP_SBCS 0
#define _MB_CP_OEM (-2)
#define _MB_CP_ANSI (-3)
#define _MB_CP_LOCALE (-4)

// The multibyte code page; the ANSI code page until _setmbcp sets another.
int _getmbcp();
// 0 when `codepage` (a code page or one of the _MB_CP_ values) became the multibyte code page; -1
// with errno EINVAL for a code page the machine does not know, which changes nothing.
int _setmbcp(int codepage);
