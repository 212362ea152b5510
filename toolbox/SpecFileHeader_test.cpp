/*
 * Checks the generated header as text and as a working answer file. Lines splits it at CR LF and
 * checks the line ends on the way; the first two tests then compare single lines, in English and
 * after a change of language. The last test writes the header to disk with a byte-order mark,
 * reads it through the INI classes and changes a value, to show that the comments survive the
 * write.
 */
#include "toolbox/SpecFileHeader.h"

#include "toolbox/IniFile.h"
#include "toolbox/IniItem.h"
#include "toolbox/IniSection.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;

// The header's lines without their CR LF; a bare LF or CR anywhere fails the split.
std::vector<std::u16string> Lines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    // Each CR LF ends one line and the search goes on two characters later, so "a\r\n\r\n" gives
    // "a" and an empty line.
    for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
    {
        lines.push_back(text.substr(start, end - start));
    }
    // After the loop `start` stands behind the last CR LF, which is the end of the text if nothing
    // follows it.
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    for (const std::u16string& line : lines)
    {
        // Pairs were taken out by the split, so a CR or LF still found here stood alone.
        EXPECT_EQ(line.find_first_of(u"\r\n"), std::u16string::npos);
    }
    return lines;
}

std::u16string Title(const std::u16string& text)
{
    // Must match the template's title line exactly: 26 dashes, two spaces, the title, two spaces
    // and 33 dashes.
    return u"; " + std::u16string(26, u'-') + u"  " + text + u"  " + std::u16string(33, u'-');
}

using ToolboxIniFileHeader = toolboxtest::ChannelTest;

TEST_F(ToolboxIniFileHeader, EnglishHeaderLineByLine)
{
    std::u16string header;
    BuildSpecFileHeader(header);
    const std::vector<std::u16string> lines = Lines(header);
    ASSERT_EQ(lines.size(), 61u);
    // The text ends with an empty line.
    EXPECT_EQ(header.substr(header.size() - 8), u";End\r\n\r\n");

    const std::vector<std::pair<size_t, std::u16string>> expected = {
        {1, Title(u"How to use this file")},
        {2, u";"},
        {3, u"; To run this installer in quiet mode:"},
        {5, u"; 2. Run : setup.exe <path to this file> /q /AcceptLicenses yes. Passing the value \"yes\""},
        {6, u";    to the /AcceptLicenses parameter indicates that you agree with the license agreements."},
        {8, u"; 3. The installer will automatically restart your system after the installation is done. "},
        {12, u""},
        {14, u""},
        {15, Title(u"Set user information")},
        {17, u"[UserInfo]"},
        {18, u"Name="},
        {19, u"Company="},
        {22, Title(u"Set feature states")},
        {24, u";    The valid feature states are: Local, Absent, NoChange, Default"},
        {26, u";    Local  - Install it (on the local hard drive). If already installed leave it installed."},
        {27, u";    Absent - Do not install it. If already installed uninstall it."},
        {28, u";    NoChange - Do not install it. If already installed, leave it installed."},
        {32, u"[Features]"},
        {35, Title(u"Set install directories")},
        {37, u"; *** To use the default paths, remove the following section***"},
        {39, u"[Directories]"},
        {40, u";<RootDirectory>="},
        {43, Title(u"Set general installation settings")},
        {44, u"[Settings]"},
        {45, u";WelcomeAutoAdvance=1"},
        {48, Title(u"Set the dialogs that should be hidden from the user")},
        {49, u"[DisableDialogs]"},
        {50, u";UserInfo"},
        {57, u";ZTCertificate"},
        {60, u";End"},
        {61, u""},
    };
    for (const auto& [number, text] : expected)
    {
        EXPECT_EQ(toolboxtest::Narrow(lines[number - 1]), toolboxtest::Narrow(text)) << "line " << number;
    }
}

TEST_F(ToolboxIniFileHeader, FollowsTheOutputLanguage)
{
    std::u16string english;
    BuildSpecFileHeader(english);
    // The language is looked up when the header is built, so the second call gives another text
    // without any reset in between.
    SetOutputLanguage(7);
    std::u16string german;
    BuildSpecFileHeader(german);
    const std::vector<std::u16string> lines = Lines(german);
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[0], Title(u"Verwendung dieser Datei"));
    EXPECT_EQ(lines[16], u"[UserInfo]");
    EXPECT_NE(german, english);
}

TEST_F(ToolboxIniFileHeader, AGeneratedAnswerFileReadsBack)
{
    // The answer-file writer puts the header after a byte-order mark and appends its values.
    std::u16string header;
    BuildSpecFileHeader(header);
    const std::filesystem::path host = m_dir.Path() / "answer.ini";
    {
        // Binary mode keeps the run-time from turning the LF of each CR LF into another CR LF. The
        // inner block closes the stream, so the file is complete before IniFile opens it.
        std::ofstream out(host, std::ios::binary);
        const std::u16string text = u"\uFEFF" + header;
        // A UTF-16 code unit takes two bytes, so the byte count is twice the length, byte-order
        // mark included.
        out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
    }
    IniFile file(winplatform::WindowsPathFor(host).c_str());

    std::vector<IniSection> sections;
    file.GetAllSections(sections);
    // UserInfo, Features, Directories, Settings and DisableDialogs, in file order, so index 4 is
    // the last one.
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[4].GetName(), u"DisableDialogs");
    std::vector<IniItem> dialogs;
    sections[4].GetAllItems(dialogs);
    EXPECT_TRUE(dialogs.empty());  // every dialog line is commented out

    IniSection user;
    ASSERT_TRUE(file.GetSection(u"UserInfo", user));
    IniItem name;
    // The header has "Name=" without a value, and the item must be found all the same.
    ASSERT_TRUE(user.GetItem(u"Name", name));
    EXPECT_TRUE(name.SetValue(u"Ana"));
    std::u16string value;
    user.GetValue(u"Name", value);
    EXPECT_EQ(value, u"Ana");
    // The write kept the comments and the encoding.
    const std::u16string after = toolboxtest::ReadLog(host);
    EXPECT_NE(after.find(Title(u"Set feature states")), std::u16string::npos);
    // The value has to be in the file itself, on the line that was empty before.
    EXPECT_NE(after.find(u"Name=Ana\r\n"), std::u16string::npos);
}

}  // namespace
