/*
 * Exercises the ini classes against real files in a test directory: reading, writing, enumeration,
 * typed conversion and error reports. The fixture writes a file under its host path and hands the
 * Windows form of that path to IniFile; sections and items are then handles that go back to the
 * file on each lookup. Output variables start with a value that differs from the expected one, so
 * a call that wrote nothing shows up. Error cases run through RaisedBy, which turns a raise into a
 * code and the report text.
 */
#include "toolbox/IniFile.h"

#include <functional>

#include "toolbox/IniItem.h"
#include "toolbox/IniSection.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;
namespace fs = std::filesystem;
using toolboxtest::Narrow;

// What is left of a raise once it was caught, so that a test can compare it after the action has
// ended.
struct Raised
{
    LONG code = 0;
    std::u16string report;
};

// The code and report of the toolbox error an action raises (code 0 when it raises none).
Raised RaisedBy(const std::function<void()>& action)
{
    Raised raised;
    try
    {
        action();
    }
    catch (const TavoOutput::PrivateException&)
    {
        // Must run inside the handler, since it works on the exception being handled. Exceptions
        // of other types pass through and fail the test.
        raised.code = ReportCurrentException();
    }
    // Reads until no report is left, so nothing queued by this action shows up in the result of
    // the next one. A raise may leave several reports; they are joined into one text to search.
    while (const WCHAR* report = GetNextErrorReport())
    {
        raised.report += report;
    }
    return raised;
}

bool Contains(const std::u16string& text, const std::u16string& part)
{
    return text.find(part) != std::u16string::npos;
}

