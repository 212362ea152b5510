#pragma once
// Names of the File and Shortcut tables: "short|long" pairs, and the plain names a row may give.
#include <string>
#include <string_view>

namespace winplatform::msi
{

inline std::u16string LongName(const std::u16string& name)
{
    const auto bar = name.find(u'|');
    return bar == std::u16string::npos ? name : name.substr(bar + 1);
}

inline std::u16string ShortName(const std::u16string& name)
{
    return name.substr(0, name.find(u'|'));
}

// A name of one file in its folder: no separators, drive or stream colons, wildcards, nor a name
// of dots alone, so no row of the File table reaches outside its component's folder.
inline bool IsPlainFileName(std::u16string_view name)
{
    if (name.empty() || name.find_first_not_of(u'.') == std::u16string_view::npos)
        return false;
    for (const char16_t c : name)
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            return false;
    return true;
}

}  // namespace winplatform::msi
