// The run with a user interface in the test's own process: the frame over the load, the load held
// at its first copy of a package while the test plays the user, and the exit code that follows.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/CArdoInstallerApp.h"
#include "app/SampleTestSupport.h"
#include "app/ScreenUser_test.h"
#include "commctrl.h"
#include "config/ConfigTestSupport.h"
#include "testsupport/TempDir.h"
#include "user/TestDriver.h"
#include "wizard/CNestedInstallerDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardResources.h"

namespace
{

namespace driver = winplatform::testdriver;

// The application whose load stops at its first copy of a package until the test lets it go.
class HeldApp : public CArdoInstallerApp
{
public:
    void CopyToTempDirectory(const std::u16string& path, std::u16string& copy) override
    {
        if (std::this_thread::get_id() != m_starter && !m_heldOnce.exchange(true))
        {
            std::unique_lock lock(m_lock);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        CArdoInstallerApp::CopyToTempDirectory(path, copy);
    }
    void WaitUntilHeld()
    {
        std::unique_lock lock(m_lock);
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_held; }));
    }
    void Release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::thread::id m_starter = std::this_thread::get_id();
    std::atomic<bool> m_heldOnce{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

class WizardFrameSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::CopySample(SAMPLE_DIR, m_dist.Path());
        // The one volume of the distribution has a name.
        std::ofstream(m_dist.Path() / "setup.ini", std::ios::app)
            << "\r\n[Volume Labels]\r\n1=Sample Disc\r\n";
    }
    int Start(CArdoInstallerApp& app)
    {
        const std::u16string root = testsupport::ZPath(m_dist.Path()) + u"\\";
        const std::u16string log = root + u"setup.log";
        std::vector<const WCHAR*> argv = {u"setup.exe", u"/root", root.c_str(), u"/ini",
                                          u"setup.ini", u"/log",  log.c_str()};
        return app.RunGuardedStartup(static_cast<int>(argv.size()), argv.data());
    }
    std::string LogText() const { return LogFileText(m_dist.Path() / "setup.log"); }
    // The frame of the run: the visible dialog with the wizard's Back button.
    static HWND WaitForFrame()
    {
        const HWND back = driver::WaitFor({u"Button", {}, 1000, nullptr, true}, 30000);
        return back != nullptr ? GetAncestor(back, GA_ROOT) : nullptr;
    }

    testsupport::TempDir m_dist{"dist"};
};

}  // namespace

TEST_F(WizardFrameSetup, TheFrameShowsTheWelcomePageOverTheLoad)
{
    HeldApp app;
    std::thread user(
        [&]
        {
            app.WaitUntilHeld();
            const HWND frame = WaitForFrame();
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(driver::IsVisible(frame));
            EXPECT_EQ(driver::Text(frame), app.GetDistributionTitle());
            // Next waits for the load; the welcome page says so over its bar.
            EXPECT_FALSE(driver::IsEnabled(GetDlgItem(frame, 3)));
            const HWND bar = driver::Find({u"msctls_progress32", {}, -1, frame, true});
            ASSERT_NE(bar, nullptr);
            const std::vector<std::u16string> texts = driver::DrawnTexts(GetParent(bar));
            EXPECT_NE(std::find(texts.begin(), texts.end(), u"Please wait while the installer initializes."),
                      texts.end());
            app.Release();
        });
    ScreenUser closer;
    Start(app);
    user.join();
    EXPECT_FALSE(app.IsLoadRunning());
}

