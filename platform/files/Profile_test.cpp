/*
 * Runs the private-profile calls on real ini files and checks the returned text and counts, the
 * last error and the exact bytes left on disk. Tests put a file down with WriteHost or build one
 * through the write calls, name it with Ini(), and compare either what the API reads or what
 * ReadHost finds. Get and List wrap the string call and turn its wide buffer into narrow text that
 * is easy to compare. Steps inside a test build on each other, since later checks depend on what
 * earlier writes left in the same file. The last test forks processes that write to one file
 * together.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "winbase.h"
#include "winerror.h"

using winplatform::ToUtf8;

namespace
{

class ProfileTest : public filestest::FolderTest
{
protected:
    std::u16string Ini() const { return W(u"test.ini"); }

    // Reads one value with a limit of `size` characters. The result is cut by the returned count
    // and not by the terminator, so a count that is too large shows up as stray characters in the
    // comparison.
    std::string Get(const char16_t* section, const char16_t* key, const char16_t* fallback = u"(default)",
                    DWORD size = 256)
    {
        // One element more than the call is told about, filled with '#' so that untouched places
        // differ from a written NUL.
        std::vector<WCHAR> buffer(size + 1, u'#');
        const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, Ini().c_str());
        return ToUtf8(std::u16string(buffer.data(), n));
    }

    // The double-NUL list as "a|b|c", with the returned count.
    std::pair<std::string, DWORD> List(const char16_t* section, DWORD size)
    {
        std::vector<WCHAR> buffer(size + 1, u'#');
        // With a null key the call lists the section's keys; with a null section as well it lists
        // the section names.
        const DWORD n = GetPrivateProfileStringW(section, nullptr, u"", buffer.data(), size, Ini().c_str());
        std::string out;
        for (DWORD i = 0; i < n; ++i)
        {
            // The cast keeps only the low byte, so names listed through here must be ASCII.
            out += buffer[i] ? static_cast<char>(buffer[i]) : '|';
        }
        if (size >= 2)
        {
            // Always double-terminated: after the whole list, or after the cut one.
            EXPECT_EQ(buffer[n], 0);
            // A whole list, or a cut that falls on a name's end, has its last NUL inside the
            // count. A cut inside a name has both NULs after the count: "Gen" in 5 characters
            // gives n = 3 and NULs at 3 and 4.
            EXPECT_TRUE((n > 0 && buffer[n - 1] == 0) || (n + 1 < size && buffer[n + 1] == 0) || n == 0);
        }
        return {out, n};
    }
};

// Mixes CRLF and LF line ends, blanks around '=', both kinds of quotes, a commented-out key and a
// second [general] that differs only in case. The tests below count on each of these.
const char kSample[] =
    "; comment line\r\n"
    "[General]\r\n"
    "Name = Value with spaces  \r\n"
    "Quoted=\"  kept inside  \"\r\n"
    "Single='x'\r\n"
    "Number=42abc\r\n"
    "Negative=-7\r\n"
    "Empty=\r\n"
    ";Hidden=1\r\n"
    "\r\n"
    "[Other]\n"
    "key=other\n"
    "[general]\n"
    "Name=second section ignored\n";

TEST_F(ProfileTest, ValuesAreReadAsWindowsReadsThem)
{
    WriteHost("test.ini", kSample);
    // Names match without regard to case, and the first of two equal sections supplies the value.
    EXPECT_EQ(Get(u"general", u"NAME"), "Value with spaces");
    EXPECT_EQ(Get(u" General ", u" Name "), "Value with spaces");
    // Only the quotes go: blanks inside them are part of the value, while unquoted ones at the end
    // are trimmed.
    EXPECT_EQ(Get(u"General", u"Quoted"), "  kept inside  ");
    EXPECT_EQ(Get(u"General", u"Single"), "x");
    EXPECT_EQ(Get(u"General", u"Empty"), "");
    EXPECT_EQ(Get(u"General", u"Hidden"), "(default)");
    EXPECT_EQ(Get(u"Other", u"key"), "other");
    // The fallback loses its trailing blanks too, and a null fallback reads as an empty string.
    EXPECT_EQ(Get(u"Missing", u"key", u"fallback  "), "fallback");
    EXPECT_EQ(Get(u"Missing", u"key", nullptr), "");
    // Digits are read up to the first other character, so "42abc" gives 42.
    EXPECT_EQ(GetPrivateProfileIntW(u"General", u"Number", 5, Ini().c_str()), 42u);
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntW(u"General", u"Negative", 5, Ini().c_str())), -7);
    // A key that exists but holds no number gives 0; the default is for a missing key only.
    EXPECT_EQ(GetPrivateProfileIntW(u"General", u"Name", 5, Ini().c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(u"General", u"None", 5, Ini().c_str()), 5u);
    // A value longer than the buffer is cut to size - 1.
    EXPECT_EQ(Get(u"General", u"Name", u"", 6), "Value");
    // Size 5 leaves room for four characters and the terminator, for a fallback as for a stored
    // value.
    EXPECT_EQ(Get(u"Missing", u"x", u"long default", 5), "long");
}

TEST_F(ProfileTest, SectionAndKeyListsAreDoubleTerminatedAndCutAsWindows)
{
    WriteHost("test.ini", kSample);
    // The count includes the NUL after each name: 7 + 1 for General and 5 + 1 for Other make 14.
    // The repeated [general] is not listed again.
    EXPECT_EQ(List(nullptr, 256), std::make_pair(std::string("General|Other|"), DWORD{14}));
    EXPECT_EQ(List(u"GENERAL", 256).first, "Name|Quoted|Single|Number|Negative|Empty|");
    // A list longer than the buffer returns size - 2 with two terminators.
    EXPECT_EQ(List(nullptr, 10), std::make_pair(std::string("General|"), DWORD{8}));
    // Size 5 less two terminators leaves three characters, even in the middle of a name.
    EXPECT_EQ(List(nullptr, 5), std::make_pair(std::string("Gen"), DWORD{3}));
    EXPECT_EQ(List(u"Missing", 256).second, 0u);

    WCHAR section[64];
    const DWORD n = GetPrivateProfileSectionW(u"other", section, 64, Ini().c_str());
    // The length is given because the expected text ends in a NUL, which a plain literal would
    // lose: nine characters and the NUL make 10.
    EXPECT_EQ(ToUtf8(std::u16string(section, n)), std::string("key=other\0", 10));
    EXPECT_EQ(GetPrivateProfileSectionW(u"general", section, 8, Ini().c_str()), 6u);
}

TEST_F(ProfileTest, MissingFilesGiveDefaultsAndBareNamesLiveInTheWindowsFolder)
{
    WCHAR buffer[16];
    // The fallback is delivered and counted as usual; only the last error tells that the file was
    // missing.
    EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"dflt", buffer, 16, W(u"none.ini").c_str()), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"v", u"zt_profile_test.ini"));
    EXPECT_TRUE(std::filesystem::exists(*winplatform::HostPathFor(u"C:\\Windows\\zt_profile_test.ini")));
    EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"", buffer, 16, u"ZT_PROFILE_TEST.INI"), 1u);
    // Writing creates a missing file but not a missing folder.
    EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"v", W(u"nofolder\\x.ini").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProfileTest, WritesCreateReplaceAndDelete)
{
    ASSERT_TRUE(WritePrivateProfileStringW(u"First", u"a", u"1", Ini().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"First", u"b", u"2", Ini().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Second", u"c", u"3", Ini().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"FIRST", u"A", u"one", Ini().c_str()));
    // The write to FIRST and A changed only the value: the names keep the spelling they were first
    // written with.
    EXPECT_EQ(ReadHost("test.ini"), "[First]\r\na=one\r\nb=2\r\n[Second]\r\nc=3\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"first", u"b", nullptr, Ini().c_str()));
    // Deleting a key that is not there succeeds and leaves the file as it was.
    ASSERT_TRUE(WritePrivateProfileStringW(u"first", u"missing", nullptr, Ini().c_str()));
    EXPECT_EQ(ReadHost("test.ini"), "[First]\r\na=one\r\n[Second]\r\nc=3\r\n");
    // No key, no data, size 0: the whole section goes.
    ASSERT_TRUE(WritePrivateProfileStructW(u"First", nullptr, nullptr, 0, Ini().c_str()));
    EXPECT_EQ(ReadHost("test.ini"), "[Second]\r\nc=3\r\n");
    // A line break inside a value would start a new line in the file, so the write is refused.
    EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"two\r\nlines", Ini().c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Comments and unknown lines stay where they were; a new key follows the section's last line.
    WriteHost("test.ini", "; head\r\n[S]\r\n; note\r\nx=1\r\n\r\n[T]\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"y", u"2", Ini().c_str()));
    // The blank line before [T] does not count as the section's last line, so y goes above it.
    EXPECT_EQ(ReadHost("test.ini"), "; head\r\n[S]\r\n; note\r\nx=1\r\ny=2\r\n\r\n[T]\r\n");
}

TEST_F(ProfileTest, StructsRoundTripWithTheirChecksum)
{
    const unsigned char data[] = {0x01, 0xAB, 0xFF};
    ASSERT_TRUE(
        WritePrivateProfileStructW(u"S", u"blob", const_cast<unsigned char*>(data), 3, Ini().c_str()));
    // The last two digits are the low byte of the sum of the data: 01 + AB + FF = 1AB, so AB.
    EXPECT_EQ(Get(u"S", u"blob"), "01ABFFAB");
    unsigned char back[3] = {};
    ASSERT_TRUE(GetPrivateProfileStructW(u"S", u"blob", back, 3, Ini().c_str()));
    EXPECT_EQ(std::memcmp(back, data, 3), 0);
    // The size must equal the stored one; asking for 2 of the 3 bytes fails.
    EXPECT_FALSE(GetPrivateProfileStructW(u"S", u"blob", back, 2, Ini().c_str()));
    // Same data with a checksum of 00 in place of AB, which the read must refuse.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"blob", u"01ABFF00", Ini().c_str()));
    EXPECT_FALSE(GetPrivateProfileStructW(u"S", u"blob", back, 3, Ini().c_str()));
}

TEST_F(ProfileTest, EncodingsAreKeptAndBadFilesAreLeftAlone)
{
    // UTF-16LE with its mark stays UTF-16LE.
    std::string utf16("\xFF\xFE", 2);
    for (char c : std::string("[S]\r\nk=v\r\n"))
    {
        utf16 += c;
        utf16 += '\0';
    }
    WriteHost("test.ini", utf16);
    EXPECT_EQ(Get(u"S", u"k"), "v");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"word", u"\u00e9t\u00e9 \u65e5", Ini().c_str()));
    EXPECT_EQ(Get(u"S", u"word"), "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5");
    const std::string after = ReadHost("test.ini");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(0, 2), std::string("\xFF\xFE", 2));
    // An odd size would mean that single-byte text was added to a UTF-16 file.
    EXPECT_EQ(after.size() % 2, 0u);

    // ANSI stays ANSI in the machine's code page (1252): e-acute is one byte.
    WriteHost("test.ini", "[S]\r\nk=caf\xE9\r\n");
    EXPECT_EQ(Get(u"S", u"k"), "caf\xC3\xA9");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"n", u"na\u00efve \u65e5", Ini().c_str()));
    // U+00EF has a place in 1252 and becomes the byte EF; U+65E5 has none and becomes '?'.
    EXPECT_EQ(ReadHost("test.ini"), "[S]\r\nk=caf\xE9\r\nn=na\xEFve ?\r\n");

    // Neither ANSI nor UTF-16 (NUL bytes without a mark): defaults, error 13, file untouched.
    const std::string binary("[S]\r\nk=\0\0v\r\n", 12);
    WriteHost("test.ini", binary);
    EXPECT_EQ(Get(u"S", u"k"), "(default)");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"x", Ini().c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(ReadHost("test.ini"), binary);
}

TEST_F(ProfileTest, ReadOnlyProfilesAreNotWrittenAndAttributesSurviveRewrites)
{
    WriteHost("test.ini", "[S]\r\nk=v\r\n");
    ASSERT_TRUE(SetFileAttributesW(Ini().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"x", Ini().c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadHost("test.ini"), "[S]\r\nk=v\r\n");
    // Setting HIDDEN alone also clears READONLY, which is what lets the next write through.
    ASSERT_TRUE(SetFileAttributesW(Ini().c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"x", Ini().c_str()));
    EXPECT_EQ(GetFileAttributesW(Ini().c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

}  // namespace

namespace
{

// Writers in several processes take turns: no key written by any of them is lost.
TEST_F(ProfileTest, ConcurrentWritersInSeveralProcessesLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kKeys = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k)
            {
                const std::u16string key =
                    winplatform::FromUtf8("p" + std::to_string(p) + "k" + std::to_string(k));
                // After one failure the child writes no more and reports it through its exit code.
                ok = ok && WritePrivateProfileStringW(u"S", key.c_str(), u"v", Ini().c_str());
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The 100 keys take 560 characters with their NULs, so the list is not cut and each '|' stands
    // for one key.
    const auto [list, count] = List(u"S", 8192);
    EXPECT_EQ(std::count(list.begin(), list.end(), '|'), kProcesses * kKeys);
}

}  // namespace
