/*
 * Checks version parsing, packing, comparison, ranges, incrementing and the short form, mostly
 * through tables of inputs and expected results. Unknown versions, part limits and carries get
 * their own rows, because the functions treat them differently from ordinary numbers. Output
 * variables are often preset to a wrong value, so that a function which fails to write them is
 * noticed. The last two tests also depend on resources: the system names come from the toolbox's
 * string table, and the file version from a copy of the running test program.
 */
#include "toolbox/Version.h"

#include <gtest/gtest.h>

#include <fstream>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "testsupport/TempDir.h"

using namespace TavoToolbox;

namespace
{

// Gives failure messages readable UTF-8 text, since the test streams are narrow.
std::string Narrow(const std::u16string& text)
{
    return winplatform::ToUtf8(text);
}

struct ParseCase
{
    const char16_t* text;
    uint64_t expected;
};

}  // namespace

TEST(ToolboxVersion, ParsesDottedAndCommaTexts)
{
    const ParseCase dotted[] = {
        {u"1.2.3.4", MakeVersion(1, 2, 3, 4)},
        {u"8.5", MakeVersion(8, 5, 0, 0)},
        {u"65535.0.0.65535", MakeVersion(65535, 0, 0, 65535)},
        {u"1.2.3.4.5", MakeVersion(1, 2, 3, 4)},
        {u"3.1beta", MakeVersion(3, 1, 0, 0)},
        {u"", 0},
        {nullptr, 0},
        {u"v1.2", 0},
        {u"-1.2", 0},
        // A part that does not fit 16 bits makes the version unknown instead of another version.
        {u"1.65536.0.0", 0},
        {u"99999999999999999999.1", 0},
    };
    for (const ParseCase& c : dotted)
    {
        // The null row needs its own label, as a std::u16string cannot be built from a null
        // pointer.
        EXPECT_EQ(ParseVersion(c.text), c.expected) << (c.text ? Narrow(c.text) : "(null)");
    }
    EXPECT_EQ(ParseCommaVersion(u"1,2,3,4"), MakeVersion(1, 2, 3, 4));
    // The dot is not a separator for this parser, so reading stops after the first part and the
    // rest stay 0.
    EXPECT_EQ(ParseCommaVersion(u"1.2"), MakeVersion(1, 0, 0, 0));
    EXPECT_EQ(ParseCommaVersion(nullptr), 0u);
}

TEST(ToolboxVersion, PacksSplitsAndFormats)
{
    // Every hex digit differs, so a swapped part or a wrong shift changes the result visibly.
    const uint64_t value = MakeVersion(0x1234, 0x5678, 0x9ABC, 0xDEF0);
    EXPECT_EQ(value, 0x123456789ABCDEF0ull);
    WORD major, minor, build, revision;
    SplitVersion(value, major, minor, build, revision);
    EXPECT_EQ(major, 0x1234);
    EXPECT_EQ(minor, 0x5678);
    EXPECT_EQ(build, 0x9ABC);
    EXPECT_EQ(revision, 0xDEF0);

    // The same value in both modes shows that only a zero revision is dropped, and only when three
    // parts are asked for.
    EXPECT_EQ(FormatVersion(MakeVersion(15, 0, 191, 0), true), u"15.0.191");
    EXPECT_EQ(FormatVersion(MakeVersion(15, 0, 191, 0), false), u"15.0.191.0");
    EXPECT_EQ(FormatVersion(MakeVersion(15, 0, 191, 2), true), u"15.0.191.2");
    EXPECT_EQ(FormatVersion(0, false), u"0.0.0.0");

    EXPECT_EQ(GetNumericVersion(15, 0, 0), 1500u);
    // The minor part 12 is capped at 9: 800 + 90 + 3. In the next line the build 10 is capped,
    // giving 100 + 90 + 9.
    EXPECT_EQ(GetNumericVersion(8, 12, 3), 893u);
    EXPECT_EQ(GetNumericVersion(1, 9, 10), 199u);
}

