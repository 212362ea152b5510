// setup /generatespecfile as its own process on a copy of the sample that offers installation types
// and an end-page check box, played page by page from this process: what a person types and
// checks lands in the spec file, which matches the golden file byte for byte (UTF-16 with its
// byte-order mark, CR LF lines).
#include <gtest/gtest.h>

#include <msi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/SampleTestSupport.h"
#include "app/ScreenPictures_test.h"
#include "app/SetupScreenTest_test.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "platform/tools/WizardButtons.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;
using apptest::WaitUntil;

constexpr int kNameEdit = 1033;
constexpr int kFirstBrowse = 5000;
constexpr int kHelpCheckBox = 1108;
constexpr int kEndCheckBox = 1098;

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WizardChoiceSpecFileScreen : public apptest::SetupScreenTest
{
protected:
    void SetUp() override
    {
        SetupScreenTest::SetUp();
        std::ofstream(m_dist.Path() / "setup.ini", std::ios::app)
            << "\r\n[Installation Types]\r\nTypical\r\nComplete\r\nCustom\r\n"
               "[Typical]\r\nLabel=701\r\nText=702\r\nIcon=Typical\r\nLevel=3\r\n"
               "[Complete]\r\nLabel=703\r\nText=704\r\nIcon=Complete\r\nLevel=1000\r\n"
               "[Custom]\r\nLabel=705\r\nText=706\r\nIcon=Custom\r\nCustom=1\r\n"
               "[EndDialog]\r\nCheckboxText1033=707;LaunchURL,http://www.example.com/\r\n"
               "CheckboxDefaultState=1\r\n";
        std::filesystem::copy_file(CHOICES_ENU, m_dist.Path() / "res" / "SampleEnu.dll",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A shown control of setup's windows (the frame's pages or the spec-file help below them).
    HWND Shown(const std::u16string& className, int id, const std::u16string& text = {}) const
    {
        for (HWND top : wizardwalk::ShownDialogs(m_process.dwProcessId))
        {
            if (HWND found = driver::Find({className, text, id, top, true}))
            {
                return found;
            }
        }
        return nullptr;
    }
    static std::u16string ShownTexts(HWND frame)
    {
        std::u16string texts;
        EnumChildWindows(
            frame,
            [](HWND child, LPARAM context)
            {
                if (IsWindowVisible(child))
                {
                    *reinterpret_cast<std::u16string*>(context) += driver::Text(child) + u"|";
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
        return texts;
    }
    // As a person types into another program's edit: a click puts the caret there, then each key.
    static void TypeInto(HWND edit, std::u16string_view text)
    {
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(driver::Click(edit));
        for (const char16_t c : text)
        {
            ASSERT_TRUE(PostMessageW(edit, WM_CHAR, c, 1));
        }
        ASSERT_TRUE(WaitUntil([&] { return driver::Text(edit) == text; }));
    }
    void Check(HWND box)
    {
        ASSERT_NE(box, nullptr);
        if (driver::CheckState(box) != BST_CHECKED)
        {
            ASSERT_TRUE(driver::Click(box));
        }
        ASSERT_TRUE(WaitUntil([&] { return driver::CheckState(box) == BST_CHECKED; }));
    }
    void Picture(HWND frame, const char* name) const
    {
        ASSERT_TRUE(driver::Settle(frame));
        const std::filesystem::path picture = m_pictures.Path() / (std::string(name) + ".png");
        ASSERT_TRUE(driver::SaveWindowPng(frame, testsupport::ZPath(picture)));
        apptest::ExpectMatchesReference(picture, name);
    }
};

}  // namespace

TEST_F(WizardChoiceSpecFileScreen, EveryPagesAnswersLandInTheGeneratedSpecFile)
{
    const std::filesystem::path output =
        winplatform::Machine::Current().Root() / "drive_c" / "answers" / "spec.ini";
    std::error_code ignored;
    std::filesystem::remove_all(output.parent_path(), ignored);
    const WCHAR* product = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}";
    const INSTALLSTATE before = MsiQueryProductStateW(product);
    Start(u"/generatespecfile C:\\answers\\spec.ini");

    std::vector<std::string> visited;
    HWND last = nullptr;
    std::u16string lastTexts;
    while (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
    {
        HWND frame = nullptr;
        HWND forward = nullptr;
        std::u16string texts;
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                for (HWND dialog : wizardwalk::ShownDialogs(m_process.dwProcessId))
                {
                    if (wizardwalk::IsWizardFrame(dialog))
                    {
                        frame = dialog;
                        if (!driver::Settle(dialog))
                        {
                            return false;
                        }
                        texts = ShownTexts(dialog);
                        forward = wizardwalk::ForwardButton(dialog);
                        return forward != nullptr && !(frame == last && texts == lastTexts);
                    }
                }
                return WaitForSingleObject(m_process.hProcess, 0) != WAIT_TIMEOUT;
            }))
            << "stuck after " << (visited.empty() ? "the start" : visited.back());
        if (forward == nullptr)
        {
            break;
        }
        // Each page by what only it shows; what a person does there before going on.
        if (HWND name = Shown(u"Edit", kNameEdit))
        {
            visited.push_back("user information");
            // Blanks around the name are not kept; the organisation stays empty.
            TypeInto(name, u"  Pat Example  ");
        }
        else if (Shown(u"SysTreeView32", -1) != nullptr)
        {
            visited.push_back("features");
        }
        else if (Shown(u"Button", kFirstBrowse) != nullptr)
        {
            visited.push_back("destination");
            HWND folder = driver::Find({u"Edit", {}, -1, frame, true});
            TypeInto(folder, u"D:\\Golden Sample\\");
        }
        else if (HWND custom = Shown(u"Button", -1, u"Custom"))
        {
            visited.push_back("installation type");
            ASSERT_TRUE(driver::Click(custom));
            ASSERT_TRUE(WaitUntil([&] { return driver::CheckState(custom) == BST_CHECKED; }));
            Check(Shown(u"Button", kHelpCheckBox));
            Picture(frame, "spec_file_installation_type");
        }
        else if (forward == GetDlgItem(frame, IDCANCEL))
        {
            visited.push_back("end");
            // The page's own check box, in its place on the page, keeps its default (checked); the
            // help box records it.
            const HWND box = Shown(u"Button", kEndCheckBox);
            ASSERT_NE(box, nullptr);
            RECT place{};
            GetWindowRect(box, &place);
            EXPECT_GT(place.right - place.left, 100);
            EXPECT_EQ(driver::Text(box), u"Open the sample's web page");
            EXPECT_EQ(driver::CheckState(box), static_cast<UINT>(BST_CHECKED));
            Check(Shown(u"Button", kHelpCheckBox));
            Picture(frame, "spec_file_end");
        }
        else
        {
            visited.push_back("welcome");
        }
        // What the page shows once the person is done: the next page differs from it.
        ASSERT_TRUE(driver::Settle(frame));
        last = frame;
        lastTexts = ShownTexts(frame);
        ASSERT_TRUE(driver::Click(forward));
    }
    EXPECT_EQ(ExitCode(), 0u);
    const std::vector<std::string> pages = {"welcome",           "user information", "destination",
                                            "installation type", "features",         "end"};
    EXPECT_EQ(visited, pages);
    const std::string boxes = LogFileText(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    EXPECT_NE(boxes.find("Velmora Sample\tInstallation customization is complete.\tOK"), std::string::npos)
        << boxes;
    if (apptest::Rewriting())
    {
        std::filesystem::copy_file(output, SPECFILE_GOLDEN,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(FileBytes(output), FileBytes(SPECFILE_GOLDEN));
    // Nothing was installed or removed.
    EXPECT_EQ(MsiQueryProductStateW(product), before);
}
