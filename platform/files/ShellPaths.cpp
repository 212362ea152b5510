// The light-weight shell utility library's path and URL helpers.
#include <algorithm>
#include <string>
#include <vector>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FileInfo.h"
#include "shlwapi.h"
#include "winerror.h"

namespace
{

bool IsSlash(WCHAR c)
{
    return c == u'\\' || c == u'/';
}

// Counts UTF-16 units up to the NUL; the pointer must not be null, so callers test it first.
size_t Length(LPCWSTR s)
{
    return std::char_traits<char16_t>::length(s);
}

// "C:\" and "\" and "\\server\share" are roots: their backslash stays.
bool IsRoot(LPCWSTR path)
{
    const size_t n = Length(path);
    if (n == 1 && IsSlash(path[0]))
    {
        return true;
    }
    if (n == 3 && path[1] == u':' && IsSlash(path[2]))
    {
        return true;
    }
    if (n >= 2 && IsSlash(path[0]) && IsSlash(path[1]))
    {
        // "\\server" or "\\server\share" (no further separators)
        size_t separators = 0;
        // Counting starts behind the two leading slashes: "\\server\share" has one separator and
        // is a root, while "\\server\share\" has two, so its last backslash may be removed.
        for (size_t i = 2; i < n; ++i)
        {
            separators += IsSlash(path[i]) ? 1 : 0;
        }
        return separators <= 1;
    }
    return false;
}

}  // namespace