TEST(ToolboxVersion, UnknownVersionComparesEqualToEverything)
{
    const Version v85(u"8.5");
    const Version v8500(u"8.5.0.0");
    const Version v9(u"9.0");
    const Version empty(u"");
    // The texts differ but the missing parts are read as 0, so both pack to the same value.
    EXPECT_EQ(v85.Compare(v8500), 0);
    EXPECT_TRUE(v85 == v8500);
    EXPECT_EQ(v85.Compare(v9), -1);
    EXPECT_EQ(v9.Compare(v85), 1);
    EXPECT_EQ(v9.Compare(u"10.0.0.1"), -1);

    EXPECT_EQ(empty.Compare(v9), 0);
    EXPECT_EQ(v9.Compare(u""), 0);
    // Both strict orderings hold against an unknown version; equality is exact.
    EXPECT_TRUE(empty < v9);
    EXPECT_TRUE(empty > v9);
    // These hold because Compare returns 0 for an unknown side, which is neither 1 nor -1.
    EXPECT_TRUE(v9 <= empty);
    EXPECT_TRUE(v9 >= empty);
    EXPECT_FALSE(empty == v9);
    EXPECT_TRUE(empty != v9);

    EXPECT_TRUE(v85 < v9);
    EXPECT_FALSE(v85 > v9);
    EXPECT_TRUE(v85 <= v8500);
    EXPECT_TRUE(v85 >= v8500);
    EXPECT_FALSE(v9 <= v85);

    // The upper bound equals the version, so this row also shows that the maximum is inclusive.
    EXPECT_TRUE(v85.IsBetween(u"8.0", u"8.5"));
    EXPECT_TRUE(v85.IsBetween(u"", u""));
    // The empty maximum passes, so the false result comes from the minimum alone.
    EXPECT_FALSE(v85.IsBetween(u"8.6", u""));
    EXPECT_FALSE(v85.IsBetween(u"1.0", u"8.4.9"));
}

TEST(ToolboxVersion, InRangeHonoursInclusiveAndExclusiveBounds)
{
    struct Case
    {
        const char16_t* version;
        const char16_t* minimum;
        const char16_t* maximum;
        DWORD flags;
        bool expected;
    };
    const Case cases[] = {
        {u"2.0.0.0", u"1.0.0.0", u"", Version::MinInclusive, true},
        {u"2.0.0.0", u"2.0.0.0", u"", 0, false},
        {u"2.0.0.0", u"2.0.0.0", u"", Version::MinInclusive, true},
        {u"2.0.0.0", u"", u"", 0, true},
        {u"3.0.0.0", u"1.0", u"3.0.0.0", Version::MaxInclusive, true},
        {u"3.0.0.0", u"1.0", u"3.0.0.0", 0, false},
        {u"3.0.0.1", u"1.0", u"3.0.0.0", Version::MaxInclusive | Version::MinInclusive, false},
        {u"0.9", u"1.0", u"3.0", Version::MaxInclusive | Version::MinInclusive, false},
        // An unknown version is not special here: it lies below every minimum.
        {u"", u"1.0", u"", Version::MinInclusive, false},
        // A maximum alone: the minimum 0 is exclusive unless asked otherwise.
        {u"1.0", u"", u"2.0", 0, true},
        {u"", u"", u"2.0", 0, false},
        {u"", u"", u"2.0", Version::MinInclusive, true},
    };
    // The version is built afresh for each row, and the flags are printed because several rows
    // differ in nothing else.
    for (const Case& c : cases)
    {
        EXPECT_EQ(Version(c.version).InRange(c.minimum, c.maximum, c.flags), c.expected)
            << Narrow(c.version) << " in " << Narrow(c.minimum) << " .. " << Narrow(c.maximum) << " flags "
            << c.flags;
    }
}

