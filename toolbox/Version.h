#pragma once
// Version numbers: four 16-bit parts packed into one 64-bit value (major highest), 0 meaning that
// no version is known; the version object, its comparisons and ranges, file versions and the
// operating-system version requirement of the distribution's configuration.
#include <cstdint>
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

uint64_t MakeVersion(WORD major, WORD minor, WORD build, WORD revision);
void SplitVersion(uint64_t value, WORD& major, WORD& minor, WORD& build, WORD& revision);
// "a.b.c.d" (missing trailing parts are 0). Null, empty or unparsable text, or a part above 65535,
// gives 0.
uint64_t ParseVersion(const WCHAR* text);
// The same with commas between the parts ("a,b,c,d").
uint64_t ParseCommaVersion(const WCHAR* text);
// "a.b.c" when `threePart` is set and the revision is 0, else "a.b.c.d".
std::u16string FormatVersion(uint64_t value, bool threePart);

// The two halves of the file's fixed version; true when the error (left as the thread's last
// error) is 0. The halves are 0 on failure.
bool GetFileVersionParts(const WCHAR* path, DWORD& mostSignificant, DWORD& leastSignificant);
bool GetFileVersion(const WCHAR* path, uint64_t& value);

// major * 100 + 10 * min(minor, 9) + min(build, 9): 15.0.0 gives 1500.
DWORD GetNumericVersion(DWORD major, DWORD minor, DWORD build);

// "major,minor,build,spMajor,spMinor"; absent parts are 0.
struct OsVersionSpec
{
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    WORD spMajor = 0;
    WORD spMinor = 0;
};
OsVersionSpec ParseOsVersionSpec(const WCHAR* text);
// A = major:minor, B = build:spMajor:spMinor; (A, B) pairs order as the systems do.
void PackOsVersionSpec(const WCHAR* text, uint64_t& valueA, uint64_t& valueB);
// The display name of the specified system in `language` (English when the language has none);
// empty for systems without a name.
std::u16string GetOsVersionName(const WCHAR* text, LANGID language);

class Version
{
public:
    enum : DWORD
    {
        MinInclusive = 0x100,
        MaxInclusive = 0x200,
    };
    static constexpr size_t TextSize = 50;

    Version() { Clear(); }
    Version(const WCHAR* text) { Set(text); }

    void Clear();
    void Set(const WCHAR* text);
    Version& operator=(const WCHAR* text)
    {
        Set(text);
        return *this;
    }
    bool SetFromFile(const WCHAR* path);

    const WCHAR* GetText() const { return m_text; }
    uint64_t GetValue() const { return m_value; }

    // 0 when either value is 0 (unknown) or both are equal, -1 when this one is lower, 1 higher.
    int Compare(const Version& other) const;
    int Compare(const WCHAR* other) const;

    // An unknown version satisfies both strict orderings.
    bool operator<(const Version& other) const { return Compare(other) == -1 || IsUnknownPair(other); }
    bool operator>(const Version& other) const { return Compare(other) == 1 || IsUnknownPair(other); }
    bool operator<=(const Version& other) const { return Compare(other) != 1; }
    bool operator>=(const Version& other) const { return Compare(other) != -1; }
    // Exact: 0 equals only 0.
    bool operator==(const Version& other) const { return m_value == other.m_value; }
    bool operator!=(const Version& other) const { return m_value != other.m_value; }

    bool IsBetween(const WCHAR* minimum, const WCHAR* maximum) const;
    // Bounds parsed as versions; an empty maximum is no upper bound, both empty admit everything.
    bool InRange(const WCHAR* minimum, const WCHAR* maximum, DWORD flags) const;
    // Adds one to the build (threePart, Windows Installer limits 255.255.65535) or the revision.
    bool Increment(bool threePart, bool* carried = nullptr);

    // "major.mmbb" (minor and build two digits each).
    std::u16string FormatShort() const;
    void ParseShort(const WCHAR* text);

private:
    bool IsUnknownPair(const Version& other) const { return m_value == 0 || other.m_value == 0; }
    void SetText(const std::u16string& text);

    WCHAR m_text[TextSize];
    uint64_t m_value;
};

}  // namespace TavoToolbox