BOOL WINAPI PathFileExistsW(LPCWSTR pszPath)
{
    if (!pszPath)
    {
        return FALSE;
    }
    // Folders count as existing too, since any attributes at all will do.
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI PathIsDirectoryW(LPCWSTR pszPath)
{
    if (!pszPath)
    {
        return FALSE;
    }
    const DWORD attributes = GetFileAttributesW(pszPath);
    // The true result is the attribute bit itself and not 1, so callers should test for non-zero
    // and not compare with TRUE.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
               ? FILE_ATTRIBUTE_DIRECTORY
               : FALSE;
}

// Works in place and expects a buffer of MAX_PATH characters. It returns the address of the
// terminating NUL, where a caller can go on writing. An empty string stays empty, as a backslash
// would turn it into a root.
LPWSTR WINAPI PathAddBackslashW(LPWSTR pszPath)
{
    if (!pszPath)
    {
        return nullptr;
    }
    size_t n = Length(pszPath);
    if (n > 0 && pszPath[n - 1] != u'\\')
    {
        // The backslash and the NUL must both fit: 258 characters grow to 259 plus NUL, while 259
        // are refused with the text unchanged.
        if (n + 1 >= MAX_PATH)
        {
            return nullptr;
        }
        pszPath[n++] = u'\\';
        pszPath[n] = 0;
    }
    return pszPath + n;
}

// Returns the address where the backslash was, now a NUL, or that of the last character when
// nothing was removed. In a root such as "C:\" that last character is the backslash which stays.
LPWSTR WINAPI PathRemoveBackslashW(LPWSTR pszPath)
{
    if (!pszPath)
    {
        return nullptr;
    }
    const size_t n = Length(pszPath);
    if (n == 0)
    {
        return pszPath;
    }
    if (pszPath[n - 1] == u'\\' && !IsRoot(pszPath))
    {
        pszPath[n - 1] = 0;
        return pszPath + n - 1;
    }
    return pszPath + n - 1;
}

BOOL WINAPI PathIsRelativeW(LPCWSTR pszPath)
{
    if (!pszPath || !*pszPath)
    {
        return TRUE;
    }
    if (pszPath[0] == u'\\')
    {
        return FALSE;
    }
    // A drive letter is enough: "c:rel" counts as not relative, although it has no leading
    // backslash.
    if (pszPath[0] && pszPath[1] == u':')
    {
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI PathIsUNCW(LPCWSTR pszPath)
{
    // The tests run left to right and stop at the first mismatch, so a string shorter than three
    // characters is not read past its NUL. "\\?\" paths are not UNC here.
    return pszPath && pszPath[0] == u'\\' && pszPath[1] == u'\\' && pszPath[2] != u'?';
}

UINT WINAPI PathGetCharTypeW(WCHAR ch)
{
    // The order of the tests matters: what is invalid, wild or a separator must be gone before the
    // rest is sorted into long and short name characters.
    if (ch < u' ' || ch == u'"' || ch == u'<' || ch == u'>' || ch == u'|')
    {
        return GCT_INVALID;
    }
    if (ch == u'*' || ch == u'?')
    {
        return GCT_WILD;
    }
    if (ch == u'\\' || ch == u'/' || ch == u':')
    {
        return GCT_SEPARATOR;
    }
    if (ch >= 0x80)
    {
        return GCT_LFNCHAR | GCT_SHORTCHAR;
    }
    // These characters are allowed in long names but not in 8.3 short ones.
    switch (ch)
    {
        case u' ':
        case u'+':
        case u',':
        case u';':
        case u'=':
        case u'[':
        case u']':
            return GCT_LFNCHAR;
        default:
            return GCT_LFNCHAR | GCT_SHORTCHAR;
    }
}

// Joins the two parts first, then splits the result at backslashes and puts it together again
// without "." and "..". pszDest needs room for MAX_PATH characters; it is emptied when the result
// is too long.
LPWSTR WINAPI PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile)
{
    if (!pszDest || (!pszDir && !pszFile))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string out;
    // Both inputs are copied before anything is written, so pszDest may be the same buffer as
    // either of them.
    const std::u16string file = pszFile ? pszFile : u"";
    const std::u16string dir = pszDir ? pszDir : u"";
    if (file.empty())
    {
        out = dir;
    }
    else if (dir.empty() || !PathIsRelativeW(file.c_str()))
    {
        // An absolute file wins; "\x" takes the directory's drive.
        if (file[0] == u'\\' && !(file.size() > 1 && file[1] == u'\\') && dir.size() >= 2 && dir[1] == u':')
        {
            // With "C:\a\b" and "\x" this gives "C:" + "\x" = "C:\x".
            out = dir.substr(0, 2) + file;
        }
        else
        {
            out = file;
        }
    }
    else
    {
        out = dir;
        if (!out.empty() && out.back() != u'\\')
        {
            out += u'\\';
        }
        out += file;
    }
    // "." and ".." are folded away as the canonicaliser does.
    std::u16string canonical;
    // The drive or the leading "\\" is set aside, so that folding only works on what follows it.
    size_t i = 0;
    std::u16string prefix;
    if (out.size() >= 2 && out[1] == u':')
    {
        prefix = out.substr(0, 2);
        i = 2;
    }
    else if (out.rfind(u"\\\\", 0) == 0)
    {
        prefix = u"\\\\";
        i = 2;
    }
    std::u16string rest = out.substr(i);
    std::u16string result;
    size_t pos = 0;
    std::vector<std::u16string> parts;
    // Splitting drops empty parts, so the outer backslashes are remembered here and put back at
    // the end.
    bool leading = !rest.empty() && rest[0] == u'\\';
    bool trailing = !rest.empty() && rest.back() == u'\\';
    // The bound includes rest.size() so that the last part is handled; at that position substr
    // gives an empty part, which is skipped.
    while (pos <= rest.size())
    {
        size_t next = rest.find(u'\\', pos);
        if (next == std::u16string::npos)
        {
            next = rest.size();
        }
        const std::u16string part = rest.substr(pos, next - pos);
        if (part == u"..")
        {
            // A ".." with nothing left to remove is dropped, so "C:\..\x" becomes "C:\x" and does
            // not climb above the drive.
            if (!parts.empty())
            {
                parts.pop_back();
            }
        }
        else if (!part.empty() && part != u".")
        {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    result = prefix;
    if (leading)
    {
        result += u'\\';
    }
    for (size_t k = 0; k < parts.size(); ++k)
    {
        if (k)
        {
            result += u'\\';
        }
        result += parts[k];
    }
    // A bare drive also gets its backslash: "C:" alone becomes "C:\", the root. "C:x" has a part
    // and stays as it is.
    if ((trailing && !parts.empty()) ||
        (prefix.size() == 2 && prefix[1] == u':' && parts.empty() && !leading))
    {
        result += u'\\';
    }
    // A relative path that folds to nothing, such as "a\..", gives "\".
    if (result.empty())
    {
        result = u"\\";
    }
    // 259 characters plus the NUL are the most that fit.
    if (result.size() >= MAX_PATH)
    {
        pszDest[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::copy(result.begin(), result.end(), pszDest);
    pszDest[result.size()] = 0;
    return pszDest;
}

BOOL WINAPI PathAppendW(LPWSTR pszPath, LPCWSTR pszMore)
{
    if (!pszPath || !pszMore)
    {
        return FALSE;
    }
    // A "more" part is appended even when it starts with a backslash (unless it is UNC).
    LPCWSTR more = pszMore;
    // Without its leading backslashes the part is relative for PathCombineW; otherwise "\x" would
    // replace the whole folder and keep only the drive.
    if (!PathIsUNCW(more))
    {
        while (*more == u'\\')
        {
            ++more;
        }
    }
    // PathCombineW empties its target when the result is too long; with a local buffer pszPath
    // keeps its text on failure.
    WCHAR combined[MAX_PATH];
    if (!PathCombineW(combined, pszPath, more))
    {
        return FALSE;
    }
    const size_t n = Length(combined);
    // The one extra character copied is the NUL.
    std::copy(combined, combined + n + 1, pszPath);
    return TRUE;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath)
{
    if (!pszPath)
    {
        return nullptr;
    }
    LPCWSTR last = pszPath;
    for (LPCWSTR p = pszPath; *p; ++p)
    {
        // A separator starts a new name only when a character other than a slash follows. The
        // closing one in "C:\dir\" does not, so the result is "dir\" and not an empty name.
        if ((*p == u'\\' || *p == u':' || *p == u'/') && p[1] && p[1] != u'\\' && p[1] != u'/')
        {
            last = p + 1;
        }
    }
    return const_cast<LPWSTR>(last);
}

LPWSTR WINAPI PathFindExtensionW(LPCWSTR pszPath)
{
    if (!pszPath)
    {
        return nullptr;
    }
    LPCWSTR dot = nullptr;
    LPCWSTR p = pszPath;
    for (; *p; ++p)
    {
        // A dot counts only while no backslash or space follows it, so the one in "C:\a.b\noext"
        // is forgotten.
        if (*p == u'\\' || *p == u' ')
        {
            dot = nullptr;
        }
        else if (*p == u'.')
        {
            dot = p;
        }
    }
    // Without an extension the result is the address of the NUL, an empty string, so callers need
    // no null test for a valid path.
    return const_cast<LPWSTR>(dot ? dot : p);
}

// Builds the whole escaped text first and copies it only if it fits, so a buffer that is too small
// is left untouched.
HRESULT WINAPI UrlEscapeW(LPCWSTR pszUrl, LPWSTR pszEscaped, LPDWORD pcchEscaped, DWORD dwFlags)
{
    if (!pszUrl || !pszEscaped || !pcchEscaped || *pcchEscaped == 0)
    {
        return E_INVALIDARG;
    }
    std::u16string out;
    bool inExtra = false;  // after '?' or '#' nothing more is escaped, unless a segment is asked
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto escapeByte = [&](unsigned byte)
    {
        out += u'%';
        out += static_cast<char16_t>(kHex[byte >> 4]);
        out += static_cast<char16_t>(kHex[byte & 15]);
    };
    for (LPCWSTR p = pszUrl; *p; ++p)
    {
        const WCHAR c = *p;
        if (!(dwFlags & URL_ESCAPE_SEGMENT_ONLY) && !inExtra && (c == u'?' || c == u'#'))
        {
            inExtra = true;
            out += c;
            continue;
        }
        bool escape = false;
        if (dwFlags & URL_ESCAPE_SPACES_ONLY)
        {
            escape = c == u' ';
        }
        else if (!inExtra)
        {
            // '%' stays unless asked for, so text that is already escaped is not escaped twice.
            // Characters from 0x80 up pass unchanged without URL_ESCAPE_AS_UTF8.
            escape = c <= 0x20 || c == 0x7F || c == u'"' || c == u'<' || c == u'>' || c == u'{' ||
                     c == u'}' || c == u'|' || c == u'\\' || c == u'^' || c == u'[' || c == u']' ||
                     c == u'`' || (c == u'%' && (dwFlags & URL_ESCAPE_PERCENT)) ||
                     ((dwFlags & URL_ESCAPE_SEGMENT_ONLY) && (c == u'/' || c == u'?' || c == u'#')) ||
                     (c >= 0x80 && (dwFlags & URL_ESCAPE_AS_UTF8));
        }
        if (!escape)
        {
            out += c;
        }
        else if (c < 0x80)
        {
            escapeByte(c);
        }
        else
        {
            // UTF-8 bytes of the character (surrogate pairs joined).
            char32_t cp = c;
            // Reading p[1] is within the string, as *p is not the NUL.
            if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
            {
                // Each half carries ten bits: D83D DE00 gives 10000 + F400 + 200 = 1F600. The
                // second half is skipped, as it is already used.
                cp = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
                ++p;
            }
            if (cp < 0x800)
            {
                // The high bits go into the lead byte and six into each byte after it: U+00E9
                // gives C3 A9, written "%C3%A9".
                escapeByte(0xC0 | (cp >> 6));
                escapeByte(0x80 | (cp & 0x3F));
            }
            else if (cp < 0x10000)
            {
                escapeByte(0xE0 | (cp >> 12));
                escapeByte(0x80 | ((cp >> 6) & 0x3F));
                escapeByte(0x80 | (cp & 0x3F));
            }
            else
            {
                escapeByte(0xF0 | (cp >> 18));
                escapeByte(0x80 | ((cp >> 12) & 0x3F));
                escapeByte(0x80 | ((cp >> 6) & 0x3F));
                escapeByte(0x80 | (cp & 0x3F));
            }
        }
    }
    // On failure the size returned counts the NUL, so it can be used to allocate a buffer; on
    // success it does not.
    if (out.size() + 1 > *pcchEscaped)
    {
        *pcchEscaped = static_cast<DWORD>(out.size() + 1);
        return E_POINTER;
    }
    std::copy(out.begin(), out.end(), pszEscaped);
    pszEscaped[out.size()] = 0;
    *pcchEscaped = static_cast<DWORD>(out.size());
    return S_OK;
}