TEST_F(WizardFrameSetup, NextAfterTheLoadEndsTheRunWith0)
{
    int code = -1;
    LRESULT range = 0;
    {
        CArdoInstallerApp app;
        std::thread user(
            [&]
            {
                const HWND frame = WaitForFrame();
                ASSERT_NE(frame, nullptr);
                const HWND next = GetDlgItem(frame, 3);
                for (int i = 0; i < 3000 && !driver::IsEnabled(next); ++i)
                {
                    Sleep(10);
                }
                ASSERT_TRUE(driver::IsEnabled(next));
                const HWND bar = driver::Find({u"msctls_progress32", {}, -1, frame, false});
                ASSERT_NE(bar, nullptr);
                range = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
                driver::Click(next);
                // The end page: Finish ends the run.
                const HWND finish = driver::WaitFor({u"Button", u"&Finish", IDCANCEL, frame, true}, 30000);
                ASSERT_NE(finish, nullptr);
                for (int i = 0; i < 3000 && !driver::IsEnabled(finish); ++i)
                {
                    Sleep(10);
                }
                driver::Click(finish);
            });
        code = Start(app);
        user.join();
    }
    EXPECT_EQ(code, 0);
    // Two parts: the bar runs from 0 to 2 / 10 + 353.
    EXPECT_EQ(range, 353);
    EXPECT_NE(LogText().find("Returning 0"), std::string::npos);
}

TEST_F(WizardFrameSetup, CancelInTheLoadAsksAndYesEndsWith1602)
{
    for (const int answer : {IDNO, IDYES})
    {
        SCOPED_TRACE(answer);
        HeldApp app;
        int resultAfterAnswer = 0;
        bool abortAfterAnswer = false;
        std::thread user(
            [&]
            {
                app.WaitUntilHeld();
                const HWND frame = WaitForFrame();
                ASSERT_NE(frame, nullptr);
                driver::AnswerNextMessageBox(answer);
                driver::Click(GetDlgItem(frame, IDCANCEL));
                driver::Settle(frame);
                const std::optional<winplatform::MessageBoxRequest> box = driver::LastMessageBox();
                ASSERT_TRUE(box.has_value());
                EXPECT_EQ(box->caption, app.GetDistributionTitle());
                resultAfterAnswer = app.GetResult();
                abortAfterAnswer = app.GetDistribution().IsAbortRequested();
                app.Release();
            });
        ScreenUser closer;
        const int code = Start(app);
        user.join();
        if (answer == IDYES)
        {
            EXPECT_EQ(resultAfterAnswer, 1602);
            EXPECT_TRUE(abortAfterAnswer);
            EXPECT_EQ(code, 1602);
        }
        else
        {
            EXPECT_EQ(resultAfterAnswer, -1);
            EXPECT_FALSE(abortAfterAnswer);
            EXPECT_NE(code, 1602);
        }
        EXPECT_FALSE(app.IsLoadRunning());
    }
}

TEST_F(WizardFrameSetup, AQuitDuringTheLoadEndsWith1602AfterTheLoad)
{
    HeldApp app;
    const DWORD uiThread = GetCurrentThreadId();
    std::thread user(
        [&]
        {
            app.WaitUntilHeld();
            ASSERT_NE(WaitForFrame(), nullptr);
            PostThreadMessageW(uiThread, WM_QUIT, 7, 0);
            for (int i = 0; i < 3000 && app.GetResult() == -1; ++i)
            {
                Sleep(10);
            }
            EXPECT_EQ(app.GetResult(), 1602);
            EXPECT_TRUE(app.IsLoadRunning());
            app.Release();
        });
    ScreenUser closer;
    EXPECT_EQ(Start(app), 1602);
    user.join();
    // The start-up came back only once the load had ended.
    EXPECT_FALSE(app.IsLoadRunning());
    EXPECT_NE(LogText().find("Exiting CArdoInstallerApp::LoadThread"), std::string::npos);
}

namespace
{

// A page of the linked-custom levels (16) for the test below; the welcome page's template serves.
class LinkedCustomPage : public CNestedInstallerDialog
{
public:
    LinkedCustomPage(int page, CTopDialog* frame) : CNestedInstallerDialog(IDD_WELCOME_PAGE, page, frame) {}
    void OnShowPage() override { shown = m_hWnd; }
    UINT GetTitleId() override { return 0; }
    UINT GetSubtitleId() override { return 0; }

