#pragma once
// The toolbox's path value: at most 259 wide characters and a flags word that says what the path is
// (directory, bare file name, other path, depot path) and which rules it obeys. Every change is
// checked against the rules and either repaired or refused with a toolbox error; texts taken from
// outside are brought into canonical form.
#include <exception>
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class StrictPath
{
public:
    enum Flags : UINT
    {
        Depot = 0x1,
        Directory = 0x10,
        FileName = 0x20,
        Repair = 0x100,
        Wildcards = 0x200,
        Truncate = 0x400,
        MustBeAbsolute = 0x800,
        MustBeRelative = 0x1000,
    };
    static constexpr UINT KindMask = 0xF0;
    static constexpr UINT RuleMask = 0xFF00;

    // True when a path of this text and these flags can be made without raising (-41 and the like).
    static bool Accepts(const WCHAR* text, UINT flags);

    explicit StrictPath(UINT flags = 0);
    StrictPath(const WCHAR* text, UINT flags);
    StrictPath(const StrictPath& other);
    StrictPath(const StrictPath& other, UINT flags);
    virtual ~StrictPath();

    virtual StrictPath& operator=(const StrictPath& other);
    virtual StrictPath& operator+=(const StrictPath& other);
    virtual StrictPath operator+(const StrictPath& other) const;
    virtual bool operator==(const StrictPath& other) const { return Compare(other) == 0; }
    virtual bool operator!=(const StrictPath& other) const { return Compare(other) != 0; }
    virtual bool operator<(const StrictPath& other) const { return Compare(other) < 0; }
    virtual bool operator>(const StrictPath& other) const { return Compare(other) > 0; }
    virtual bool operator<=(const StrictPath& other) const { return Compare(other) < 1; }
    virtual bool operator>=(const StrictPath& other) const { return Compare(other) >= 0; }
    virtual void Assign(const WCHAR* text, UINT flags);
    virtual void Append(const WCHAR* text, UINT flags);
    virtual void Clear() { m_text[0] = 0; }
    virtual bool IsEmpty() const { return m_text[0] == 0; }
    virtual int Compare(const StrictPath& other) const;
    virtual void GetParentDirectory();
    virtual void GetRelativePath(const StrictPath& base, StrictPath& out) const;

    const WCHAR* GetString() const { return m_text; }
    UINT GetFlags() const { return m_flags; }
    size_t Length() const { return std::char_traits<WCHAR>::length(m_text); }
    // A direct write into the buffer (at most 259 characters and a NUL), closed by ReleaseBuffer.
    WCHAR* GetBuffer() { return m_text; }
    void ReleaseBuffer(UINT flags);

    void ChangeAttributes(UINT newBits, UINT mask);
    void GetFileName();
    void MakeAbsolute(const StrictPath& base, UINT flags);
    void MakeAbsolute(UINT flags);

    // Extensions look only at the last component: a dot in a folder name is no extension.
    bool HasFileExtension(const WCHAR* extension) const;
    void ChangeFileExtension(const WCHAR* extension);
    void RemoveFileExtension();
    void GetFileExtension(std::u16string& out) const;

    bool IsAbsolute() const;
    bool IsDriveLetter() const;
    bool GetLocalDeviceName(std::u16string& out) const;
    void RemoveTrailingBackslash(std::u16string& out) const;
    void GetVolume(bool useSystem);
    // This path relative to its own parent directory: its last component.
    void GetRelativePath(StrictPath& out) const;
    void GetCommonPath(const StrictPath& other, StrictPath& out) const;

private:
    void CheckInput(const WCHAR* text, const char16_t* name, std::u16string& used) const;
    void CopyText(const std::u16string& text);
    void Validate();
    void Canonicalize();
    void AppendText(const WCHAR* text, UINT flags);
    UINT Kind() const { return m_flags & KindMask; }
    size_t ExtensionDot() const;

    UINT m_flags = 0;
    WCHAR m_text[MAX_PATH] = {};
};

// Restores a path's consistency (ReleaseBuffer) when a direct write is left by an exception.
class StrictPathBufferGuard
{
public:
    StrictPathBufferGuard(StrictPath& path, UINT flags)
        : m_path(path), m_flags(flags), m_exceptions(std::uncaught_exceptions())
    {
    }
    ~StrictPathBufferGuard();
    StrictPathBufferGuard(const StrictPathBufferGuard&) = delete;
    StrictPathBufferGuard& operator=(const StrictPathBufferGuard&) = delete;

private:
    StrictPath& m_path;
    UINT m_flags;
    int m_exceptions;
};

// The process's current directory as a directory path.
void GetCurrentDirectoryPath(StrictPath& out);

// Escapes a path text for use in a URL, in place, in a buffer of 260 characters.
void UrlEscapePath(WCHAR* text);

}  // namespace TavoToolbox
