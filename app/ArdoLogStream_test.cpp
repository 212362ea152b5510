/*
 * Checks the log stream through real files in a temporary directory, comparing their complete
 * content after writing. The tests cover line format, append and truncate, holds, wrapping, level
 * filtering and a failed open. The stream is given Windows paths while the checks read the same
 * files by host path, and ReadLog and Narrow turn the bytes into plain strings in which '#' stands
 * for the byte-order mark.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/ArdoLogStream.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

// The file as UTF-16 text, its byte-order mark kept.
std::u16string ReadLog(const std::filesystem::path& path)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    std::u16string text;
    // Puts two bytes together, low byte first, so FF FE becomes 0xFEFF; a single byte left at the
    // end is ignored. The casts to unsigned char keep bytes from 0x80 up from being sign-extended.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        // Showing the mark as '#' lets an expected string prove that it is there exactly once and
        // in the right place. Other units are cut to their low byte, which is enough for the ASCII
        // text used here.
        out.push_back(c == 0xFEFF ? '#' : static_cast<char>(c));
    }
    return out;
}

class ConfigLogStream : public ::testing::Test
{
protected:
    std::filesystem::path HostPath(const char* name) const { return m_dir.Path() / name; }
    std::u16string WindowsPath(const char* name) const { return testsupport::ZPath(HostPath(name)); }

    // Each test gets a fresh fixture and with it its own directory, so no test sees another's
    // files.
    testsupport::TempDir m_dir;
};

}  // namespace

TEST_F(ConfigLogStream, LinesGetThePrefixAndEndWithCrLf)
{
    ArdoLogFileStream log;
    log << u"before open" << ArdoLogOStream::flush;  // dropped without error
    log.Open(WindowsPath("a.log").c_str(), false);
    log.SetLevel(16);
    log << u"abc" << ArdoLogOStream::flush;
    // The CR LF in the text already ends the line, so the flush finds only the prefix and adds no
    // empty line.
    log << u"def\r\n" << ArdoLogOStream::flush;
    log << ArdoLogOStream::flush;  // nothing buffered: nothing written
    // A line break of its own does produce a line, which holds just the prefix; a bare flush does
    // not.
    log << u"\n" << ArdoLogOStream::flush;
    log << u"n=" << 42 << u" " << "narrow" << ArdoLogOStream::flush;
    log.Close();
    EXPECT_EQ(
        Narrow(ReadLog(HostPath("a.log"))),
        "#TavoInstaller: abc\r\nTavoInstaller: def\r\nTavoInstaller: \r\nTavoInstaller: n=42 narrow\r\n");
    // Confirms that text dropped before the open did not put the stream into its error state.
    EXPECT_FALSE(log.bad());
}

// Each block ends the stream's life, so the destructor has closed the file before the next open or
// read.
TEST_F(ConfigLogStream, AppendingAddsNoByteOrderMarkAndTruncatingStartsOver)
{
    {
        ArdoLogFileStream log;
        log.Open(WindowsPath("b.log").c_str(), false);
        log << u"one" << ArdoLogOStream::flush;
    }
    {
        ArdoLogFileStream log;
        log.Open(WindowsPath("b.log").c_str(), true);
        log << u"two" << ArdoLogOStream::flush;
    }
    // A single '#' at the front shows that the second open went on at the end and wrote no second
    // mark.
    EXPECT_EQ(Narrow(ReadLog(HostPath("b.log"))), "#TavoInstaller: one\r\nTavoInstaller: two\r\n");
    {
        ArdoLogFileStream log;
        log.Open(WindowsPath("b.log").c_str(), false);
        log << u"three" << ArdoLogOStream::flush;
    }
    EXPECT_EQ(Narrow(ReadLog(HostPath("b.log"))), "#TavoInstaller: three\r\n");
}

TEST_F(ConfigLogStream, HeldLinesReachTheFileTogetherWhenTheLastHoldEnds)
{
    // Plays another program that adds to the same log: it writes raw UTF-16, low byte first,
    // through a file handle of its own.
    const auto append = [this](const char* name, const char16_t* text)
    {
        std::ofstream out(HostPath(name), std::ios::binary | std::ios::app);
        for (const char16_t* c = text; *c != 0; ++c)
        {
            out.put(static_cast<char>(*c & 0xFF)).put(static_cast<char>(*c >> 8));
        }
    };
    {
        ArdoLogFileStream log;
        log.Open(WindowsPath("h.log").c_str(), false);
        log << u"before" << ArdoLogOStream::flush;
        {
            const ArdoLogOStream::Hold outer(log);
            // The line break inside the text makes two lines, and both have to be held.
            log << u"one\ntwo" << ArdoLogOStream::flush;
            {
                const ArdoLogOStream::Hold inner(log);
                log << u"three" << ArdoLogOStream::flush;
            }
            // Checked after the inner hold has ended but while the outer one is still on: ending a
            // nested hold must not write anything.
            EXPECT_EQ(Narrow(ReadLog(HostPath("h.log"))), "#TavoInstaller: before\r\n");
            // Held lines land after what was appended meanwhile: holds are for stretches without it.
            append("h.log", u"other\r\n");
        }
        // The stream is still open here, so the lines came from the end of the hold and not from
        // Close.
        EXPECT_EQ(Narrow(ReadLog(HostPath("h.log"))),
                  "#TavoInstaller: before\r\nother\r\nTavoInstaller: one\r\nTavoInstaller: two\r\n"
                  "TavoInstaller: three\r\n");
        log << u"after" << ArdoLogOStream::flush;
        // With no hold on, "last" must still come after this text, which tests the seek to the end
        // before each write.
        append("h.log", u"more\r\n");
        log << u"last" << ArdoLogOStream::flush;
        EXPECT_FALSE(log.bad());
    }
    EXPECT_EQ(Narrow(ReadLog(HostPath("h.log"))),
              "#TavoInstaller: before\r\nother\r\nTavoInstaller: one\r\nTavoInstaller: two\r\n"
              "TavoInstaller: three\r\nTavoInstaller: after\r\nmore\r\nTavoInstaller: last\r\n");

    // A log closed while held writes what it held.
    ArdoLogFileStream log;
    log.Open(WindowsPath("c.log").c_str(), false);
    // Declared after the log, so it is destroyed first and its release still finds a living
    // stream.
    const ArdoLogOStream::Hold held(log);
    log << u"kept" << ArdoLogOStream::flush;
    // The hold is still on at this point; Close has to write the gathered line regardless.
    log.Close();
    EXPECT_EQ(Narrow(ReadLog(HostPath("c.log"))), "#TavoInstaller: kept\r\n");
}

// Widths include the 15 columns of the prefix, so width 27 leaves 12 for the text. "hello world "
// fills them exactly, and the 'f' in column 28 causes the break. In the tab case 'a' is column 16,
// the tab leads to 24, and 'd' reaches 28; with a blank in place of the tab the line ends at 21
// and stays whole.
TEST_F(ConfigLogStream, WrapBreaksAtBlanks)
{
    struct Case
    {
        unsigned width;
        const char16_t* text;
        const char* expected;
    } cases[] = {
        // The break comes once the column (prefix included) passes the width.
        {27, u"hello world foo", "TavoInstaller: hello world \r\nTavoInstaller: foo\r\n"},
        {25, u"hello world foo", "TavoInstaller: hello \r\nTavoInstaller: world foo\r\n"},
        // Without a blank the line waits for the flush and is written whole.
        {20, u"abcdefghijklmnopqrstuvwxyz", "TavoInstaller: abcdefghijklmnopqrstuvwxyz\r\n"},
        // Two blanks: the part ends with the first, the carry-over starts after the second.
        {27, u"hello world  foo", "TavoInstaller: hello world \r\nTavoInstaller: foo\r\n"},
        // A tab counts 8 columns, so the line breaks earlier than its length says.
        {27, u"a\tb cd", "TavoInstaller: a\tb \r\nTavoInstaller: cd\r\n"},
        {27, u"a b cd", "TavoInstaller: a b cd\r\n"},
    };
    // Numbers the files, because several cases share a width and would otherwise use the same
    // name.
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = "w" + std::to_string(n++) + ".log";
        ArdoLogFileStream log;
        log.Open(WindowsPath(name.c_str()).c_str(), false);
        log.SetWrapWidth(c.width);
        log << c.text << ArdoLogOStream::flush;
        log.Close();
        // The width is printed when a comparison fails, to help find the case.
        EXPECT_EQ(Narrow(ReadLog(HostPath(name.c_str()))), std::string("#") + c.expected) << c.width;
    }
}

TEST_F(ConfigLogStream, LevelsOutsideTheMaskAreDropped)
{
    ArdoLogFileStream log;
    log.Open(WindowsPath("m.log").c_str(), false);
    // The setters return the previous value. The initial mask of -1 has every bit set, so no level
    // is dropped until a mask is chosen.
    EXPECT_EQ(log.SetLevelMask(16), -1);
    log.SetLevel(2);
    // Level 2 shares no bit with mask 16, so this text must not reach the file; level 16 does and
    // is written.
    log << u"error" << ArdoLogOStream::flush;
    EXPECT_EQ(log.SetLevel(16), 2);
    log << u"progress" << ArdoLogOStream::flush;
    log.Close();
    EXPECT_EQ(Narrow(ReadLog(HostPath("m.log"))), "#TavoInstaller: progress\r\n");
}

TEST_F(ConfigLogStream, AFileThatCannotBeOpenedRaisesLogFileError)
{
    ArdoLogFileStream log;
    // The directory does not exist, and opening a file does not create one, so the open has to
    // fail.
    const std::u16string path = WindowsPath("missing") + u"\\x.log";
    try
    {
        log.Open(path.c_str(), false);
        FAIL() << "no error";
    }
    catch (const LogFileError& error)
    {
        EXPECT_EQ(error.GetErrorCode(), 12007);
        const std::u16string message = error.GetUserMessage();
        // Searching backwards from position 0 can match only at the start, so this tests how the
        // message begins.
        EXPECT_EQ(message.rfind(u"Unable to open log file '" + path + u"'.\n", 0), 0u);
        // The fixed text around the path has 28 characters, so a length above path plus 30 means
        // that at least three more follow.
        EXPECT_GT(message.size(), path.size() + 30);  // the system's text of the error follows
    }
    // A failed open must leave the stream closed, not holding an invalid handle as if it were
    // open.
    EXPECT_FALSE(log.IsOpen());
}
