#pragma once
// A property of an installed product read through MsiGetProductInfoW, sized as the call asks.
#include <string>

#include "msi.h"

namespace winplatform::msi
{

// "" for an unknown product or property, or one that has no value.
inline std::u16string InstalledProductInfo(const WCHAR* product, const WCHAR* attribute)
{
    WCHAR empty[1] = {};
    DWORD length = 0;
    if (MsiGetProductInfoW(product, attribute, empty, &length) != ERROR_MORE_DATA)
        return {};
    std::u16string value(length + 1, u'\0');
    ++length;
    if (MsiGetProductInfoW(product, attribute, value.data(), &length) != ERROR_SUCCESS)
        return {};
    value.resize(length);
    return value;
}

}  // namespace winplatform::msi
