#pragma once
// COM as a Windows program includes it.
#include "combaseapi.h"
#include "objidl.h"
#if __has_include("guidapi.h")
#include "guidapi.h"
#endif
