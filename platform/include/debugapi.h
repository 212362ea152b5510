#pragma once
// Debugger queries (platform/kernel).
#include "minwindef.h"

// TRUE while a debugger (a host tracer such as gdb) is attached to the process.
BOOL WINAPI IsDebuggerPresent();