std::string Utf16Le(const std::u16string& text)
{
    // The length is given because the mark is raw bytes, not text. Low byte first: U+30BF becomes
    // BF 30.
    std::string bytes("\xFF\xFE", 2);
    for (const char16_t c : text)
    {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

class ToolboxIniFile : public toolboxtest::ChannelTest
{
protected:
    // The same file has two spellings: this one for the C++ file library, the one from Windows()
    // for the toolbox and the Win32 calls.
    fs::path Host(const char* name) const { return m_dir.Path() / name; }
    std::u16string Windows(const char* name) const { return winplatform::WindowsPathFor(Host(name)); }
    void Write(const char* name, const std::string& bytes) const
    {
        // Binary mode keeps CR LF and the UTF-16 bytes exactly as given. An existing file is
        // replaced, which lets a test write the same name repeatedly.
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }

    // An answer file as a user edits it: UTF-16 with a mark, comments, CR LF.
    std::u16string AnswerFile()
    {
        // Company is present but empty, which must read differently from a key that is absent. The
        // RootDirectory value ends in one backslash, followed by CR LF.
        Write("answer.ini", Utf16Le(u"; How to use this file\r\n"
                                    u"[UserInfo]\r\n"
                                    u"Name=Ana B\u00f6hm\r\n"
                                    u"Company=\r\n"
                                    u"\r\n"
                                    u"[Features]\r\n"
                                    u"Core=Local\r\n"
                                    u"Docs=Absent\r\n"
                                    u"\r\n"
                                    u"[Directories]\r\n"
                                    u"RootDirectory=C:\\Program Files\\Tavo\\\r\n"
                                    u"[Settings]\r\n"
                                    u"WelcomeAutoAdvance=1\r\n"
                                    u"Reboot=TRUE\r\n"));
        return Windows("answer.ini");
    }

    // The installed-product cache: ANSI, numbers and sizes.
    std::u16string CacheFile()
    {
        // The same braced name is once a key of [Products] and once a section, so a lookup that
        // mixed up the two kinds would be noticed.
        Write("cache.ini",
              "[Products]\r\n"
              "{0A1B}=3\r\n"
              "[{0A1B}]\r\n"
              "Version=1407379246\r\n"
              "Size=12884901888\r\n"
              "Installed=0\r\n");
        return Windows("cache.ini");
    }

    static std::vector<std::u16string> Names(const std::vector<IniSection>& sections)
    {
        std::vector<std::u16string> names;
        for (const IniSection& s : sections)
        {
            names.push_back(s.GetName());
        }
        return names;
    }
    static std::vector<std::u16string> Keys(const std::vector<IniItem>& items)
    {
        std::vector<std::u16string> keys;
        for (const IniItem& i : items)
        {
            keys.push_back(i.GetKey());
        }
        return keys;
    }
};

TEST_F(ToolboxIniFile, ReadsAnAnswerFileSectionByKey)
{
    // The string from AnswerFile dies at the end of this statement, so the lookups below work only
    // because the object holds its own copy of the path.
    IniFile file(AnswerFile().c_str());
    ASSERT_TRUE(file.Exists());

    std::vector<IniSection> sections;
    file.GetAllSections(sections);
    // Compared as ordered lists: the names must come in file order, and the leading comment line
    // must not turn into a name.
    EXPECT_EQ(Names(sections),
              (std::vector<std::u16string>{u"UserInfo", u"Features", u"Directories", u"Settings"}));

    // Lookups ignore case; the handle keeps the caller's spelling.
    IniSection features;
    ASSERT_TRUE(file.FindSection(u"FEATURES", features));
    EXPECT_EQ(features.GetName(), u"FEATURES");
    std::vector<IniItem> items;
    features.GetAllItems(items);
    EXPECT_EQ(Keys(items), (std::vector<std::u16string>{u"Core", u"Docs"}));
    std::u16string state;
    // Items follow file order, so index 1 is Docs, the second key of [Features].
    items[1].GetValue(state);
    EXPECT_EQ(state, u"Absent");

    IniSection user;
    ASSERT_TRUE(file.GetSection(u"userinfo", user));
    std::u16string name = u"unchanged";
    EXPECT_TRUE(user.TryGetValue(u"name", name));
    EXPECT_EQ(name, u"Ana B\u00f6hm");
    std::u16string company = u"unchanged";
    // The key exists with nothing after the equals sign: the output is overwritten with an empty
    // text. The absent Phone below leaves its output alone instead.
    user.GetValue(u"Company", company);
    EXPECT_EQ(company, u"");
    EXPECT_FALSE(user.TryGetValue(u"Phone", name));
    EXPECT_EQ(name, u"Ana B\u00f6hm");

    IniSection directories;
    ASSERT_TRUE(file.GetSection(u"Directories", directories));
    StrictPath root;
    // The file gives the path text; the kind comes from the flag passed here and is kept in the
    // path object, as the check of GetFlags shows.
    directories.GetPath(u"RootDirectory", root, StrictPath::Directory);
    EXPECT_EQ(std::u16string(root.GetString()), u"C:\\Program Files\\Tavo\\");
    EXPECT_EQ(root.GetFlags() & StrictPath::KindMask, StrictPath::Directory);

    IniSection settings;
    ASSERT_TRUE(file.GetSection(u"Settings", settings));
    DWORD advance = 0;
    settings.GetUnsigned(u"WelcomeAutoAdvance", advance);
    EXPECT_EQ(advance, 1u);
    bool reboot = false;
    EXPECT_TRUE(settings.TryGetBool(u"Reboot", reboot));
    EXPECT_TRUE(reboot);
    bool untouched = true;
    // A missing key answers false, and the output keeps the true it started with instead of
    // falling back to false.
    EXPECT_FALSE(settings.TryGetBool(u"Missing", untouched));
    EXPECT_TRUE(untouched);

    IniSection none;
    EXPECT_FALSE(file.FindSection(u"License", none));
}

TEST_F(ToolboxIniFile, ReadsAndWritesACacheFileKeepingItsEncoding)
{
    const std::u16string path = CacheFile();
    IniFile file(path.c_str());
    IniSection product;
    ASSERT_TRUE(file.GetSection(u"{0a1b}", product));
    DWORD version = 0;
    ULONGLONG size = 0;
    bool installed = true;
    product.GetUnsigned(u"Version", version);
    // 12884901888 is 3 * 4294967296, so its low 32 bits are all zero: a read that went through 32
    // bits would give 0.
    product.GetUInt64(u"Size", size);
    product.GetBool(u"Installed", installed);
    EXPECT_EQ(version, 1407379246u);
    EXPECT_EQ(size, 12884901888ull);
    EXPECT_FALSE(installed);

    IniItem item;
    ASSERT_TRUE(product.GetItem(u"Version", item));
    // The largest DWORD. Written or read as a signed number it would come back as -1 or fail, so
    // this covers the unsigned format in both directions.
    EXPECT_TRUE(item.SetUnsigned(4294967295u));
    product.GetUnsigned(u"Version", version);
    EXPECT_EQ(version, 4294967295u);
    // A new key of a non-ASCII value survives the ANSI file.
    IniItem note(&product, u"Note");
    EXPECT_TRUE(note.SetValue(u"caf\u00e9"));
    std::u16string text;
    product.GetValue(u"Note", text);
    EXPECT_EQ(text, u"caf\u00e9");
    // Still ANSI: the new value is the one byte 0xE9 of the machine's code page 1252.
    EXPECT_NE(toolboxtest::ReadBytes(Host("cache.ini")).find("Note=caf\xE9\r\n"), std::string::npos);

    // The answer file stays UTF-16 after a write.
    IniFile answer(AnswerFile().c_str());
    IniSection user;
    ASSERT_TRUE(answer.GetSection(u"UserInfo", user));
    IniItem company(&user, u"Company");
    // Code page 1252 has no Katakana, so these characters survive the round trip only if the value
    // is written as UTF-16.
    EXPECT_TRUE(company.SetValue(u"\u30bf\u30f4\u30a9 KK"));
    user.GetValue(u"Company", text);
    EXPECT_EQ(text, u"\u30bf\u30f4\u30a9 KK");
    EXPECT_EQ(toolboxtest::ReadBytes(Host("answer.ini")).substr(0, 2), std::string("\xFF\xFE", 2));
}

TEST_F(ToolboxIniFile, WritesANewFileAndDeletesSections)
{
    IniFile file(Windows("new.ini").c_str());
    // Only a positive answer is remembered. This false is asked again after the writes, when the
    // file is there.
    EXPECT_FALSE(file.Exists());
    IniSection a(&file, u"A");
    IniSection b(&file, u"B");
    // No section or file exists yet: the write creates both, since a handle can be built for a
    // name that is not in the file.
    EXPECT_TRUE(IniItem(&a, u"x").SetValue(u"1"));
    EXPECT_TRUE(IniItem(&b, u"y").SetValue(u"2"));
    EXPECT_TRUE(file.Exists());

    a.Delete();
    std::vector<IniSection> sections;
    file.GetAllSections(sections);
    EXPECT_EQ(Names(sections), (std::vector<std::u16string>{u"B"}));
    std::u16string value;
    // The handle outlives the section it names. It simply finds nothing, and the lookup answers
    // false without raising.
    EXPECT_FALSE(a.TryGetValue(u"x", value));
}

TEST_F(ToolboxIniFile, AFailedWriteIsReported)
{
    const std::u16string path = CacheFile();
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    IniFile file(path.c_str());
    IniSection products(&file, u"Products");
    EXPECT_FALSE(IniItem(&products, u"{0A1B}").SetUnsigned(4));
    // SetValue writes to the debug log after the failure and then sets the error code again, so
    // the caller still sees the reason for the failed write.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD count = 0;
    products.GetUnsigned(u"{0A1B}", count);
    // The refused write must leave the old value in the file, not an empty or half-written one.
    EXPECT_EQ(count, 3u);
    // Windows refuses to delete a read-only file, so the attribute is taken off before the test
    // ends.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ToolboxIniFile, LongValuesAreReadWhole)
{
    // Lengths around the buffer sizes of IniItem::GetValue, 256 and 512. 254 fits at once; 255
    // fills the buffer exactly, looks the same as a cut value and is read again; 511 does the same
    // one step later. 5000 needs doubling up to 8192.
    for (const size_t length : {254u, 255u, 256u, 511u, 512u, 5000u})
    {
        SCOPED_TRACE(length);
        std::u16string value(length, u'v');
        // A different last character proves that the real end of the value arrived.
        value.back() = u'!';
        Write("long.ini", "[S]\r\nk=" + Narrow(value) + "\r\n");
        IniFile file(Windows("long.ini").c_str());
        IniSection section(&file, u"S");
        std::u16string read;
        section.GetValue(u"k", read);
        EXPECT_EQ(read, value);
    }
}

TEST_F(ToolboxIniFile, LongNameListsAreEnumeratedWhole)
{
    // 300 keys and 300 sections of 20 characters each: about three times the first buffer.
    std::string text = "[Big]\r\n";
    std::vector<std::u16string> keys;
    for (int i = 0; i < 300; ++i)
    {
        char key[32];
        // 4 + 3 + 13 = 20 characters, 21 with the NUL that ends each name. 300 keys make 6300
        // characters, so the list passes 2048 and 4096 before it fits.
        std::snprintf(key, sizeof key, "Key_%03d_padding_____", i);
        keys.push_back(winplatform::FromUtf8(key));
        text += std::string(key) + "=" + std::to_string(i) + "\r\n";
    }
    for (int i = 0; i < 300; ++i)
    {
        char section[32];
        std::snprintf(section, sizeof section, "[Section_%03d_padding_]\r\n", i);
        text += section;
    }
    Write("big.ini", text);
    IniFile file(Windows("big.ini").c_str());

    IniSection big;
    ASSERT_TRUE(file.GetSection(u"Big", big));
    std::vector<IniItem> items;
    big.GetAllItems(items);
    // Comparing with the list built while writing checks order as well as count, so a name lost or
    // split where a buffer ended would show.
    EXPECT_EQ(Keys(items), keys);
    IniItem last;
    // The last key in other letter case: the search has to walk the complete list and still ignore
    // case.
    EXPECT_TRUE(big.FindItem(u"key_299_PADDING_____", last));

    std::vector<IniSection> sections;
    file.GetAllSections(sections);
    // The 300 generated sections and [Big] itself.
    ASSERT_EQ(sections.size(), 301u);
    EXPECT_EQ(sections.back().GetName(), u"Section_299_padding_");

    // A functor that stops early sees no further names.
    struct FirstTwo : IniFile::ForEach_Functor
    {
        std::vector<std::u16string> seen;
        bool operator()(const WCHAR* name) override
        {
            seen.emplace_back(name);
            // The second name makes the size 2 and the answer false, so the walk ends there
            // although 298 names remain.
            return seen.size() < 2;
        }
    } firstTwo;
    file.ForEach(firstTwo, u"Big");
    EXPECT_EQ(firstTwo.seen, (std::vector<std::u16string>{keys[0], keys[1]}));
}

TEST_F(ToolboxIniFile, ExistenceIsRememberedUntilANewPath)
{
    fs::create_directories(Host("folder.ini"));
    IniFile file(Windows("folder.ini").c_str());
    // A folder of that name is on the disk, but it does not count as an existing file.
    EXPECT_FALSE(file.Exists());
    file.SetPath(Windows("missing.ini").c_str());
    EXPECT_FALSE(file.Exists());

    const std::u16string path = CacheFile();
    file.SetPath(path.c_str());
    EXPECT_TRUE(file.Exists());
    fs::remove(Host("cache.ini"));
    // The file is gone, yet the remembered answer stands, because the disk is not asked again for
    // this path.
    EXPECT_TRUE(file.Exists());
    // Setting the very same path is enough to drop the remembered answer; the new path is not
    // compared with the old one.
    file.SetPath(path.c_str());
    EXPECT_FALSE(file.Exists());
}

TEST_F(ToolboxIniFile, MissingFileSectionOrKeyRaisesBadData)
{
    const std::u16string missing = Windows("missing.ini");
    IniFile nofile(missing.c_str());
    IniSection ghost(&nofile, u"UserInfo");

    // Nothing to enumerate and nothing found is no error.
    std::vector<IniSection> sections;
    nofile.GetAllSections(sections);
    EXPECT_TRUE(sections.empty());
    std::u16string value = u"unchanged";
    EXPECT_FALSE(ghost.TryGetValue(u"Name", value));
    EXPECT_EQ(value, u"unchanged");
    // The item reads straight from the file with an empty default, so a missing file gives an
    // empty text, while the section's lookup above tells a missing key apart.
    IniItem(&ghost, u"Name").GetValue(value);
    EXPECT_EQ(value, u"");

    IniFile answer(AnswerFile().c_str());
    IniSection user;
    ASSERT_TRUE(answer.GetSection(u"UserInfo", user));

    // An action that must raise, with the detail and the ini path its report has to contain.
    struct Case
    {
        const char* what;
        std::function<void()> action;
        const char16_t* detail;
        std::u16string file;
    };
    // The lambdas capture by reference and run later in the loop, so the handles and variables
    // they use must live until then.
    const std::vector<Case> cases = {
        {"file before key", [&] { ghost.GetValue(u"Name", value); }, u"The ini file does not exist.",
         missing},
        {"file before section",
         [&]
         {
             IniSection s;
             nofile.GetSection(u"UserInfo", s);
         },
         u"The ini file does not exist.", missing},
        {"section",
         [&]
         {
             IniSection s;
             answer.GetSection(u"License", s);
         },
         u"Ini section not defined: [License]", answer.GetPath().GetString()},
        {"key",
         [&]
         {
             DWORD n = 0;
             user.GetUnsigned(u"Phone", n);
         },
         u"Ini item not defined: [UserInfo] Phone", answer.GetPath().GetString()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Raised raised = RaisedBy(c.action);
        EXPECT_EQ(raised.code, ErrorCodes::BadData);
        EXPECT_TRUE(Contains(raised.report, c.detail)) << Narrow(raised.report);
        // The path comes from the error trail and not from the raise itself, which is why it is
        // checked apart from the detail.
        EXPECT_TRUE(Contains(raised.report, u"Error in ini file: " + c.file)) << Narrow(raised.report);
    }
}

TEST_F(ToolboxIniFile, TypedValuesConvertOrRaiseTheScanFailure)
{
    // The numbers sit on both sides of the limits: 4294967295 is the last that fits 32 bits,
    // 18446744073709551615 the last that fits 64.
    Write("typed.ini",
          "[T]\r\n"
          "empty=\r\n"
          "letters=abc\r\n"
          "spaced=  42 \r\n"
          "max32=4294967295\r\n"
          "over32=4294967296\r\n"
          "max64=18446744073709551615\r\n"
          "over64=18446744073709551616\r\n"
          "upper=TRUE\r\n"
          "lower=false\r\n"
          "zero=0\r\n"
          "two=2\r\n"
          "yes=yes\r\n");
    IniFile file(Windows("typed.ini").c_str());
    IniSection t(&file, u"T");

    // One row holds the expected outcome of the three readers for the same text. A value counts
    // only where its code is 0.
    struct Case
    {
        const char16_t* key;
        LONG code32;
        DWORD value32;
        LONG code64;
        ULONGLONG value64;
        LONG codeBool;
        bool valueBool;
    };
    constexpr LONG Scan = ErrorCodes::CRuntimeFailed;
    // An empty value reads as 0 or false without an error. over32 scans as a number but fails the
    // 32-bit fit check, so GetUnsigned and GetBool raise while GetUInt64 accepts it. The words
    // true and false are known to GetBool alone.
    const Case cases[] = {
        {u"empty", 0, 0, 0, 0, 0, false},
        {u"letters", Scan, 0, Scan, 0, Scan, false},
        {u"spaced", 0, 42, 0, 42, 0, true},
        {u"max32", 0, 4294967295u, 0, 4294967295ull, 0, true},
        {u"over32", Scan, 0, 0, 4294967296ull, Scan, false},
        {u"max64", Scan, 0, 0, 18446744073709551615ull, Scan, false},
        {u"over64", Scan, 0, Scan, 0, Scan, false},
        {u"upper", Scan, 0, Scan, 0, 0, true},
        {u"lower", Scan, 0, Scan, 0, 0, false},
        {u"zero", 0, 0, 0, 0, 0, false},
        {u"two", 0, 2, 0, 2, 0, true},
        {u"yes", Scan, 0, Scan, 0, Scan, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.key));
        // No row expects 7, so a 7 left after the call proves that the output was not written.
        DWORD value32 = 7;
        ULONGLONG value64 = 7;
        // Starts as the opposite of the expected answer, so a successful read must really write
        // it.
        bool valueBool = !c.valueBool;
        const Raised r32 = RaisedBy([&] { t.GetUnsigned(c.key, value32); });
        const Raised r64 = RaisedBy([&] { t.GetUInt64(c.key, value64); });
        const Raised rBool = RaisedBy([&] { t.GetBool(c.key, valueBool); });
        EXPECT_EQ(r32.code, c.code32);
        EXPECT_EQ(r64.code, c.code64);
        EXPECT_EQ(rBool.code, c.codeBool);
        // A failed conversion leaves the output alone.
        EXPECT_EQ(value32, c.code32 == 0 ? c.value32 : 7u);
        EXPECT_EQ(value64, c.code64 == 0 ? c.value64 : 7u);
        if (c.codeBool == 0)
        {
            EXPECT_EQ(valueBool, c.valueBool);
        }
        if (c.code32 != 0)
        {
            // Both the failed scan and the failed fit check report this function name.
            EXPECT_TRUE(Contains(r32.report, u"_stscanf")) << Narrow(r32.report);
        }
    }
}

TEST_F(ToolboxIniFile, PathValuesAreValidatedWhole)
{
    // 3 + 300 = 303 characters, well over the limit of 259.
    const std::string tooLong = "C:\\" + std::string(300, 'p');
    Write("paths.ini",
          "[P]\r\n"
          "folder=C:\\Data\\Sub\r\n"
          "relative=sub\\file.txt\r\n"
          "long=" +
              tooLong + "\r\n");
    IniFile file(Windows("paths.ini").c_str());
    IniSection p(&file, u"P");

    StrictPath folder;
    p.GetPath(u"folder", folder, StrictPath::Directory);
    // The file has no backslash at the end; reading the value as a directory adds it.
    EXPECT_EQ(std::u16string(folder.GetString()), u"C:\\Data\\Sub\\");

    // The demand belongs to the path object, so it applies although the call itself passes no
    // flags.
    StrictPath absolute(StrictPath::MustBeAbsolute);
    EXPECT_EQ(RaisedBy([&] { p.GetPath(u"relative", absolute, 0); }).code, ErrorCodes::InvalidPath);

    // A path longer than 259 characters is refused rather than read cut.
    StrictPath strict;
    // The Try form answers false only for a missing key. A value that is present but not
    // acceptable still raises.
    EXPECT_EQ(RaisedBy([&] { p.TryGetPath(u"long", strict, 0); }).code, ErrorCodes::InvalidPath);
    StrictPath cut(StrictPath::Truncate);
    EXPECT_TRUE(p.TryGetPath(u"long", cut, 0));
    EXPECT_EQ(cut.Length(), 259u);
    StrictPath untouched;
    EXPECT_FALSE(p.TryGetPath(u"missing", untouched, 0));
    EXPECT_TRUE(untouched.IsEmpty());
}

}  // namespace
