#pragma once
// <windows.h> for the toolbox. The layer's wide run time adds char16_t overloads of C functions
// (wcstol, towupper, ...) to the global namespace; a standard header that takes those names into
// std by a using-declaration must therefore be seen first, so the standard headers come before it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <string>

#include <windows.h>