    static inline std::atomic<HWND> shown{nullptr};
};

}  // namespace

// "/linkedcustom" without a master: the frame is hidden during the load (the welcome page is not
// its start) and shows afterwards on the first level-16 page that can be shown.
TEST_F(WizardFrameSetup, LinkedCustomWithoutAMasterShowsTheFrameOnItsFirstPage)
{
    int code = -1;
    bool hiddenDuringTheLoad = false;
    HWND shownPage = nullptr;
    {
        CNestedInstallerDialogFactory<eConfirmStart, LinkedCustomPage> page(
            20, u"ConfirmStart", new CConfigInfo::DialogInfoFactory());
        HeldApp app;
        std::thread user(
            [&]
            {
                app.WaitUntilHeld();
                const HWND back = driver::WaitFor({u"Button", {}, 1000, nullptr, false}, 30000);
                ASSERT_NE(back, nullptr);
                const HWND frame = GetAncestor(back, GA_ROOT);
                hiddenDuringTheLoad = !IsWindowVisible(frame);
                app.Release();
                for (int i = 0; i < 3000 && LinkedCustomPage::shown.load() == nullptr; ++i)
                {
                    Sleep(10);
                }
                shownPage = LinkedCustomPage::shown.load();
                driver::Settle(frame);  // the frame shows right after its start page
                EXPECT_TRUE(driver::IsVisible(frame));
                EXPECT_TRUE(driver::IsVisible(shownPage));
                EXPECT_EQ(GetAncestor(shownPage, GA_ROOT), frame);
                driver::AnswerNextMessageBox(IDYES);
                PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
            });
        const std::u16string root = testsupport::ZPath(m_dist.Path()) + u"\\";
        std::vector<const WCHAR*> argv = {u"setup.exe", u"/root",     root.c_str(),
                                          u"/ini",      u"setup.ini", u"/linkedcustom"};
        code = app.RunGuardedStartup(static_cast<int>(argv.size()), argv.data());
        user.join();
    }
    // The page's place goes back to an unbuilt page's.
    RegisterPageFactory(eConfirmStart, nullptr, 20, u"ConfirmStart", new CConfigInfo::DialogInfoFactory());
    EXPECT_TRUE(hiddenDuringTheLoad);
    EXPECT_NE(shownPage, nullptr);
    EXPECT_EQ(code, 1602);
}

// No page of the linked-custom level is enabled: the search for the first one runs past the last
// page and ends the run with the registry's out-of-range error instead of going round again.
TEST_F(WizardFrameSetup, LinkedCustomWithoutAnyPageEndsWithTheRegistrysError)
{
    {
        std::ifstream in(m_dist.Path() / "setup.ini", std::ios::binary);
        std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ini.replace(ini.find("[Dialogs]"), 9,
                    "[Dialogs]\r\nFeatureTree=0\r\nFeatureInfo=0\r\nPhoneHome=0\r\nConfirmStart=0\r\n"
                    "Progress=0\r\nEndExecute=0");
        std::ofstream(m_dist.Path() / "setup.ini", std::ios::binary) << ini;
    }
    int code = 0;
    size_t reports = 0;
    {
        CArdoInstallerApp app;
        ScreenUser user;
        const std::u16string root = testsupport::ZPath(m_dist.Path()) + u"\\";
        const std::u16string log = root + u"setup.log";
        std::vector<const WCHAR*> argv = {u"setup.exe", u"/root",         root.c_str(), u"/ini",
                                          u"setup.ini", u"/linkedcustom", u"/log",      log.c_str()};
        code = app.RunGuardedStartup(static_cast<int>(argv.size()), argv.data());
        reports = user.Leave().size();
    }
    EXPECT_EQ(code, -10011);
    EXPECT_EQ(reports, 1u);
    EXPECT_NE(LogText().find("Fatal Error. Value out of range."), std::string::npos) << LogText();
}
