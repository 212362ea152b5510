/*
 * Looks up keys in one ini section and converts their text, leaving the enumeration to the IniFile
 * and the conversion to IniItem. Both families of typed getters end in FindItem: the raising ones
 * by way of GetItem, which first checks that the file exists, the trying ones directly, so that a
 * missing key is just a false answer. The conversion can still raise in either family.
 */
#include "toolbox/IniSection.h"

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/IniFile.h"
#include "toolbox/IniForEach.h"
#include "toolbox/IniItem.h"

namespace TavoToolbox
{

namespace
{

// The member pointer picks the conversion, so the lookup is written once for every type. When
// GetItem answers false, `out` keeps the caller's value.
template <typename T>
void GetTyped(const IniSection& section, const WCHAR* key, T& out, void (IniItem::*read)(T&) const)
{
    IniItem item;
    if (section.GetItem(key, item))
    {
        (item.*read)(out);
    }
}

template <typename T>
bool TryGetTyped(const IniSection& section, const WCHAR* key, T& out, void (IniItem::*read)(T&) const)
{
    IniItem item;
    if (!section.FindItem(key, item))
    {
        return false;
    }
    (item.*read)(out);
    return true;
}

}  // namespace

bool IniSection::FindItem(const WCHAR* key, IniItem& out) const
{
    ForEach_HasItem has(key);
    m_file->ForEach(has, m_name.c_str());
    if (!has.Found())
    {
        return false;
    }
    // The item carries the key as the caller spelled it, and is written only once the key has been
    // found.
    out = IniItem(this, key);
    return true;
}

bool IniSection::GetItem(const WCHAR* key, IniItem& out) const
{
    ErrorTrailEntry trail(9333u, m_file->GetPath().GetString());
    // Checked before the key, so that a missing file is reported as such and not as an undefined
    // item.
    if (!m_file->Exists())
    {
        RaiseError(ErrorCodes::BadData, u"The ini file does not exist.");
        return false;
    }
    if (!FindItem(key, out))
    {
        RaiseError(ErrorCodes::BadData, u"Ini item not defined: [%s] %s", m_name.c_str(), key);
        return false;
    }
    return true;
}

void IniSection::GetAllItems(std::vector<IniItem>& out) const
{
    // The collector needs `this` because an IniItem is built from a pointer to its section.
    ForEach_GetAllItems collect(this, out);
    m_file->ForEach(collect, m_name.c_str());
}

void IniSection::Delete() const
{
    // A null key with no data addresses the section as a whole rather than one entry in it.
    WritePrivateProfileStructW(m_name.c_str(), nullptr, nullptr, 0, m_file->GetPath().GetString());
}

void IniSection::GetValue(const WCHAR* key, std::u16string& out) const
{
    GetTyped(*this, key, out, &IniItem::GetValue);
}

bool IniSection::TryGetValue(const WCHAR* key, std::u16string& out) const
{
    return TryGetTyped(*this, key, out, &IniItem::GetValue);
}

void IniSection::GetUnsigned(const WCHAR* key, DWORD& out) const
{
    GetTyped(*this, key, out, &IniItem::GetUnsigned);
}

bool IniSection::TryGetUnsigned(const WCHAR* key, DWORD& out) const
{
    return TryGetTyped(*this, key, out, &IniItem::GetUnsigned);
}

void IniSection::GetUInt64(const WCHAR* key, ULONGLONG& out) const
{
    GetTyped(*this, key, out, &IniItem::GetUInt64);
}

bool IniSection::TryGetUInt64(const WCHAR* key, ULONGLONG& out) const
{
    return TryGetTyped(*this, key, out, &IniItem::GetUInt64);
}

void IniSection::GetBool(const WCHAR* key, bool& out) const
{
    GetTyped(*this, key, out, &IniItem::GetBool);
}

bool IniSection::TryGetBool(const WCHAR* key, bool& out) const
{
    return TryGetTyped(*this, key, out, &IniItem::GetBool);
}

// The extra `flags` argument does not fit the member pointer GetTyped takes, so the lookup is
// spelled out here and in TryGetPath.
void IniSection::GetPath(const WCHAR* key, StrictPath& out, UINT flags) const
{
    IniItem item;
    if (GetItem(key, item))
    {
        item.GetPath(out, flags);
    }
}

// True says that the key exists; a value that is refused as a path raises and does not turn into
// false.
bool IniSection::TryGetPath(const WCHAR* key, StrictPath& out, UINT flags) const
{
    IniItem item;
    if (!FindItem(key, item))
    {
        return false;
    }
    item.GetPath(out, flags);
    return true;
}

}  // namespace TavoToolbox
