#pragma once
// The C run-time's thread functions (their Windows header has a name that clashes with a host one).
#include <cstdint>

#include "minwindef.h"

typedef unsigned(__stdcall* _beginthreadex_proc_type)(void*);

// Same as CreateThread; answers the thread handle, or 0 with errno and the last error set.
uintptr_t _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start_address,
                         void* arglist, unsigned initflag, unsigned* thrdaddr);
[[noreturn]] void _endthreadex(unsigned retval);
