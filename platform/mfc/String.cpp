// CStringW over std::u16string.
#include <afxwin.h>

#include <algorithm>
#include <vector>

namespace
{

// Measures, converts, then trims. The -1 length makes both calls count the terminator, so "ansi"
// measures 5, fills 5 units and is resized to 4. A failed measurement gives 0 and ends as an empty
// string; null and "" are answered without any conversion.
std::u16string FromAnsi(const char* psz)
{
    if (!psz || !*psz)
    {
        return {};
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, psz, -1, nullptr, 0);
    std::u16string text(static_cast<size_t>(std::max(length, 1)), u'\0');
    MultiByteToWideChar(CP_ACP, 0, psz, -1, text.data(), length);
    text.resize(static_cast<size_t>(std::max(length - 1, 0)));
    return text;
}

// A null or empty set matches nothing, so trimming with one removes nothing and SpanExcluding with
// one returns the whole string. A null character is never found, because it ends the set.
bool InSet(WCHAR ch, const WCHAR* set)
{
    for (; set && *set; ++set)
    {
        if (*set == ch)
        {
            return true;
        }
    }
    return false;
}

bool IsBlank(WCHAR ch)
{
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\v' || ch == u'\f';
}

// The index and count arguments of Mid, Right, Insert and Delete are brought into range here
// instead of being rejected. The upper bound is applied last.
int Clamp(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

}  // namespace

// Null is taken as the empty string here and in the pointer assignment, since std::u16string must
// not be built from null.
CStringW::CStringW(const WCHAR* psz) : m_text(psz ? psz : u"") {}

// Copies exactly nLength units, so the source needs no terminator and may contain null characters.
// Mid relies on this to copy out of the middle of a string.
CStringW::CStringW(const WCHAR* pch, int nLength)
    : m_text(pch && nLength > 0 ? std::u16string(pch, static_cast<size_t>(nLength)) : std::u16string())
{
}

// The max comes before the cast because a negative count turned into size_t would ask for an
// enormous string.
CStringW::CStringW(WCHAR ch, int nRepeat) : m_text(static_cast<size_t>(std::max(nRepeat, 0)), ch) {}

CStringW::CStringW(const char* psz) : m_text(FromAnsi(psz)) {}

CStringW& CStringW::operator=(const WCHAR* psz)
{
    m_text = psz ? psz : u"";
    return *this;
}

CStringW& CStringW::operator=(WCHAR ch)
{
    // The result has length 1 whatever the character is, so assigning u'\0' does not give an empty
    // string.
    m_text.assign(1, ch);
    return *this;
}

CStringW& CStringW::operator=(const char* psz)
{
    m_text = FromAnsi(psz);
    return *this;
}

WCHAR CStringW::GetAt(int iChar) const
{
    return iChar >= 0 && iChar < GetLength() ? m_text[static_cast<size_t>(iChar)] : u'\0';
}

void CStringW::SetAt(int iChar, WCHAR ch)
{
    if (iChar >= 0 && iChar < GetLength())
    {
        m_text[static_cast<size_t>(iChar)] = ch;
    }
}

CStringW& CStringW::operator+=(const CStringW& str)
{
    // Adds the whole stored text, including null characters inside it, whereas the pointer
    // overload stops at the first one.
    m_text += str.m_text;
    return *this;
}

CStringW& CStringW::operator+=(const WCHAR* psz)
{
    Append(psz);
    return *this;
}

CStringW& CStringW::operator+=(WCHAR ch)
{
    m_text += ch;
    return *this;
}

void CStringW::Append(const WCHAR* psz)
{
    if (psz)
    {
        m_text += psz;
    }
}

void CStringW::Append(const WCHAR* pch, int nLength)
{
    if (pch && nLength > 0)
    {
        m_text.append(pch, static_cast<size_t>(nLength));
    }
}

void CStringW::AppendChar(WCHAR ch)
{
    m_text += ch;
}

void CStringW::SetString(const WCHAR* psz)
{
    *this = psz;
}

// The temporary is complete before the assignment, so pch may point into this string's own text.
void CStringW::SetString(const WCHAR* pch, int nLength)
{
    *this = CStringW(pch, nLength);
}

// Compares up to the first null character, so text stored after one has no influence. A null
// argument counts as the empty string.
int CStringW::Compare(const WCHAR* psz) const
{
    return wcscmp(m_text.c_str(), psz ? psz : u"");
}

int CStringW::CompareNoCase(const WCHAR* psz) const
{
    return _wcsicmp(m_text.c_str(), psz ? psz : u"");
}

CStringW CStringW::Mid(int iFirst) const
{
    return Mid(iFirst, GetLength());
}

// Out-of-range requests shrink instead of failing. With the 12 units of "Hello, World", Mid(7, 40)
// clamps the count to 5 and gives "World"; Mid(40, 1) clamps the start to 12 and the count to 0.
CStringW CStringW::Mid(int iFirst, int nCount) const
{
    // The start has to be clamped first, because the limit for the count is what remains after it.
    iFirst = Clamp(iFirst, 0, GetLength());
    nCount = Clamp(nCount, 0, GetLength() - iFirst);
    return CStringW(m_text.c_str() + iFirst, nCount);
}

CStringW CStringW::Left(int nCount) const
{
    return Mid(0, nCount);
}

// For a length of 12, Right(5) becomes Mid(7, 5). A count above the length gives the whole string
// and a negative one gives an empty string.
CStringW CStringW::Right(int nCount) const
{
    nCount = Clamp(nCount, 0, GetLength());
    return Mid(GetLength() - nCount, nCount);
}

CStringW CStringW::SpanIncluding(const WCHAR* pszCharSet) const
{
    int n = 0;
    while (n < GetLength() && InSet(m_text[static_cast<size_t>(n)], pszCharSet))
    {
        ++n;
    }
    return Left(n);
}

CStringW CStringW::SpanExcluding(const WCHAR* pszCharSet) const
{
    int n = 0;
    while (n < GetLength() && !InSet(m_text[static_cast<size_t>(n)], pszCharSet))
    {
        ++n;
    }
    return Left(n);
}

CStringW& CStringW::MakeUpper()
{
    // Maps unit by unit in place, so the length never changes and a letter whose upper case would
    // take several units is not expanded.
    for (char16_t& c : m_text)
    {
        c = towupper(c);
    }
    return *this;
}

CStringW& CStringW::MakeLower()
{
    for (char16_t& c : m_text)
    {
        c = towlower(c);
    }
    return *this;
}

CStringW& CStringW::MakeReverse()
{
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

int CStringW::Replace(WCHAR chOld, WCHAR chNew)
{
    int count = 0;
    for (char16_t& c : m_text)
    {
        if (c == chOld)
        {
            c = chNew;
            ++count;
        }
    }
    return count;
}

// Builds the new text beside the old one. Returning early for an empty search string matters: it
// would match at every position without moving forward, and the loop would never end.
int CStringW::Replace(const WCHAR* pszOld, const WCHAR* pszNew)
{
    if (!pszOld || !*pszOld)
    {
        return 0;
    }
    const std::u16string from(pszOld);
    const std::u16string to(pszNew ? pszNew : u"");
    int count = 0;
    std::u16string result;
    size_t at = 0;
    // The search resumes after the match in the original text, so inserted text is never searched
    // again. Replacing "-" by "+-" in "a-b-c" therefore stops after two matches with "a+-b+-c".
    for (size_t found; (found = m_text.find(from, at)) != std::u16string::npos; at = found + from.size())
    {
        result.append(m_text, at, found - at);
        result += to;
        ++count;
    }
    result.append(m_text, at, std::u16string::npos);
    m_text = std::move(result);
    return count;
}

int CStringW::Remove(WCHAR chRemove)
{
    const size_t before = m_text.size();
    // std::remove only moves the kept units forward and returns their new end; the erase then cuts
    // off the leftover tail.
    m_text.erase(std::remove(m_text.begin(), m_text.end(), chRemove), m_text.end());
    return static_cast<int>(before - m_text.size());
}

int CStringW::Insert(int iIndex, WCHAR ch)
{
    // A negative index inserts at the front and one past the end appends. The return value is the
    // new length, not the position.
    m_text.insert(static_cast<size_t>(Clamp(iIndex, 0, GetLength())), 1, ch);
    return GetLength();
}

int CStringW::Insert(int iIndex, const WCHAR* psz)
{
    m_text.insert(static_cast<size_t>(Clamp(iIndex, 0, GetLength())), psz ? psz : u"");
    return GetLength();
}

// Clamped in the same way as Mid: the start first, then the count to what remains. Deleting past
// the end is therefore harmless and returns the unchanged length.
int CStringW::Delete(int iIndex, int nCount)
{
    iIndex = Clamp(iIndex, 0, GetLength());
    nCount = Clamp(nCount, 0, GetLength() - iIndex);
    m_text.erase(static_cast<size_t>(iIndex), static_cast<size_t>(nCount));
    return GetLength();
}

CStringW& CStringW::Trim()
{
    // Trimming the right end first leaves fewer units for the erase in TrimLeft to move.
    return TrimRight().TrimLeft();
}

CStringW& CStringW::Trim(WCHAR chTarget)
{
    return TrimRight(chTarget).TrimLeft(chTarget);
}

CStringW& CStringW::Trim(const WCHAR* pszTargets)
{
    return TrimRight(pszTargets).TrimLeft(pszTargets);
}

CStringW& CStringW::TrimLeft()
{
    size_t n = 0;
    while (n < m_text.size() && IsBlank(m_text[n]))
    {
        ++n;
    }
    // The blanks are counted first and erased in one step, so the remaining text moves only once.
    m_text.erase(0, n);
    return *this;
}

CStringW& CStringW::TrimLeft(WCHAR chTarget)
{
    // Turns the single character into a terminated set for the set overload. A target of 0 makes
    // that set empty, so nothing is trimmed.
    const WCHAR set[2] = {chTarget, 0};
    return TrimLeft(set);
}

CStringW& CStringW::TrimLeft(const WCHAR* pszTargets)
{
    size_t n = 0;
    while (n < m_text.size() && InSet(m_text[n], pszTargets))
    {
        ++n;
    }
    m_text.erase(0, n);
    return *this;
}

CStringW& CStringW::TrimRight()
{
    while (!m_text.empty() && IsBlank(m_text.back()))
    {
        m_text.pop_back();
    }
    return *this;
}

CStringW& CStringW::TrimRight(WCHAR chTarget)
{
    const WCHAR set[2] = {chTarget, 0};
    return TrimRight(set);
}

CStringW& CStringW::TrimRight(const WCHAR* pszTargets)
{
    while (!m_text.empty() && InSet(m_text.back(), pszTargets))
    {
        m_text.pop_back();
    }
    return *this;
}

int CStringW::Find(WCHAR ch, int iStart) const
{
    // A start equal to the length is refused here, while the substring overload accepts it,
    // because an empty substring can still be found at the very end.
    if (iStart < 0 || iStart >= GetLength())
    {
        return -1;
    }
    const size_t at = m_text.find(ch, static_cast<size_t>(iStart));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CStringW::Find(const WCHAR* pszSub, int iStart) const
{
    if (!pszSub || iStart < 0 || iStart > GetLength())
    {
        return -1;
    }
    const size_t at = m_text.find(pszSub, static_cast<size_t>(iStart));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CStringW::ReverseFind(WCHAR ch) const
{
    const size_t at = m_text.rfind(ch);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CStringW::FindOneOf(const WCHAR* pszCharSet) const
{
    for (int i = 0; i < GetLength(); ++i)
    {
        if (InSet(m_text[static_cast<size_t>(i)], pszCharSet))
        {
            return i;
        }
    }
    return -1;
}

// iStart carries the position between calls: start it at 0 and stop when it becomes -1. With
// "a;;b;c" and ";" the calls return a, b and c and leave 2, 5 and 7; the fourth sets -1. Runs of
// separators yield no empty tokens.
CStringW CStringW::Tokenize(const WCHAR* pszTokens, int& iStart) const
{
    if (iStart < 0)
    {
        return CStringW();
    }
    int at = iStart;
    while (at < GetLength() && InSet(m_text[static_cast<size_t>(at)], pszTokens))
    {
        ++at;
    }
    // Only separators or nothing remained. The -1 is the end signal, and a further call with it
    // returns empty at once.
    if (at >= GetLength())
    {
        iStart = -1;
        return CStringW();
    }
    int end = at;
    while (end < GetLength() && !InSet(m_text[static_cast<size_t>(end)], pszTokens))
    {
        ++end;
    }
    // Steps over the separator that ended the token. After the last token this can be one past the
    // length, which the next call turns into -1.
    iStart = end + 1;
    return Mid(at, end - at);
}

void CStringW::FormatV(const WCHAR* pszFormat, va_list args)
{
    // Measuring consumes an argument list, so it runs on a copy and leaves args intact for the
    // real formatting pass.
    va_list measure;
    va_copy(measure, args);
    const int length = _vscwprintf(pszFormat ? pszFormat : u"", measure);
    va_end(measure);
    if (length < 0)
    {
        m_text.clear();
        return;
    }
    // One unit more than the measured length leaves room for the terminator, which the resize
    // afterwards drops from the stored text.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    _vsnwprintf(text.data(), text.size(), pszFormat, args);
    text.resize(static_cast<size_t>(length));
    // The old text is replaced only after formatting is done, so an argument may point into this
    // string.
    m_text = std::move(text);
}

void CStringW::Format(const WCHAR* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CStringW::Format(UINT nFormatID, ...)
{
    CStringW format;
    // If the string cannot be loaded, format stays empty and so does the result.
    format.LoadString(nFormatID);
    va_list args;
    va_start(args, nFormatID);
    FormatV(format, args);
    va_end(args);
}

void CStringW::AppendFormat(const WCHAR* pszFormat, ...)
{
    // Formats into a separate string, so existing text can serve as an argument and survives when
    // formatting fails.
    CStringW more;
    va_list args;
    va_start(args, pszFormat);
    more.FormatV(pszFormat, args);
    va_end(args);
    m_text += more.m_text;
}

void CStringW::FormatMessage(const WCHAR* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    LPWSTR buffer = nullptr;
    // With the allocate flag the function expects the address of a pointer in its buffer
    // parameter, hence the cast, and stores a buffer there that LocalFree must release.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        pszFormat, 0, 0, reinterpret_cast<LPWSTR>(&buffer), 0, &args);
    va_end(args);
    // On failure the buffer is still null and the length is 0, so the string becomes empty;
    // LocalFree accepts null.
    m_text.assign(buffer ? buffer : u"", length);
    LocalFree(buffer);
}

BOOL CStringW::LoadString(UINT nID)
{
    // Looks in the current resource module and then in the program. When neither has the string,
    // the result is FALSE and the text is unchanged.
    const HINSTANCE module = AfxFindStringResourceHandle(nID);
    return module ? LoadString(module, nID) : FALSE;
}

BOOL CStringW::LoadString(HINSTANCE hInstance, UINT nID)
{
    const WCHAR* text = nullptr;
    // A buffer size of 0 makes LoadStringW store a pointer to the resource itself. That text is
    // not necessarily terminated, so it must be copied by the returned length.
    const int length = LoadStringW(hInstance, nID, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text)
    {
        return FALSE;
    }
    m_text.assign(text, static_cast<size_t>(length));
    return TRUE;
}

WCHAR* CStringW::GetBuffer()
{
    return m_text.data();
}

// Grows the text to the requested length but never shortens it. The caller may write
// nMinBufferLength units plus a terminator, then must call ReleaseBuffer, since until then the
// length includes the padding.
WCHAR* CStringW::GetBuffer(int nMinBufferLength)
{
    if (nMinBufferLength > GetLength())
    {
        m_text.resize(static_cast<size_t>(nMinBufferLength), u'\0');
    }
    return m_text.data();
}

WCHAR* CStringW::GetBufferSetLength(int nLength)
{
    m_text.resize(static_cast<size_t>(std::max(nLength, 0)), u'\0');
    return m_text.data();
}

void CStringW::ReleaseBuffer(int nNewLength)
{
    // A negative length means the caller wrote a terminated string, so the length is found by
    // scanning. An explicit length is clamped and can only shorten the text.
    if (nNewLength < 0)
    {
        nNewLength = static_cast<int>(std::char_traits<char16_t>::length(m_text.c_str()));
    }
    m_text.resize(static_cast<size_t>(Clamp(nNewLength, 0, GetLength())));
}

void CStringW::ReleaseBufferSetLength(int nNewLength)
{
    ReleaseBuffer(nNewLength);
}

void CStringW::Preallocate(int nLength)
{
    m_text.reserve(static_cast<size_t>(std::max(nLength, 0)));
}

void CStringW::Truncate(int nNewLength)
{
    // Only shortens: a negative length or one at or above the current length changes nothing.
    if (nNewLength >= 0 && nNewLength < GetLength())
    {
        m_text.resize(static_cast<size_t>(nNewLength));
    }
}

CStringW operator+(const CStringW& a, const CStringW& b)
{
    CStringW result(a);
    result += b;
    return result;
}

CStringW operator+(const CStringW& a, const WCHAR* b)
{
    CStringW result(a);
    result += b;
    return result;
}

CStringW operator+(const WCHAR* a, const CStringW& b)
{
    CStringW result(a);
    result += b;
    return result;
}

CStringW operator+(const CStringW& a, WCHAR b)
{
    CStringW result(a);
    result += b;
    return result;
}

CStringW operator+(WCHAR a, const CStringW& b)
{
    CStringW result(a);
    result += b;
    return result;
}
