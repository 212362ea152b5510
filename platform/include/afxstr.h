#pragma once
// The class library's wide string (platform/mfc): value semantics over UTF-16 text, with the
// class library's buffer protocol (GetBuffer / ReleaseBuffer), formatting in the Microsoft run
// time's dialect and string resources found through the resource-module chain.
#include <cstdarg>
#include <string>

#include "windows.h"

class CStringW
{
public:
    CStringW() = default;
    CStringW(const CStringW&) = default;
    CStringW(CStringW&&) noexcept = default;
    CStringW(const WCHAR* psz);
    CStringW(const WCHAR* pch, int nLength);
    CStringW(WCHAR ch, int nRepeat = 1);
    // Narrow text is taken in the machine's ANSI code page.
    CStringW(const char* psz);
    ~CStringW() = default;

    CStringW& operator=(const CStringW&) = default;
    CStringW& operator=(CStringW&&) noexcept = default;
    CStringW& operator=(const WCHAR* psz);
    CStringW& operator=(WCHAR ch);
    CStringW& operator=(const char* psz);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    WCHAR GetAt(int iChar) const;
    void SetAt(int iChar, WCHAR ch);
    WCHAR operator[](int iChar) const { return GetAt(iChar); }
    const WCHAR* GetString() const { return m_text.c_str(); }
    operator const WCHAR*() const { return m_text.c_str(); }
    // The text as the standard library holds it (for the layer's own callers).
    const std::u16string& Text() const { return m_text; }

    CStringW& operator+=(const CStringW& str);
    CStringW& operator+=(const WCHAR* psz);
    CStringW& operator+=(WCHAR ch);
    void Append(const WCHAR* psz);
    void Append(const WCHAR* pch, int nLength);
    void AppendChar(WCHAR ch);
    void SetString(const WCHAR* psz);
    void SetString(const WCHAR* pch, int nLength);

    int Compare(const WCHAR* psz) const;
    // Without regard to case, as the C run time's _wcsicmp compares.
    int CompareNoCase(const WCHAR* psz) const;

    CStringW Mid(int iFirst) const;
    CStringW Mid(int iFirst, int nCount) const;
    CStringW Left(int nCount) const;
    CStringW Right(int nCount) const;
    CStringW SpanIncluding(const WCHAR* pszCharSet) const;
    CStringW SpanExcluding(const WCHAR* pszCharSet) const;

    CStringW& MakeUpper();
    CStringW& MakeLower();
    CStringW& MakeReverse();
    int Replace(WCHAR chOld, WCHAR chNew);
    int Replace(const WCHAR* pszOld, const WCHAR* pszNew);
    int Remove(WCHAR chRemove);
    int Insert(int iIndex, WCHAR ch);
    int Insert(int iIndex, const WCHAR* psz);
    int Delete(int iIndex, int nCount = 1);
    CStringW& Trim();
    CStringW& Trim(WCHAR chTarget);
    CStringW& Trim(const WCHAR* pszTargets);
    CStringW& TrimLeft();
    CStringW& TrimLeft(WCHAR chTarget);
    CStringW& TrimLeft(const WCHAR* pszTargets);
    CStringW& TrimRight();
    CStringW& TrimRight(WCHAR chTarget);
    CStringW& TrimRight(const WCHAR* pszTargets);

    int Find(WCHAR ch, int iStart = 0) const;
    int Find(const WCHAR* pszSub, int iStart = 0) const;
    int ReverseFind(WCHAR ch) const;
    int FindOneOf(const WCHAR* pszCharSet) const;
    // The next token after iStart (moved past it); empty with iStart -1 at the end.
    CStringW Tokenize(const WCHAR* pszTokens, int& iStart) const;

    void Format(const WCHAR* pszFormat, ...);
    void Format(UINT nFormatID, ...);
    void FormatV(const WCHAR* pszFormat, va_list args);
    void AppendFormat(const WCHAR* pszFormat, ...);
    // FormatMessageW's %1 ... %99 inserts.
    void FormatMessage(const WCHAR* pszFormat, ...);

    // The string resource from the module that holds it (AfxFindStringResourceHandle).
    BOOL LoadString(UINT nID);
    BOOL LoadString(HINSTANCE hInstance, UINT nID);

    // The buffer protocol: room for nMinBufferLength characters and a terminator; after writing,
    // ReleaseBuffer takes the length (-1: up to the first terminator).
    WCHAR* GetBuffer();
    WCHAR* GetBuffer(int nMinBufferLength);
    WCHAR* GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);
    void ReleaseBufferSetLength(int nNewLength);
    void Preallocate(int nLength);
    void Truncate(int nNewLength);

    friend CStringW operator+(const CStringW& a, const CStringW& b);
    friend CStringW operator+(const CStringW& a, const WCHAR* b);
    friend CStringW operator+(const WCHAR* a, const CStringW& b);
    friend CStringW operator+(const CStringW& a, WCHAR b);
    friend CStringW operator+(WCHAR a, const CStringW& b);
    friend bool operator==(const CStringW& a, const CStringW& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CStringW& a, const WCHAR* b) { return a.Compare(b) == 0; }
    friend bool operator==(const WCHAR* a, const CStringW& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CStringW& a, const CStringW& b) { return !(a == b); }
    friend bool operator!=(const CStringW& a, const WCHAR* b) { return !(a == b); }
    friend bool operator!=(const WCHAR* a, const CStringW& b) { return !(a == b); }
    friend bool operator<(const CStringW& a, const CStringW& b) { return a.m_text < b.m_text; }
    friend bool operator>(const CStringW& a, const CStringW& b) { return b.m_text < a.m_text; }

private:
    std::u16string m_text;
};

typedef CStringW CString;
