#pragma once
// A named section of an ini file. A plain value: the IniFile it points to must outlive it, and so
// must the section for the items taken from it.
#include <string>
#include <vector>

#include "toolbox/StrictPath.h"

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class IniFile;
class IniItem;

class IniSection
{
public:
    IniSection() = default;
    IniSection(IniFile* file, std::u16string name) : m_file(file), m_name(std::move(name)) {}

    IniFile* GetFile() const { return m_file; }
    const std::u16string& GetName() const { return m_name; }

    bool FindItem(const WCHAR* key, IniItem& out) const;
    // Raises -33 when the file or the key is missing; answers whether `out` was set.
    bool GetItem(const WCHAR* key, IniItem& out) const;
    void GetAllItems(std::vector<IniItem>& out) const;
    // Removes the whole section from the file.
    void Delete() const;

    // Typed values. The raising forms raise -33 for a missing file or key; the trying forms answer
    // false and leave `out` alone. Text that does not convert raises the "_stscanf" failure.
    void GetValue(const WCHAR* key, std::u16string& out) const;
    bool TryGetValue(const WCHAR* key, std::u16string& out) const;
    void GetUnsigned(const WCHAR* key, DWORD& out) const;
    bool TryGetUnsigned(const WCHAR* key, DWORD& out) const;
    void GetUInt64(const WCHAR* key, ULONGLONG& out) const;
    bool TryGetUInt64(const WCHAR* key, ULONGLONG& out) const;
    void GetBool(const WCHAR* key, bool& out) const;
    bool TryGetBool(const WCHAR* key, bool& out) const;
    // The value validated as a path of the given kind and rules (StrictPath::Assign).
    void GetPath(const WCHAR* key, StrictPath& out, UINT flags) const;
    bool TryGetPath(const WCHAR* key, StrictPath& out, UINT flags) const;

private:
    IniFile* m_file = nullptr;
    std::u16string m_name;
};

}  // namespace TavoToolbox
