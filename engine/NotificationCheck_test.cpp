// The product-notification check against the two notification libraries' stand-ins (answers from
// ini files beside them): the start-up's gate, the log, the page's messages and the failures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/InstallFixture.h"
#include "engine/InstallMessages.h"
#include "notifications/NotificationClient.h"
#include "testsupport/TempDir.h"

#include <richedit.h>

namespace
{

namespace fs = std::filesystem;
using installtest::InstallEnvironment;

// Part A's name and version as the check hands them to the service.
constexpr char kProductA[] = "Product {9A000000-0000-0000-0000-0000000000FA} 1.0";

struct Libraries
{
    // Passing false leaves the updater out of the folder, and another path for tidings puts a
    // different build behind the same file name.
    explicit Libraries(const char* tidings = TIDINGS_DLL, bool heraldpost = true)
    {
        if (heraldpost)
        {
            fs::create_symlink(HERALDPOST_DLL, dir.Path() / "heraldpost.dll");
        }
        fs::create_symlink(tidings, dir.Path() / "tidings.dll");
    }
    // The file is rewritten as a whole, so a second call for the same library replaces the earlier
    // answers.
    void Ini(const char* library, const std::string& text) const
    {
        std::ofstream(dir.Path() / (std::string(library) + ".ini")) << text;
    }
    // A log that doesn't exist reads as an empty string, which is how a test can tell that the
    // library was never called.
    std::string Log(const char* library) const
    {
        std::ifstream in(dir.Path() / (std::string(library) + ".log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Narrows the path unit by unit, so it holds only while the temporary path is ASCII.
    std::string Windows() const
    {
        const std::u16string path = testsupport::ZPath(dir.Path());
        return std::string(path.begin(), path.end());
    }
    testsupport::TempDir dir{"notifications"};
};

// Builds the configuration that RunNotificationGate reads; an empty folder still writes the
// LibPath key, with nothing after the equals sign.
std::string PhoneHomeSection(const std::string& folder, bool enabled = true)
{
    return "[PhoneHome]\r\nDefaultState=" + std::string(enabled ? "1" : "0") + "\r\nLibPath=" + folder +
           "\r\n";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        ++n;
    }
    return n;
}

class EngineInstallNotifications : public ::testing::Test
{
protected:
    // Each call replaces the environment and with it the distribution, so flags set by an earlier
    // run in the same test don't carry over.
    void Load(const std::string& ini)
    {
        env = std::make_unique<InstallEnvironment>(ini, std::vector<std::string>{}, false);
        env->host.logFile = env->folder.Root() + u"setup.log";
    }
    // Runs after the test body's Libraries object is gone but before env is destroyed, and also
    // after a failed ASSERT.
    void TearDown() override
    {
        UnloadHeraldpostFunctions();
        UnloadTidingsFunctions();
    }
    std::unique_ptr<InstallEnvironment> env;
};

// Four messages for part A: a critical warning, the same id again, another id with the same title
// in other letters, an alert with a link, and one of an unknown severity.
const char kMessages[] =
    "[Product {9A000000-0000-0000-0000-0000000000FA} 1.0]\nMessages=11,11,12,13,14\n"
    "[Message 11]\nTitle=Disk driver\nBody=Update the driver first.\nSeverity=2\n"
    "[Message 12]\nTitle=DISK DRIVER\nBody=Again.\nSeverity=1\n"
    "[Message 13]\nTitle=New release\nBody=A newer release exists.\n"
    "Url=https://www.example.com/news\nSeverity=0\n"
    "[Message 14]\nTitle=Odd\nBody=Dropped.\nSeverity=7\n";

}  // namespace

// Two runs get the same answers and differ only in the confirming option, so the gate's different
// result can come from nothing else.
TEST_F(EngineInstallNotifications, AQuietRunStopsAtAnUnconfirmedCriticalWarning)
{
    Libraries libraries;
    libraries.Ini("tidings", kMessages);
    for (const bool confirmed : {false, true})
    {
        Load(PhoneHomeSection(libraries.Windows()));
        // Stops the test here if the configuration section wasn't read, since the gate would then
        // pass without any check.
        ASSERT_NE(env->configInfo->GetPhoneHomeInfo(), nullptr);
        env->config.cmdLine.m_bConfirmCriticalWarnings = confirmed;
        EXPECT_EQ(env->distribution.RunNotificationGate(), confirmed);
        EXPECT_TRUE(env->distribution.HasCriticalNotification());
        EXPECT_FALSE(env->distribution.HasFatalNotification());
        EXPECT_TRUE(env->distribution.WereNotificationsFound());
        const std::string log = env->LogText();
        EXPECT_NE(log.find("Loading Notification Update feature (PhoneHome). "), std::string::npos);
        // Five listed messages come down to two: the second 11 repeats an id, 12 repeats a title
        // in other letters, and 14 has severity 7, outside 0 to 3. Left are 11, critical, and 13,
        // an alert.
        EXPECT_NE(log.find("check completed successfully. 2 notifications found. "), std::string::npos)
            << log;
        // Counted rather than just found, because a repeated entry would pass a plain search.
        EXPECT_EQ(Count(log, "CRITICAL WARNING: Disk driver"), 1u);
        EXPECT_NE(log.find("Alert: New release"), std::string::npos) << log;
        EXPECT_NE(log.find("For more information, visit: https://www.example.com/news"), std::string::npos);
        EXPECT_EQ(log.find("Odd"), std::string::npos);
        EXPECT_EQ(log.find("Warning: DISK DRIVER"), std::string::npos);
        EXPECT_NE(log.find(confirmed ? "Critical Warning detected and overridden by /confirmCriticalWarnings"
                                     : "Critical Warning detected. Exiting installer."),
                  std::string::npos);
    }
    // The part and the distribution were named to the service.
    const std::string calls = libraries.Log("tidings");
    EXPECT_NE(calls.find("SetInstallingProduct"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SetInstallingDistribution"), std::string::npos);
}

TEST_F(EngineInstallNotifications, AFatalConditionStopsTheRunWhateverTheCommandLine)
{
    Libraries libraries;
    libraries.Ini("tidings",
                  std::string("[") + kProductA +
                      "]\nMessages=21\n[Message 21]\nTitle=Broken\nBody=Do not install.\nSeverity=3\n");
    Load(PhoneHomeSection(libraries.Windows()));
    // Set on purpose: the option confirms critical warnings and must make no difference to a fatal
    // condition.
    env->config.cmdLine.m_bConfirmCriticalWarnings = true;
    EXPECT_FALSE(env->distribution.RunNotificationGate());
    const std::string log = env->LogText();
    EXPECT_NE(log.find("FATAL CONDITION - INSTALLATION CANNOT CONTINUE: Broken"), std::string::npos) << log;
    EXPECT_NE(log.find("Fatal Condition detected. Exiting installer. "), std::string::npos);
}

TEST_F(EngineInstallNotifications, NoCheckWithoutALibraryFolderOrWhenSwitchedOff)
{
    Libraries libraries;
    // The first configuration is switched on but has no folder; the second has the folder but is
    // switched off.
    for (const std::string& ini : {PhoneHomeSection(""), PhoneHomeSection(libraries.Windows(), false)})
    {
        Load(ini);
        EXPECT_TRUE(env->distribution.RunNotificationGate());
        // Not even the line about loading the feature may appear, as the gate returns before
        // writing it.
        EXPECT_EQ(env->LogText().find("Notification"), std::string::npos);
    }
    EXPECT_EQ(libraries.Log("tidings"), "");
}

TEST_F(EngineInstallNotifications, FailuresOnlyLogAndNeverStopTheRun)
{
    {
        // No updater: the notification library is still tried, and answers nothing.
        Libraries libraries(TIDINGS_DLL, false);
        Load(PhoneHomeSection(libraries.Windows()));
        // The folder has no updater, yet the log line below is the one for a finished check
        // without messages.
        EXPECT_TRUE(env->distribution.RunNotificationGate());
        EXPECT_NE(env->LogText().find("No new notifications found. "), std::string::npos);
    }
    {
        // A function missing from the library.
        Libraries libraries(TIDINGS_PARTIAL_DLL);
        // These messages include a critical warning that would stop the gate, so the true result
        // below shows that the exception came before any was filed.
        libraries.Ini("tidings", kMessages);
        Load(PhoneHomeSection(libraries.Windows()));
        EXPECT_TRUE(env->distribution.RunNotificationGate());
        EXPECT_NE(env->LogText().find("Unknown exception occured in PhoneHome function."), std::string::npos);
        EXPECT_EQ(env->distribution.GetNotificationStatus(), PhoneHome::UnknownError);
    }
}

// The stand-in reads the answers beside the file the process loaded first: one folder per program.
// The page reads the check's results while painting, as the check's thread writes them (the
// thread sanitizer's build sees any unsynchronised access).
TEST_F(EngineInstallNotifications, TheResultsCanBeReadWhileTheCheckRunsOnItsThread)
{
    Libraries libraries;
    libraries.Ini("tidings", kMessages);
    Load(PhoneHomeSection(libraries.Windows()));
    // Bound before the thread starts, so neither thread has to go through the unique_ptr while the
    // check runs.
    CDistribution& distribution = env->distribution;
    std::atomic<bool> done{false};
    std::thread check(
        [&]
        {
            distribution.CheckForNotifications(nullptr);
            // Set last, so the loop below keeps reading until the check has returned.
            done = true;
        });
    // Once found, the results stay found while the check goes on.
    bool found = false;
    bool lost = false;
    long statuses = 0;
    while (!done)
    {
        const bool now = distribution.WereNotificationsFound();
        // Becomes true if the results were seen as found and a later read says otherwise; it is
        // updated before found takes in the new value.
        lost |= found && !now;
        found |= now;
        // Adding the values up makes real use of every read, so all four accessors run against the
        // thread that writes.
        statuses += distribution.GetNotificationStatus() + distribution.HasCriticalNotification() +
                    distribution.HasFatalNotification() + distribution.IsFeatureSelectionChanged();
        std::this_thread::yield();
    }
    // A thread must be joined before its object is destroyed, or the program is terminated. The
    // final checks also need its results complete.
    check.join();
    EXPECT_FALSE(lost);
    EXPECT_GE(statuses, 0);
    EXPECT_TRUE(distribution.WereNotificationsFound());
    EXPECT_TRUE(distribution.HasCriticalNotification());
    EXPECT_FALSE(distribution.HasFatalNotification());
    EXPECT_FALSE(distribution.IsFeatureSelectionChanged());
}

TEST_F(EngineInstallNotifications, AnUnreachableServerIsLoggedInTheUsersWords)
{
    Libraries libraries;
    // Status 3 comes straight from the start call, so the polling loop is never entered and the
    // failure branch logs the text for an unreachable server.
    libraries.Ini("tidings", "[Status]\nStartGetNotifications=3\n");
    Load(PhoneHomeSection(libraries.Windows()));
    // A server that can't be reached is no reason to stop the installation.
    EXPECT_TRUE(env->distribution.RunNotificationGate());
    const std::string log = env->LogText();
    EXPECT_NE(log.find("Finished checking for updated Notifications. Status: 3 "), std::string::npos) << log;
    EXPECT_NE(log.find("The notification server could not be reached."), std::string::npos);
}

TEST_F(EngineInstallNotifications, AServiceThatNeverFinishesDoesNotHangAQuietRun)
{
    Libraries libraries;
    // Both calls keep answering 1, the status for work in progress, so only the wait limit can end
    // the loop.
    libraries.Ini("tidings", "[Status]\nStartGetNotifications=1\nCheckGetNotifications=1\n");
    Load(PhoneHomeSection(libraries.Windows()));
    // With pauses of 100 ms the check gives up after at most three of them, which keeps the test
    // short.
    env->distribution.SetNotificationWaitLimit(300);
    EXPECT_TRUE(env->distribution.RunNotificationGate());
    const std::string calls = libraries.Log("tidings");
    // The request has to be cancelled at the service too, not just abandoned by the caller.
    EXPECT_NE(calls.find("CancelGetNotifications"), std::string::npos) << calls;
    EXPECT_NE(env->LogText().find("Notification check did not finish in time."), std::string::npos);
}

namespace
{

// Globals because the window procedure is a plain function with no object to store into.
std::vector<std::pair<UINT, LPARAM>> g_pageMessages;
std::vector<std::u16string> g_errorTexts;

LRESULT CALLBACK PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handled before the range test below, which would also match it and store the bare pointer.
    // The text is copied at once, since the sender keeps it only for the duration of the call.
    if (message == WM_NOTIFICATION_ERROR_TEXT)
    {
        g_errorTexts.emplace_back(reinterpret_cast<const WCHAR*>(lParam));
        return 0;
    }
    // Relies on the page's message numbers being consecutive, with the status as the lowest and
    // the error text as the highest.
    if (message >= WM_NOTIFICATION_STATUS && message <= WM_NOTIFICATION_ERROR_TEXT)
    {
        g_pageMessages.emplace_back(message, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string EditText(HWND edit)
{
    // The extra unit is for the terminator that GetWindowTextW writes; the resize afterwards cuts
    // the string to the characters really copied.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Reads the format of one character by selecting it, so the control's selection is changed as a
// side effect.
CHARFORMAT2W FormatAt(HWND edit, LONG at)
{
    CHARRANGE range{at, at + 1};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    // The size tells the control that the larger CHARFORMAT2W is meant; without it the message
    // can't fill the structure properly.
    format.cbSize = sizeof format;
    SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

HWND MakePageStandIn()
{
    WNDCLASSEXW page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = PageProcedure;
    page.lpszClassName = u"NotificationPageStandIn";
    // A second registration of the same class fails, and the result is ignored because the class
    // from the first call still serves.
    RegisterClassExW(&page);
    return CreateWindowExW(0, u"NotificationPageStandIn", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                           nullptr, nullptr, nullptr);
}

}  // namespace

// A failed update of the notification library hands its message to the page, which copies it; a
// page whose window is already gone gets nothing and nothing is left allocated (the leak checker
// of the sanitizer build sees it).
TEST_F(EngineInstallNotifications, TheUpdatersErrorTextReachesALivePageAndIsFreedForAGoneOne)
{
    Libraries libraries;
    // The answers give a message but no usable folder, which leads the check into its error
    // branch.
    libraries.Ini("heraldpost", "[Answers]\nPathToDll=none\nErrorMessage=Update failed.\n");
    Load(PhoneHomeSection(libraries.Windows()));
    g_errorTexts.clear();
    const HWND live = MakePageStandIn();
    ASSERT_NE(live, nullptr);
    env->distribution.CheckForNotifications(live);
    EXPECT_EQ(g_errorTexts, std::vector<std::u16string>{u"Update failed."});
    DestroyWindow(live);

    const HWND gone = MakePageStandIn();
    DestroyWindow(gone);
    // The handle isn't null, so the reporter still sends; the window no longer exists, so nothing
    // receives the text.
    env->distribution.CheckForNotifications(gone);
    // Still one text, the one the live page received.
    EXPECT_EQ(g_errorTexts.size(), 1u);
    EXPECT_NE(env->LogText().find("BootStrapper error message: Update failed."), std::string::npos);
}

// The page's check: it hears the start, the status and the end, and shows the results with a
// summary, red headings for the severe lists and the links.
TEST_F(EngineInstallNotifications, APageHearsTheCheckAndShowsItsResults)
{
    Libraries libraries;
    libraries.Ini("tidings", kMessages);
    Load(PhoneHomeSection(libraries.Windows()));
    WNDCLASSEXW page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = PageProcedure;
    page.lpszClassName = u"NotificationPageStandIn";
    RegisterClassExW(&page);
    const HWND window = CreateWindowExW(0, u"NotificationPageStandIn", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                        300, nullptr, nullptr, nullptr, nullptr);
    // Starts with some text so that the test can see it cleared. As a child of the page, the
    // control is destroyed along with it.
    const HWND edit = CreateWindowExW(0, u"RICHEDIT50W", u"old text", WS_CHILD | ES_MULTILINE, 0, 0, 300, 200,
                                      window, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);

    const NotificationLists lists = env->distribution.CheckForNotifications(window);
    // The order matters as well as the set: start, then a status of 0 for success, then the end.
    const std::vector<std::pair<UINT, LPARAM>> expected = {
        {WM_NOTIFICATION_STARTED, 0}, {WM_NOTIFICATION_STATUS, 0}, {WM_NOTIFICATION_FINISHED, 0}};
    EXPECT_EQ(g_pageMessages, expected);

    env->distribution.ShowNotifications(lists, edit);
    const std::u16string text = EditText(edit);
    const std::string shown(text.begin(), text.end());
    EXPECT_EQ(shown.find("old text"), std::string::npos);
    // Two messages are enough for the summary; the fatal and warning counts are zero and therefore
    // missing from the line.
    EXPECT_NE(shown.find("Notification Summary   Critical Warnings: 1   Alerts: 1"), std::string::npos)
        << shown;
    // The paragraph end after the words tells the heading from the summary's "Critical Warnings:".
    const size_t critical = text.find(u"Critical Warning\r");
    ASSERT_NE(critical, std::u16string::npos) << shown;
    const CHARFORMAT2W heading = FormatAt(edit, static_cast<LONG>(critical));
    EXPECT_NE(heading.dwEffects & CFE_BOLD, 0u);
    EXPECT_EQ(heading.crTextColor, RGB(255, 0, 0));
    // 240 twips are the heading's 12 points.
    EXPECT_EQ(heading.yHeight, 240);
    const size_t alert = text.find(u"Alert\r");
    ASSERT_NE(alert, std::u16string::npos);
    // An alert isn't one of the two severe lists, so its heading keeps the automatic colour.
    EXPECT_NE(FormatAt(edit, static_cast<LONG>(alert)).dwEffects & CFE_AUTOCOLOR, 0u);
    const size_t body = text.find(u"Update the driver first.");
    ASSERT_NE(body, std::u16string::npos);
    // The body follows a bold title, so this shows that the bold style doesn't carry over into
    // plain text.
    EXPECT_EQ(FormatAt(edit, static_cast<LONG>(body)).dwEffects & CFE_BOLD, 0u);
    EXPECT_NE(shown.find("Link: https://www.example.com/news"), std::string::npos);
    DestroyWindow(window);
}
