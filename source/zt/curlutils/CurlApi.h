#pragma once
// libcurl's types, option numbers and result codes. Only the declarations are used: the library
// itself is reached through the run-time binding, never linked.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "windows.h"
