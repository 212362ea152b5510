/*
 * Each callback answers whether the enumeration goes on: the name lookup ends it at the first
 * match, while the two collectors take every name.
 */
#include "toolbox/IniForEach.h"

namespace TavoToolbox
{

bool ForEach_HasName::operator()(const WCHAR* name)
{
    if (_wcsicmp(name, m_wanted) == 0)
    {
        m_found = true;
        return false;
    }
    return true;
}

bool ForEach_GetAllSections::operator()(const WCHAR* name)
{
    m_out.emplace_back(m_file, name);
    return true;
}

bool ForEach_GetAllItems::operator()(const WCHAR* name)
{
    m_out.emplace_back(m_section, name);
    return true;
}

}  // namespace TavoToolbox
