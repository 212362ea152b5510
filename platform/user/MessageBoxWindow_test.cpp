// Message boxes once the window manager runs: a window of class #32770 owned by the root of a
// window of another thread, which is disabled meanwhile; answered by a click when held, at once
// with the default (and recorded as before) when not.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "machine/Machine.h"
#include "user/TestDriver.h"
#include "windows.h"

namespace
{

namespace driver = winplatform::testdriver;

// Drops the process id, which differs from run to run, by cutting after the first tab. Without a
// tab, npos + 1 wraps to 0 and the whole line is returned.
std::string LastRecord()
{
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    std::string last;
    for (std::string line; std::getline(in, line);)
    {
        last = line;
    }
    return last.substr(last.find('\t') + 1);
}

// A window on a thread of its own that pumps until told to stop.
class UiThread
{
public:
    UiThread()
    {
        m_thread = std::thread(
            [this]
            {
                const HWND window = CreateWindowExW(0, u"Static", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                                    0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
                const HWND child = CreateWindowExW(0, u"Static", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 10,
                                                   10, window, nullptr, nullptr, nullptr);
                // The child is stored before the window because the constructor waits for m_window
                // alone; once that is set, m_child is ready too.
                m_child = child;
                m_window = window;
                MSG message;
                while (GetMessageW(&message, nullptr, 0, 0) > 0)
                {
                    DispatchMessageW(&message);
                }
                // Done on this thread, since a window can be destroyed only by the thread that
                // created it.
                DestroyWindow(window);
            });
        while (!m_window)
        {
            Sleep(1);
        }
        // The destructor needs the system's thread id, because WM_QUIT is posted to the thread and
        // not to a window.
        m_threadId = GetWindowThreadProcessId(m_window, nullptr);
    }
    ~UiThread()
    {
        // WM_QUIT makes GetMessageW return 0 and so ends the loop. The join must follow, as
        // destroying a std::thread that is still joinable terminates the process.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    // Atomic because the window thread writes them while the test thread polls and reads.
    std::atomic<HWND> m_window{nullptr};
    std::atomic<HWND> m_child{nullptr};

private:
    std::thread m_thread;
    DWORD m_threadId = 0;
};

// Covers the whole path of a held box: it is owned by the root although a child was passed, the
// owner is disabled only while the box runs, and the clicked button is both returned and recorded.
TEST(MessageBoxWindow, AHeldBoxWaitsForAClickWhileItsOwnerOfAnotherThreadIsDisabled)
{
    UiThread ui;
    driver::HoldMessageBoxes(true);
    std::atomic<int> answer{0};
    // MessageBoxW blocks until the box is answered, so it runs on its own thread while the test
    // looks at the box and clicks.
    std::thread asker(
        [&] { answer = MessageBoxW(ui.m_child, u"Replace the file?", u"Held box", MB_YESNOCANCEL); });
    const HWND box = driver::WaitFor({u"#32770", u"Held box", -1, nullptr, true});
    ASSERT_TRUE(box);
    EXPECT_EQ(GetWindow(box, GW_OWNER), ui.m_window.load()) << "owned by the root of the window given";
    EXPECT_FALSE(driver::IsEnabled(ui.m_window));
    EXPECT_EQ(driver::Text(driver::Find({u"Static", u"", 0xFFFF, box})), u"Replace the file?");
    EXPECT_TRUE(driver::Find({u"Button", u"&Yes", IDYES, box}));
    EXPECT_TRUE(driver::Find({u"Button", u"Cancel", IDCANCEL, box}));
    // Still the initial 0, so the call has not returned before the click.
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"&No", IDNO, box})));
    // The join comes before the checks below: only then has the call returned, with its record
    // written and the owner enabled again.
    asker.join();
    driver::HoldMessageBoxes(false);
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(driver::IsEnabled(ui.m_window));
    EXPECT_FALSE(IsWindow(box));
    // The default stays IDYES while the answer is IDNO with source "user", which shows that the
    // click replaced the default.
    EXPECT_EQ(LastRecord(), "Held box\tReplace the file?\tYESNOCANCEL\tnone\tIDYES\tIDNO\tuser");
}

