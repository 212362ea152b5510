// zt-wizardwalk run as a person runs it, on programs that show no wizard: it fails with a message
// that says why, ends a program that keeps running, and keeps the walk's exit codes apart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "WizardWalker.h"
#include "testsupport/TempDir.h"
#include "user/DialogTemplateWriter.h"

namespace
{

struct WalkerRun
{
    int exitCode;
    std::string errors;
};

WalkerRun RunWalker(const std::string& arguments, const std::filesystem::path& errors)
{
    const std::string command =
        std::string(ZT_WIZARDWALK) + " " + arguments + " >/dev/null 2>" + errors.string();
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    return WalkerRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                     std::string(std::istreambuf_iterator<char>(in), {})};
}

std::filesystem::path Script(const std::filesystem::path& folder, const char* name, const std::string& body)
{
    const std::filesystem::path file = folder / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

}  // namespace

TEST(DemoWizardWalk, FailsClearlyWhenNoWizardAppears)
{
    testsupport::TempDir folder("wizardwalk");
    const std::filesystem::path ended = folder.Path() / "ended";
    const auto waiting = Script(folder.Path(), "waiting", "sleep 30; touch " + ended.string());
    const auto quitting = Script(folder.Path(), "quitting", "exit 3");
    const struct
    {
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"--timeout 1 " + waiting.string(), 124, "no wizard showed within 1 s; the program was ended"},
        {quitting.string(), 125, "the program ended with code 3 without showing a wizard"},
        {(folder.Path() / "missing").string(), 125, "cannot start"},
        {"--timeout x " + quitting.string(), 2, "usage:"},
        {"--timeout 0 " + quitting.string(), 2, "usage:"},
        {"--pause " + quitting.string(), 2, "usage:"},
        {"", 2, "usage:"},
    };
    for (const auto& c : cases)
    {
        const WalkerRun run = RunWalker(c.arguments, folder.Path() / "errors.txt");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.arguments << ": " << run.errors;
    }
    // The program it gave up on did not run on.
    EXPECT_FALSE(std::filesystem::exists(ended));
}

TEST(DemoWizardWalk, PictureNamesTakeTheNumberAndTheTitlesLettersAndDigits)
{
    EXPECT_EQ(wizardwalk::PictureName(1, u"User Information"), "01-User-Information.png");
    EXPECT_EQ(wizardwalk::PictureName(12, u"&Next >> 2 ..."), "12-Next-2.png");
    EXPECT_EQ(wizardwalk::PictureName(3, u"\u00e9t\u00e9 / ?"), "03-t.png");
    EXPECT_EQ(wizardwalk::PictureName(4, u""), "04-.png");
    EXPECT_EQ(wizardwalk::PictureName(5, std::u16string(60, u'a')), "05-" + std::string(40, 'a') + ".png");
}

namespace
{

INT_PTR CALLBACK Frame(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A frame as wizards show it: Back, Next and Cancel under the page, or only `ids` when given.
HWND MakeFrame(std::initializer_list<WORD> ids)
{
    winplatform::DialogTemplateWriter writer;
    writer.Dword(DS_SETFONT | WS_POPUP | WS_CAPTION | WS_VISIBLE);
    writer.Dword(0);
    writer.Word(static_cast<WORD>(ids.size()));
    for (int i = 0; i < 4; ++i)
    {
        writer.Word(i < 2 ? 0 : 200);
    }
    writer.Word(0);
    writer.Word(0);
    writer.Text(u"Wizard");
    writer.Word(8);
    writer.Text(u"MS Shell Dlg");
    short x = 10;
    for (const WORD id : ids)
    {
        writer.Item(BS_PUSHBUTTON | WS_TABSTOP, x, 180, 50, 14, id, 0x80, u"button");
        x += 60;
    }
    return CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(writer.Words().data()),
                                      nullptr, Frame, 0);
}

}  // namespace

// Next whenever offered; Finish (the frame's Cancel as its default button) on the end page; nothing
// while the program works, nor on a dialog that is no wizard.
TEST(DemoWizardWalk, PressesNextWhenOfferedAndTheDefaultCancelOnlyOnTheEndPage)
{
    const HWND frame = MakeFrame({wizardwalk::kBackButton, wizardwalk::kNextButton, IDCANCEL});
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(wizardwalk::IsWizardFrame(frame));
    const HWND next = GetDlgItem(frame, wizardwalk::kNextButton);
    const HWND cancel = GetDlgItem(frame, IDCANCEL);
    const struct
    {
        bool nextEnabled;
        WORD defaultId;
        bool cancelEnabled;
        HWND expected;
    } cases[] = {
        {true, wizardwalk::kNextButton, true, next},      // a page ready to go on
        {true, IDCANCEL, true, next},                     // Next first, whatever the default
        {false, wizardwalk::kNextButton, true, nullptr},  // the program works (the progress page)
        {false, IDCANCEL, true, cancel},                  // the end page: Cancel labelled Finish
        {false, IDCANCEL, false, nullptr},                // nothing offered
    };
    for (const auto& c : cases)
    {
        EnableWindow(next, c.nextEnabled);
        EnableWindow(cancel, c.cancelEnabled);
        SendMessageW(frame, DM_SETDEFID, c.defaultId, 0);
        EXPECT_EQ(wizardwalk::ForwardButton(frame), c.expected)
            << c.nextEnabled << " " << c.defaultId << " " << c.cancelEnabled;
    }
    ShowWindow(frame, SW_HIDE);
    EXPECT_FALSE(wizardwalk::IsWizardFrame(frame));
    DestroyWindow(frame);

    const HWND report = MakeFrame({IDOK, wizardwalk::kNextButton});
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(wizardwalk::IsWizardFrame(report));
    DestroyWindow(report);
}
