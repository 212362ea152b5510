#pragma once
// A key of an ini section. A plain value: the IniSection it points to must outlive it. A missing
// key reads as the empty text.
#include <string>

#include "toolbox/StrictPath.h"

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class IniSection;

class IniItem
{
public:
    IniItem() = default;
    IniItem(const IniSection* section, std::u16string key) : m_section(section), m_key(std::move(key)) {}

    const IniSection* GetSection() const { return m_section; }
    const std::u16string& GetKey() const { return m_key; }

    // The value whole, however long.
    void GetValue(std::u16string& out) const;
    // Empty text gives 0; otherwise "%lu". A number too large for 32 bits raises "_stscanf".
    void GetUnsigned(DWORD& out) const;
    // Empty text gives 0; otherwise "%I64u". A number too large for 64 bits raises "_stscanf".
    void GetUInt64(ULONGLONG& out) const;
    // Empty text gives false; "true" and "false" in any case; otherwise "%d", non-zero is true.
    void GetBool(bool& out) const;
    // The whole value assigned to `out` with the given kind and rules: a value too long for a path
    // is refused (-41) unless `out` allows cutting.
    void GetPath(StrictPath& out, UINT flags) const;

    // Answers whether the file was written; a failure is also written to the debug log.
    bool SetValue(const WCHAR* value) const;
    bool SetUnsigned(DWORD value) const;

private:
    const IniSection* m_section = nullptr;
    std::u16string m_key;
};

}  // namespace TavoToolbox