TEST(ToolboxVersion, IncrementCarriesAndFailsAtTheLimits)
{
    struct Case
    {
        const char16_t* version;
        bool threePart;
        bool ok;
        bool carried;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"1.2.3.0", true, true, false, u"1.2.4"},
        {u"1.255.65535.0", true, true, true, u"2.0.0"},
        {u"1.2.65535.0", true, true, true, u"1.3.0"},
        {u"255.255.65535.0", true, false, true, u"255.255.65535.0"},
        {u"1.2.3.7", true, true, false, u"1.2.4.7"},
        {u"1.2.3.65535", false, true, true, u"1.2.4.0"},
        {u"1.2.3.4", false, true, false, u"1.2.3.5"},
        {u"1.65535.65535.65535", false, true, true, u"2.0.0.0"},
        {u"65535.65535.65535.65535", false, false, true, u"65535.65535.65535.65535"},
    };
    // Text and value are checked separately, since Increment stores them in two steps that must
    // agree. On failure both must keep their former content, which is why the last text of a
    // failing row equals its input.
    for (const Case& c : cases)
    {
        Version v(c.version);
        const uint64_t before = v.GetValue();
        // Starts as the opposite of the expected flag, so the check fails if Increment never
        // writes it.
        bool carried = !c.carried;
        EXPECT_EQ(v.Increment(c.threePart, &carried), c.ok) << Narrow(c.version);
        EXPECT_EQ(carried, c.carried) << Narrow(c.version);
        EXPECT_EQ(std::u16string(v.GetText()), c.text) << Narrow(c.version);
        if (c.ok)
        {
            // Parsing the expected text gives the expected value, including the zero revision that
            // a three-part text leaves out.
            EXPECT_EQ(v.GetValue(), ParseVersion(c.text));
        }
        else
        {
            EXPECT_EQ(v.GetValue(), before);
        }
    }
    // A default version has no text and value 0, so there is nothing to count up. The call also
    // leaves out `carried`, covering its null default.
    Version cleared;
    EXPECT_FALSE(cleared.Increment(false));
    EXPECT_EQ(cleared.GetValue(), 0u);
}

TEST(ToolboxVersion, SetKeepsAtMost49CharactersAndParsesTheWholeText)
{
    Version v;
    // Seven characters of version and 53 of filler make 60, which is more than the 49 that fit
    // beside the terminator.
    const std::u16string longText = u"1.2.3.4" + std::u16string(53, u'x');
    ASSERT_EQ(longText.size(), 60u);
    v = longText.c_str();
    EXPECT_EQ(std::u16string(v.GetText()), longText.substr(0, 49));
    EXPECT_EQ(v.GetValue(), MakeVersion(1, 2, 3, 4));

    v.Set(nullptr);
    EXPECT_EQ(std::u16string(v.GetText()), u"");
    EXPECT_EQ(v.GetValue(), 0u);

    // Text that does not parse is still kept for display, while the value says unknown.
    v.Set(u"garbage");
    EXPECT_EQ(std::u16string(v.GetText()), u"garbage");
    EXPECT_EQ(v.GetValue(), 0u);
}

TEST(ToolboxVersion, ShortFormRoundTrips)
{
    Version v(u"8.5.2");
    // Minor 5 and build 2 are padded to 05 and 02; the major part is not padded.
    EXPECT_EQ(v.FormatShort(), u"8.0502");
    Version parsed;
    parsed.ParseShort(u"8.0502");
    EXPECT_EQ(std::u16string(parsed.GetText()), u"8.5.2");
    EXPECT_EQ(parsed.GetValue(), MakeVersion(8, 5, 2, 0));
    // Two-digit parts are split by position: 1203 is minor 12 and build 3.
    parsed.ParseShort(u"11.1203");
    EXPECT_EQ(parsed.GetValue(), MakeVersion(11, 12, 3, 0));

    for (const char16_t* bad : {u"8.5", u"8", u"x.0102", u""})
    {
        // A known version is set first, so the checks below prove that a rejected text clears it
        // instead of leaving the old one.
        parsed.Set(u"1.0");
        parsed.ParseShort(bad);
        EXPECT_EQ(parsed.GetValue(), 0u) << Narrow(bad);
        EXPECT_EQ(std::u16string(parsed.GetText()), u"") << Narrow(bad);
    }
}

