/*
 * Collects named elements with attributes in memory and writes them out as a UTF-16 XML file. Add
 * and Remove change the store, Text renders it and Write saves what Text returns. One lock guards
 * the elements, and file access happens outside it.
 */
#include "app/CacheFile.h"

#include <stdexcept>

std::u16string EscapeCacheFileValue(const std::u16string& value)
{
    if (value.find_first_of(u"&<>'\"") == std::u16string::npos)
    {
        return value;
    }
    std::u16string out;
    out.reserve(value.size() + 16);
    // A single pass over the input, so the ampersands that the replacements bring in are not
    // escaped again. "R&D" grows from 3 to 7 characters.
    for (const WCHAR c : value)
    {
        switch (c)
        {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'\'':
                out += u"&apos;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void CacheFileStore::Add(const std::u16string& name, Attributes attributes, const WCHAR* text)
{
    // The empty attribute name is reserved for the element's body text; Text looks for that key,
    // and an entry the caller passed under it is overwritten.
    attributes[std::u16string()] = text != nullptr ? text : u"";
    const std::lock_guard<std::mutex> hold(m_lock);
    // A multimap inserts after the equal keys already stored.
    m_elements.emplace(name, std::move(attributes));
}

void CacheFileStore::Remove(const WCHAR* name, const std::u16string& attribute, const std::u16string& value)
{
    if (name == nullptr)
    {
        throw std::invalid_argument("RemoveCacheFileElements: no element name");
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    auto [at, end] = m_elements.equal_range(name);
    while (at != end)
    {
        // An empty attribute or value acts as a wildcard and removes all elements of that name, so
        // an attribute with an empty value cannot be singled out.
        bool matches = attribute.empty() || value.empty();
        if (!matches)
        {
            const auto found = at->second.find(attribute);
            matches = found != at->second.end() && found->second == value;
        }
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        at = matches ? m_elements.erase(at) : std::next(at);
    }
}

std::u16string CacheFileStore::Text() const
{
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<tavoInstallerCacheFile>\r\n";
    const std::lock_guard<std::mutex> hold(m_lock);
    const std::u16string* previous = nullptr;
    for (const auto& [name, attributes] : m_elements)
    {
        // Equal names lie next to each other in the multimap, so each group gets its heading once.
        if (previous == nullptr || *previous != name)
        {
            text += u"\r\n   <!-- " + name + u" -->\r\n";
        }
        previous = &name;
        // Element and attribute names are written unescaped, so callers must pass valid XML names.
        text += u"   <" + name;
        std::u16string body;
        for (const auto& [attribute, value] : attributes)
        {
            if (attribute.empty())
            {
                body = EscapeCacheFileValue(value);
            }
            else
            {
                text += u" " + attribute + u"=\"" + EscapeCacheFileValue(value) + u"\"";
            }
        }
        text += u">" + body + u"</" + name + u">\r\n";
    }
    text += u"\r\n</tavoInstallerCacheFile>\r\n";
    return text;
}

bool CacheFileStore::Write(const WCHAR* path) const
{
    // The byte order mark goes first, to match the declared UTF-16. Text takes the lock itself, so
    // it must not be held here.
    const std::u16string text = u"\xFEFF" + Text();
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    DWORD written = 0;
    // WriteFile counts bytes, not characters: 100 characters make 200 bytes.
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    // A short write counts as failure too. CREATE_ALWAYS has already emptied an earlier file by
    // then, so its old content is lost.
    const bool ok = WriteFile(file, text.data(), size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}
