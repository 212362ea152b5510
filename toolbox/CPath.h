#pragma once
// A path value: a wide text with the appending rule of Windows paths and a comparison that
// ignores case.
#include <string>

#include "toolbox/WinApi.h"

// True when the second character is ':' or '\' (a drive path or a UNC path).
bool IsAbsolutePath(const WCHAR* text);

class CPath
{
public:
    CPath() = default;
    CPath(const WCHAR* text) : m_text(text != nullptr ? text : u"") {}
    CPath(std::u16string text) : m_text(std::move(text)) {}
    virtual ~CPath() = default;
    CPath(const CPath&) = default;
    CPath& operator=(const CPath&) = default;

    CPath& operator=(const WCHAR* text)
    {
        m_text = text != nullptr ? text : u"";
        return *this;
    }
    CPath& operator=(const std::u16string& text)
    {
        m_text = text;
        return *this;
    }

    // An absolute part replaces the path; otherwise exactly one backslash separates the two and a
    // leading backslash of the part is dropped.
    CPath& Append(const WCHAR* part);
    // An absolute text becomes the path as it is; a relative one is joined to the current directory.
    CPath& Assign(const WCHAR* text);
    // The process's current directory.
    void SetToCurrentDirectory();
    // The text before the last backslash; empty without one.
    std::u16string GetDirectory() const;
    // The text after the last backslash; empty without one or when the path ends with it.
    std::u16string GetFileName() const;
    // The text after the last '.' of the last component; empty when there is none or the dot ends it.
    std::u16string GetExtension() const;

    const std::u16string& GetString() const { return m_text; }
    const WCHAR* c_str() const { return m_text.c_str(); }
    bool IsEmpty() const { return m_text.empty(); }
    // A null text raises E_FAIL (as an HRESULT exception).
    bool EqualsNoCase(const WCHAR* text) const;
    bool DiffersNoCase(const WCHAR* text) const { return !EqualsNoCase(text); }

private:
    std::u16string m_text;
};
