// The product-notification page against the notification libraries' stand-ins (answers from ini
// files beside them): the check on its thread, fatal and critical results, none, Back during the
// check, and which links of a notification text open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "machine/Machine.h"
#include "notifications/NotificationClient.h"
#include "testsupport/TempDir.h"
#include "wizard/CPhoneHomeDialog.h"
#include "wizard/ChoicePagesTestSupport.h"
#include "wizard/WizardResources.h"

#include <richedit.h>

namespace
{

namespace fs = std::filesystem;

using choicetest::Narrow;
using choicetest::WindowText;

constexpr char kProductA[] = "Product {9A000000-0000-0000-0000-0000000000FA} 1.0";

// Answers for one product with the single message 21. The tests use severity 3 for a fatal
// condition and 2 for a critical warning.
std::string Messages(int severity)
{
    return std::string("[") + kProductA +
           "]\nMessages=21\n[Message 21]\nTitle=Disk driver\nBody=Update it.\n" +
           "Url=https://www.example.com/news\nSeverity=" + std::to_string(severity) + "\n";
}

std::string ReadFile(const fs::path& path)
{
    // A file that does not exist reads as an empty string, so a log that nothing has written yet
    // needs no special case.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        ++n;
    }
    return n;
}

class WizardChoiceNotifications : public choicetest::ChoicePageTest
{
protected:
    void SetUp() override
    {
        // Page 9, the one under test, is the only page enabled.
        host.enabled = {9};
        // The libraries are linked into a folder of the test's own, so that the ini answers and
        // the logs beside them are not shared with another test.
        fs::create_symlink(HERALDPOST_DLL, libraries.Path() / "heraldpost.dll");
        fs::create_symlink(TIDINGS_DLL, libraries.Path() / "tidings.dll");
    }
    void TearDown() override
    {
        choicetest::ChoicePageTest::TearDown();
        // The variable belongs to the process, so the scripted answers of one test would otherwise
        // reach the next.
        unsetenv("WINMACHINE_ANSWERS");
        // The libraries read their answers once: the next test loads them afresh.
        UnloadHeraldpostFunctions();
        UnloadTidingsFunctions();
    }
    // The check of the page's first showing answers with the stand-in's ini text.
    CPhoneHomeDialog& Show(const std::string& tidings)
    {
        // The answers must be in place before the page is shown, because showing it starts the
        // check that loads the libraries.
        std::ofstream(libraries.Path() / "tidings.ini") << tidings;
        const std::u16string folder = testsupport::ZPath(libraries.Path());
        Load("[PhoneHome]\r\nDefaultState=1\r\nLibPath=" + Narrow(folder) + "\r\n");
        CDistribution& distribution = env->distribution;
        // The first setting lets the page be displayed; the other two together make OnShowPage
        // start the check. With either of those missing, no worker would run.
        distribution.SetNotificationPageEnabled(true);
        distribution.SetNotificationCheckRequested(true);
        distribution.SetFeatureSelectionChanged();
        MakeFrame();
        EXPECT_TRUE(frame->ShowPage(9));
        auto* page = dynamic_cast<CPhoneHomeDialog*>(frame->GetCurrentPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // The outcome comes from the worker thread, so the tests call this before they look at the
    // final state of the page.
    void Finish() { host.JoinWorkers(); }
    std::string Boxes()
    {
        return ReadFile(winplatform::Machine::Current().Root() / "records" / "messagebox.log");
    }

    testsupport::TempDir libraries{"notifylibs"};
};

}  // namespace

TEST_F(WizardChoiceNotifications, AFatalConditionKeepsNextDisabled)
{
    CPhoneHomeDialog& page = Show(Messages(3));
    Finish();
    // With the fatal message the check is over, yet Next stays disabled. The results have replaced
    // the moving bar, and the title has changed to the one for notifications found.
    EXPECT_FALSE(page.IsChecking());
    EXPECT_FALSE(NextEnabled());
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_PHONE_HOME_RESULTS)));
    EXPECT_FALSE(::IsWindowVisible(Item(IDC_PHONE_HOME_PROGRESS)));
    EXPECT_NE(WindowText(Item(IDC_PHONE_HOME_RESULTS)).find(u"Disk driver"), std::u16string::npos);
    EXPECT_EQ(page.GetTitleId(), static_cast<UINT>(IDS_PHONE_HOME_FOUND_TITLE));
}

TEST_F(WizardChoiceNotifications, ACriticalWarningIsConfirmedOnce)
{
    CPhoneHomeDialog& page = Show(Messages(2));
    Finish();
    EXPECT_TRUE(NextEnabled());
    const auto script = winplatform::Machine::Current().Root() / "answers.txt";
    // No comes first and must keep the warning in force, so that the second pass is asked again;
    // Yes then clears it. Opening the script for writing replaces its content, so each pass has
    // exactly one answer.
    for (const char* answer : {"IDNO", "IDYES"})
    {
        std::ofstream(script) << "Critical warnings=" << answer << "\n";
        setenv("WINMACHINE_ANSWERS", script.c_str(), 1);
        EXPECT_EQ(page.OnNext(), std::string(answer) == "IDYES") << answer;
    }
    EXPECT_TRUE(page.OnNext());  // confirmed: no further question
    const std::string boxes = Boxes();
    // Three calls of OnNext but two boxes: the third call came after the confirmation.
    EXPECT_EQ(Count(boxes,
                    "Critical warnings are present. Are you sure you want to proceed with the installation?"),
              2u)
        << boxes;
    EXPECT_NE(boxes.find("YESNO\twarning\tIDNO"), std::string::npos) << boxes;  // No is the default
}

