#pragma once
// The run time's structured-exception translator, one per thread: RaiseException and the layer's
// hand-offs call it with the exception's code and pointers, and it throws a C++ exception of the
// program's. Processor faults are not translated: they end the process (see excpt.h).
#include "excpt.h"

typedef void (*_se_translator_function)(unsigned int, struct _EXCEPTION_POINTERS*);

// Sets the calling thread's translator (also giving the thread an alternate signal stack) and
// answers the one it replaces.
_se_translator_function _set_se_translator(_se_translator_function translator);
