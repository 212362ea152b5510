#pragma once
// Wide texts compared without regard to case, for names the user types.
#include <cwctype>
#include <string>

#include "toolbox/WinApi.h"

struct NoCaseLess
{
    bool operator()(const std::u16string& a, const std::u16string& b) const
    {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};

// Equality by each character's lower case, as the spec file's keys and names are matched.
inline bool EqualsIgnoringCase(const std::u16string& left, const WCHAR* right)
{
    const std::u16string other(right);
    if (left.size() != other.size())
    {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (towlower(left[i]) != towlower(other[i]))
        {
            return false;
        }
    }
    return true;
}
