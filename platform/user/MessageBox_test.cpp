/*
 * Checks message boxes through the public calls: each test shows boxes, then compares the returned
 * button and the last line of the record log. Where answers come from is steered by the
 * WINMACHINE_ANSWERS environment variable, which belongs to the whole process, so each test sets
 * or clears it before its first box.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "testsupport/TempDir.h"
#include "user/MessageBox.h"
#include "windows.h"

namespace
{

// Reads the whole log anew each time. Records are appended, so the newest is the last line and the
// count shows whether a call wrote one.
std::vector<std::string> RecordLines()
{
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// The record line without its process id.
std::string LastRecord()
{
    const auto lines = RecordLines();
    if (lines.empty())
    {
        return {};
    }
    return lines.back().substr(lines.back().find('\t') + 1);
}

}  // namespace

TEST(MessageBox, DefaultButtonAnswersAndTheBoxIsRecorded)
{
    unsetenv("WINMACHINE_ANSWERS");
    struct Case
    {
        UINT type;
        int answer;
        const char* buttons;
        const char* icon;
    };
    // The MB_DEFBUTTON4 row asks for a fourth button in a box of two and expects the first,
    // IDRETRY.
    const Case cases[] = {
        {MB_OK, IDOK, "OK", "none"},
        {MB_YESNO | MB_ICONQUESTION, IDYES, "YESNO", "question"},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO, "YESNO", "warning"},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONERROR, IDCANCEL, "YESNOCANCEL", "error"},
        {MB_RETRYCANCEL | MB_DEFBUTTON4 | MB_ICONINFORMATION, IDRETRY, "RETRYCANCEL", "information"},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY, "ABORTRETRYIGNORE", "none"},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE, "CANCELTRYCONTINUE", "none"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"Caption", c.type), c.answer) << c.buttons;
        const std::string record = LastRecord();
        EXPECT_NE(record.find(std::string("Caption\tText\t") + c.buttons + "\t" + c.icon + "\t"),
                  std::string::npos)
            << record;
        EXPECT_TRUE(record.ends_with("\tdefault")) << record;
    }

    // Texts keep their line breaks and tabs, escaped; a missing caption is "Error".
    MessageBoxW(nullptr, u"line one\nline\ttwo \\ \u00e9", nullptr, MB_OK);
    // The two UTF-8 bytes of the accented letter pass through unescaped, while the single
    // backslash comes out doubled.
    EXPECT_EQ(LastRecord(), "Error\tline one\\nline\\ttwo \\\\ \xC3\xA9\tOK\tnone\tIDOK\tIDOK\tdefault");

    const size_t before = RecordLines().size();
    // The known types end at 6, so 7 is the first invalid one. It must return 0, set the error and
    // leave the log as long as before.
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 7), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
    EXPECT_EQ(RecordLines().size(), before);
}

TEST(MessageBox, AnswersComeFromTheScript)
{
    testsupport::TempDir folder("answers");
    const auto script = folder.Path() / "answers.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a box reads it.
    std::ofstream(script) << "# answers for the test\n"
                             "\n"
                             "another session=IDNO\n"
                             "Reboot=IDOK\n"   // not a button of a YESNO box: skipped
                             "reboot=IDYES\n"  // matches without regard to case
                             "IDCANCEL\n"
                             "6\n";
    setenv("WINMACHINE_ANSWERS", script.c_str(), 1);
    EXPECT_EQ(MessageBoxW(nullptr, u"Another session is running.", u"Setup", MB_YESNO), IDNO);
    // "Reboot=IDOK" matches the caption first, but a Yes/No box has no OK, so the next rule
    // answers.
    EXPECT_EQ(MessageBoxW(nullptr, u"Restart now?", u"REBOOT required", MB_YESNO), IDYES);
    EXPECT_TRUE(LastRecord().ends_with("\tIDYES\tIDYES\tscript")) << LastRecord();
    EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Setup", MB_OKCANCEL), IDCANCEL);
    // IDCANCEL is no button of this box, so the search goes on to "6", the value of IDYES.
    EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Setup", MB_YESNO), IDYES);  // by number
    EXPECT_EQ(MessageBoxW(nullptr, u"Done.", u"Setup", MB_OK), IDOK);          // nothing fits: default
    EXPECT_TRUE(LastRecord().ends_with("\tdefault"));

    // A script that cannot be opened counts as empty, so the second button answers as the default.
    setenv("WINMACHINE_ANSWERS", (folder.Path() / "missing.txt").c_str(), 1);
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_YESNO | MB_DEFBUTTON2), IDNO);
    unsetenv("WINMACHINE_ANSWERS");
}

TEST(MessageBox, AnsiTextsComeThroughTheAnsiCodePage)
{
    unsetenv("WINMACHINE_ANSWERS");
    EXPECT_EQ(MessageBoxA(nullptr, "Price: 5 \x80", "Caf\xE9", MB_OK), IDOK);
    // The length is in bytes: 5 for the caption, 12 for the text, 2 for the buttons and 2 tabs
    // make 21. Byte 0x80 becomes the euro sign, three bytes in UTF-8.
    EXPECT_EQ(LastRecord().substr(0, 21), "Caf\xC3\xA9\tPrice: 5 \xE2\x82\xAC\tOK");
}
