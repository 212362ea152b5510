/*
 * Joins and splits Windows paths as plain text, without looking at the disk except to ask for the
 * current directory. Assign builds on Append, which decides between replacing and joining.
 */
#include "toolbox/CPath.h"

#include <stdexcept>

// A drive path, or a UNC path: two leading backslashes. A one-letter folder ("x\\setup.exe") is
// relative, though its second character is a backslash too.
bool IsAbsolutePath(const WCHAR* text)
{
    // The test of the first character comes first so that the second is read only when it exists.
    return text != nullptr && text[0] != u'\0' && (text[1] == u':' || (text[0] == u'\\' && text[1] == u'\\'));
}

CPath& CPath::Append(const WCHAR* part)
{
    if (part == nullptr || part[0] == u'\0')
    {
        return *this;
    }
    if (IsAbsolutePath(part))
    {
        m_text = part;
        return *this;
    }
    // At most one backslash can lead here, since two make an absolute path: C:\Dir and \a.txt give
    // C:\Dir\a.txt.
    if (part[0] == u'\\')
    {
        ++part;
    }
    if (!m_text.empty() && m_text.back() != u'\\')
    {
        m_text.push_back(u'\\');
    }
    m_text += part;
    return *this;
}

CPath& CPath::Assign(const WCHAR* text)
{
    if (text != nullptr && IsAbsolutePath(text))
    {
        m_text = text;
        return *this;
    }
    // A null or empty text ends as the current directory itself, because Append then adds nothing.
    SetToCurrentDirectory();
    return Append(text);
}

void CPath::SetToCurrentDirectory()
{
    WCHAR folder[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    // For a buffer that is too small the call returns the size it needs, so the path becomes
    // empty.
    m_text.assign(folder, length < MAX_PATH ? length : 0);
}

std::u16string CPath::GetDirectory() const
{
    const size_t slash = m_text.find_last_of(u'\\');
    return slash == std::u16string::npos ? std::u16string() : m_text.substr(0, slash);
}

std::u16string CPath::GetFileName() const
{
    const size_t slash = m_text.find_last_of(u'\\');
    return slash == std::u16string::npos ? std::u16string() : m_text.substr(slash + 1);
}

std::u16string CPath::GetExtension() const
{
    const size_t slash = m_text.find_last_of(u"\\/");
    const size_t dot = m_text.find_last_of(u'.');
    // A dot before the last separator belongs to a folder: C:\v1.2\setup has no extension.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash) ||
        dot + 1 == m_text.size())
    {
        return {};
    }
    return m_text.substr(dot + 1);
}

bool CPath::EqualsNoCase(const WCHAR* text) const
{
    if (text == nullptr)
    {
        throw static_cast<HRESULT>(E_FAIL);
    }
    return _wcsicmp(m_text.c_str(), text) == 0;
}
