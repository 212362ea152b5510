/*
 * Each functor is built on the caller's stack, passed to one ForEach call and then asked or
 * dropped. Results leave through Found or through the caller's vector, which is appended to and
 * not cleared first.
 */
#pragma once
// The enumeration callbacks of IniFile::ForEach: name lookups and collecting handles.
#include <string>
#include <vector>

#include "toolbox/IniFile.h"
#include "toolbox/IniItem.h"
#include "toolbox/IniSection.h"

namespace TavoToolbox
{

// Looks for one name without regard to case and stops at the first match.
class ForEach_HasName : public IniFile::ForEach_Functor
{
public:
    explicit ForEach_HasName(const WCHAR* wanted) : m_wanted(wanted) {}
    bool operator()(const WCHAR* name) override;
    bool Found() const { return m_found; }

private:
    // Not copied: the text must stay valid while the enumeration runs.
    const WCHAR* m_wanted;
    bool m_found = false;
};

class ForEach_HasSection : public ForEach_HasName
{
public:
    using ForEach_HasName::ForEach_HasName;
};

class ForEach_HasItem : public ForEach_HasName
{
public:
    using ForEach_HasName::ForEach_HasName;
};

class ForEach_GetAllSections : public IniFile::ForEach_Functor
{
public:
    ForEach_GetAllSections(IniFile* file, std::vector<IniSection>& out) : m_file(file), m_out(out) {}
    bool operator()(const WCHAR* name) override;

private:
    // Handed to each collected section, which reads through it later, so the file object must
    // outlive them.
    IniFile* m_file;
    std::vector<IniSection>& m_out;
};

class ForEach_GetAllItems : public IniFile::ForEach_Functor
{
public:
    ForEach_GetAllItems(const IniSection* section, std::vector<IniItem>& out) : m_section(section), m_out(out)
    {
    }
    bool operator()(const WCHAR* name) override;

private:
    // The collected items reach the file through this section, so it must outlive them too.
    const IniSection* m_section;
    std::vector<IniItem>& m_out;
};

}  // namespace TavoToolbox