TEST(ToolboxVersion, OsSpecificationsPackAndName)
{
    // Covers whitespace on both sides of the numbers, including a line break, and a sixth piece
    // that must be ignored.
    OsVersionSpec spec = ParseOsVersionSpec(u" 5 ,1,\t2600\r\n, 3,0,9");
    EXPECT_EQ(spec.major, 5u);
    EXPECT_EQ(spec.minor, 1u);
    EXPECT_EQ(spec.build, 2600u);
    EXPECT_EQ(spec.spMajor, 3);
    EXPECT_EQ(spec.spMinor, 0);
    spec = ParseOsVersionSpec(u"6");
    EXPECT_EQ(spec.major, 6u);
    EXPECT_EQ(spec.minor, 0u);

    uint64_t a = 0, b = 0;
    PackOsVersionSpec(u"5,1,2600,3,0", a, b);
    EXPECT_EQ(a, (5ull << 32) | 1);
    EXPECT_EQ(b, (2600ull << 32) | (3ull << 16));
    uint64_t a2 = 0, b2 = 0;
    // Only the service pack differs from the text above, so A must stay equal and B must become
    // smaller.
    PackOsVersionSpec(u"5,1,2600,0,0", a2, b2);
    EXPECT_EQ(a2, a);
    EXPECT_LT(b2, b);
    // A newer system gives a larger A, which decides the order before B is looked at.
    PackOsVersionSpec(u"6,0,6000", a2, b2);
    EXPECT_GT(a2, a);

    struct NameCase
    {
        const char16_t* spec;
        LANGID language;
        const char16_t* name;
    };
    // The build numbers make the rows realistic but do not affect the name; major, minor and the
    // service pack's major number do. Unlisted systems give an empty name.
    const NameCase names[] = {
        {u"5,1,2600,3,0", 1033, u"Windows XP Service Pack 3"},
        {u"5,0,2195,4,0", 1033, u"Windows 2000 Service Pack 4"},
        {u"6,0,6002,2,0", 1033, u"Windows Vista Service Pack 2"},
        {u"6,1,7600,0,0", 1033, u"Windows 7"},
        {u"6,1,7601,1,0", 1031, u"Windows 7 Service Pack 1"},
        // A language the table does not carry falls back to English.
        {u"5,1,2600,0,0", 1046, u"Windows XP"},
        {u"6,2,9200,0,0", 1033, u""},
        {u"", 1033, u""},
    };
    for (const NameCase& c : names)
    {
        EXPECT_EQ(GetOsVersionName(c.spec, c.language), c.name) << Narrow(c.spec);
    }
}

TEST(ToolboxVersion, FileVersionComesFromTheVersionResource)
{
    WCHAR self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    testsupport::TempDir dir;
    // The program carries the version resource; under a name with an extension the loader takes
    // the name as it is.
    const auto copy = dir.Path() / "app.exe";
    // The module name is a Windows path, while the copy is made through std::filesystem, so it is
    // converted to a host path here and back again for the calls under test.
    const auto host = winplatform::HostPathFor(self);
    ASSERT_TRUE(host.has_value());
    std::filesystem::copy_file(*host, copy);
    const std::u16string app = winplatform::WindowsPathFor(copy);

    uint64_t value = 0;
    ASSERT_TRUE(GetFileVersion(app.c_str(), value)) << GetLastError();
    // These numbers must match the version resource built into the test program. The first two
    // come from the upper half, the last two from the lower.
    EXPECT_EQ(value, MakeVersion(15, 0, 2, 191));
    Version v;
    EXPECT_TRUE(v.SetFromFile(app.c_str()));
    EXPECT_EQ(std::u16string(v.GetText()), u"15.0.2.191");

    const auto plain = dir.Path() / "plain.txt";
    std::ofstream(plain) << "no resources here";
    const std::u16string plainPath = winplatform::WindowsPathFor(plain);
    // Preset to nonzero, so the 0 expected below must have been written by the failing call.
    value = 1;
    EXPECT_FALSE(GetFileVersion(plainPath.c_str(), value));
    EXPECT_EQ(value, 0u);
    // Only the presence of an error is checked here, not its code, unlike the missing file below.
    EXPECT_NE(GetLastError(), 0u);

    // Both halves start at 1 to show that a failure resets them.
    DWORD most = 1, least = 1;
    const std::u16string missing = winplatform::WindowsPathFor(dir.Path() / "missing.dll");
    EXPECT_FALSE(GetFileVersionParts(missing.c_str(), most, least));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(most, 0u);
    EXPECT_EQ(least, 0u);
}
