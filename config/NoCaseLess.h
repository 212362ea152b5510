#pragma once
// Ordering of wide texts without regard to case, for maps keyed by names the user types.
#include <string>

#include "toolbox/WinApi.h"

struct NoCaseLess
{
    bool operator()(const std::u16string& a, const std::u16string& b) const
    {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};