TEST_F(WizardChoiceNotifications, NoneFoundSaysSoAndLetsTheUserGoOn)
{
    // The product is known but its message list is empty, so the check succeeds with nothing
    // found. The page then shows a note, keeps its first title and enables Next.
    CPhoneHomeDialog& page = Show(std::string("[") + kProductA + "]\nMessages=\n");
    Finish();
    EXPECT_EQ(ItemText(IDC_PHONE_HOME_TEXT), u"There are no notifications for your products.");
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_PHONE_HOME_TEXT)));
    EXPECT_FALSE(::IsWindowVisible(Item(IDC_PHONE_HOME_RESULTS)));
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(page.GetTitleId(), static_cast<UINT>(IDS_PHONE_HOME_TITLE));
}

TEST_F(WizardChoiceNotifications, BackDuringTheCheckCancelsItAndShowingAgainStartsNoOther)
{
    // Both calls answer 1, which the page treats as in progress, so the check stays under way
    // until Back cancels it.
    CPhoneHomeDialog& page = Show("[Status]\nStartGetNotifications=1\nCheckGetNotifications=1\n");
    // Back once the check polls for notifications: a cancel before that ends it without asking
    // the library to cancel.
    ASSERT_TRUE(choicetest::DistributionHost::PumpUntil(
        [&]
        {
            return page.IsChecking() &&
                   ReadFile(libraries.Path() / "tidings.log").find("CheckGetNotifications") !=
                       std::string::npos;
        }));
    EXPECT_FALSE(NextEnabled());
    EXPECT_EQ(ItemText(IDC_PHONE_HOME_TEXT), u"Contacting notification server");
    EXPECT_TRUE(page.OnBack());
    EXPECT_FALSE(page.IsChecking());
    Finish();
    // The cancel has to reach the library itself; the page's own flag is cleared at once and would
    // prove nothing.
    EXPECT_NE(ReadFile(libraries.Path() / "tidings.log").find("CancelGetNotifications"), std::string::npos);

    // The first showing used up the request, so the worker count stays at 1.
    page.OnShowPage();
    EXPECT_EQ(host.workersStarted, 1);
}

TEST_F(WizardChoiceNotifications, OnlyWebLinksOfANotificationOpen)
{
    // An empty result leaves an idle page, whose results control the test can fill with link texts
    // of its own.
    CPhoneHomeDialog& page = Show(std::string("[") + kProductA + "]\nMessages=\n");
    Finish();
    const struct
    {
        const char16_t* link;
        const char* opened;  // null: not opened
    } cases[] = {
        {u"http://www.example.com/a", "http://www.example.com/a"},
        {u"HTTPS://www.example.com/b", "HTTPS://www.example.com/b"},
        {u"www.example.com/c", "http://www.example.com/c"},
        {u"file:///C:/Windows/System32/calc.exe", nullptr},
        {u"\\\\server\\share\\tool.exe", nullptr},
        {u"mailto:someone@example.com", nullptr},
        {u"javascript:alert(1)", nullptr},
    };
    HWND results = Item(IDC_PHONE_HOME_RESULTS);
    const fs::path shellLog = winplatform::Machine::Current().Root() / "records" / "shell.log";
    for (const auto& c : cases)
    {
        SendMessageW(results, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.link));
        const auto length = static_cast<LONG>(std::u16string(c.link).size());
        ENLINK link{};
        // The notification is built by hand as the control would send it for a click: left button
        // released, with a range that spans the whole text.
        link.nmhdr = {results, IDC_PHONE_HOME_RESULTS, EN_LINK};
        link.msg = WM_LBUTTONUP;
        link.chrg = {0, length};
        // The shell log grows from case to case, so only the part added after this size belongs to
        // the current link.
        const size_t before = ReadFile(shellLog).size();
        SendMessageW(page.m_hWnd, WM_NOTIFY, IDC_PHONE_HOME_RESULTS, reinterpret_cast<LPARAM>(&link));
        const std::string added = ReadFile(shellLog).substr(before);
        if (c.opened != nullptr)
        {
            EXPECT_NE(added.find(std::string("\topen\t") + c.opened + "\t"), std::string::npos)
                << Narrow(c.link) << ": " << added;
        }
        else
        {
            EXPECT_EQ(added, "") << Narrow(c.link);
        }
    }
    // One line for each of the four refused links, and none for the three that open.
    EXPECT_EQ(host.log.size(), 4u);
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(
        host.log[0],
        "4 Notification link not opened (only web addresses open): file:///C:/Windows/System32/calc.exe");
}

TEST_F(WizardChoiceNotifications, AnUnreachableServerShowsTheErrorViewAndLetsTheUserGoOn)
{
    // Status 3 on the first call ends the check as unreachable. That is an error view and not a
    // fatal condition, so Next is enabled.
    Show("[Status]\nStartGetNotifications=3\n");
    Finish();
    EXPECT_EQ(ItemText(IDC_PHONE_HOME_TEXT),
              u"The notification server could not be reached. Visit "
              u"https://www.example.com/support for the latest product notifications.");
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_PHONE_HOME_ICON)));
    EXPECT_FALSE(::IsWindowVisible(Item(IDC_PHONE_HOME_PROGRESS)));
    EXPECT_TRUE(NextEnabled());
}