TEST(MessageBoxWindow, TheIconTheTypeAsksForStandsLeftOfTheText)
{
    // The boxes below have no owner. This window is there so that the process has one and the
    // boxes are run as dialogs.
    UiThread ui;
    driver::HoldMessageBoxes(true);
    const struct
    {
        UINT type;
        LPCWSTR icon;  // null: no icon
    } rows[] = {{MB_ICONERROR, IDI_ERROR},
                {MB_ICONQUESTION, IDI_QUESTION},
                {MB_ICONWARNING, IDI_WARNING},
                {MB_ICONINFORMATION, IDI_INFORMATION},
                {MB_OK, nullptr}};
    for (const auto& row : rows)
    {
        // The thread captures the row by reference, which holds because it is joined before the
        // loop moves on.
        std::thread asker([&] { MessageBoxW(nullptr, u"Text", u"Icon box", MB_OK | row.type); });
        const HWND box = driver::WaitFor({u"#32770", u"Icon box", -1, nullptr, true});
        ASSERT_TRUE(box) << row.type;
        const HWND icon = driver::Find({u"Static", u"", 20, box});
        const HWND text = driver::Find({u"Static", u"Text", 0xFFFF, box});
        ASSERT_TRUE(text) << row.type;
        if (row.icon)
        {
            ASSERT_TRUE(icon) << row.type;
            // Handles can be compared because LoadIconW returns the same shared handle for a
            // system icon each time.
            EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0),
                      reinterpret_cast<LRESULT>(LoadIconW(nullptr, row.icon)));
            RECT iconRect{};
            RECT textRect{};
            GetWindowRect(icon, &iconRect);
            GetWindowRect(text, &textRect);
            // The template gives the icon 21 units, but the control must end up as wide as a
            // system icon in pixels.
            EXPECT_EQ(iconRect.right - iconRect.left, GetSystemMetrics(SM_CXICON));
            EXPECT_GT(textRect.left, iconRect.right);
        }
        else
        {
            EXPECT_FALSE(icon);
        }
        EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"OK", IDOK, box})));
        asker.join();
    }
    driver::HoldMessageBoxes(false);
}

// Checks the box that nobody holds, then how Escape is treated in a box with OK alone.
TEST(MessageBoxWindow, UnattendedBoxesAnswerAtOnceAndAreRecordedAsBefore)
{
    UiThread ui;
    // MB_DEFBUTTON2 picks index 1 of OK and Cancel, so the call returns IDCANCEL without a click.
    EXPECT_EQ(MessageBoxW(ui.m_window, u"Done.", u"Quiet box", MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONASTERISK),
              IDCANCEL);
    EXPECT_EQ(LastRecord(), "Quiet box\tDone.\tOKCANCEL\tinformation\tIDCANCEL\tIDCANCEL\tdefault");
    EXPECT_TRUE(driver::IsEnabled(ui.m_window));
    EXPECT_FALSE(driver::Find({u"#32770", u"Quiet box"}));
    // A box without Cancel ignores Escape; one with OK alone takes it as OK.
    driver::HoldMessageBoxes(true);
    std::atomic<int> answer{0};
    std::thread asker([&] { answer = MessageBoxW(nullptr, u"Only OK", u"Escape box", MB_OK); });
    const HWND box = driver::WaitFor({u"#32770", u"Escape box", -1, nullptr, true});
    ASSERT_TRUE(box);
    // Escape arrives as IDCANCEL, which this box lacks; as OK is its sole button, the box ends
    // with IDOK.
    EXPECT_TRUE(driver::PressKey(box, VK_ESCAPE));
    asker.join();
    driver::HoldMessageBoxes(false);
    EXPECT_EQ(answer, IDOK);
}

}  // namespace
