// A dialog of the class library clicked through the renderer's widgets sees what the same clicks
// through the headless test driver give it, down to the close box's WM_SYSCOMMAND, WM_CLOSE and
// IDCANCEL.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <QApplication>
#include <QMouseEvent>

#include <atomic>

#include "qtview/QtViewTestSupport.h"
#include "user/TestDriver.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;
namespace driver = winplatform::testdriver;

// The last argument 0 keeps a platform the environment already names. As a namespace-scope
// initializer this runs before the tests, and so before a dialog can start the renderer.
const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

// Notes each message before the base class handles it, so the log has them in order of arrival:
// the WM_SYSCOMMAND comes before the WM_CLOSE it gives rise to. The log is held by reference and
// must outlive the dialog.
class COptionsDialog : public CDialog
{
public:
    explicit COptionsDialog(MessageLog& log) : CDialog(300), m_log(log) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND || message == WM_SYSCOMMAND || message == WM_CLOSE)
        {
            m_log.Add(message, wParam, 0);  // handles and points differ between runs
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    MessageLog& m_log;
};

// Runs the dialog modally on a thread of its own and answers its result.
class DialogRun
{
public:
    // The thread is the last member, so the result is initialized before the thread can write it.
    // The constructor then waits for the dialog to appear; the handle may be null, which callers
    // check.
    explicit DialogRun(MessageLog& log)
        : m_thread(
              [this, &log]
              {
                  COptionsDialog dialog(log);
                  m_result = dialog.DoModal();
              })
    {
        m_dialog = driver::WaitFor({u"#32770", u"Options", -1, nullptr, true});
    }
    ~DialogRun()
    {
        // Needed when Result was not called, since destroying a std::thread that is still joinable
        // ends the process.
        if (m_thread.joinable())
        {
            m_thread.join();
        }
    }
    HWND Dialog() const { return m_dialog; }
    // Blocks until the modal loop has ended, so the dialog must have been told to close. It may be
    // called once: a second join would throw.
    INT_PTR Result()
    {
        m_thread.join();
        return m_result;
    }

private:
    std::atomic<INT_PTR> m_result{0};
    HWND m_dialog = nullptr;
    std::thread m_thread;
};

POINT CentreOf(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The widget covers the dialog's client area, so client coordinates serve as the widget's own.
// sendEvent delivers at once, on the renderer's thread. The release names no held button, because
// Qt gives the buttons as they are after the event.
void ClickInQt(HWND dialog, POINT screen)
{
    POINT client = screen;
    ScreenToClient(dialog, &client);
    WithMirror(dialog,
               [&](QWidget* widget)
               {
                   ASSERT_TRUE(widget);
                   const QPoint at(client.x, client.y);
                   QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                                     Qt::LeftButton, Qt::NoModifier);
                   QApplication::sendEvent(widget, &press);
                   QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at),
                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                   QApplication::sendEvent(widget, &release);
               });
}

void SettleOwner(HWND window)
{
    // Several passes, because handling one message can post another; they stop early if the window
    // is gone.
    for (int pass = 0; pass < 3 && IsWindow(window); ++pass)
    {
        driver::Settle(window, 1000);
    }
}

// The check box, the static, OK's neighbour Cancel's caption bar: the controls the test driver's
// hit test reaches from its own thread.
constexpr int kScript[] = {313, 315, 313};

// Plays the same clicks and closing through the widgets or through the test driver, and returns
// the messages the dialog saw. The dialog settles after each click, so that the messages of one
// click do not mix with those of the next.
std::vector<Seen> RunScript(bool throughQt)
{
    MessageLog log;
    DialogRun run(log);
    const HWND dialog = run.Dialog();
    EXPECT_TRUE(dialog);
    if (!dialog)
    {
        return {};
    }
    SettleRenderer();
    for (const int id : kScript)
    {
        const POINT at = CentreOf(GetDlgItem(dialog, id));
        if (throughQt)
        {
            ClickInQt(dialog, at);
        }
        else
        {
            EXPECT_TRUE(driver::ClickAt(at));
        }
        SettleOwner(dialog);
    }
    if (throughQt)
    {
        WithMirror(dialog, [](QWidget* widget) { widget->close(); });
    }
    else
    {
        RECT frame{};
        GetWindowRect(dialog, &frame);
        RECT client{};
        GetClientRect(dialog, &client);
        POINT origin{};
        ClientToScreen(dialog, &origin);
        // Aims at the close box: 4 pixels in from the client's right edge, halfway between the
        // frame's top and the client's. With the frame at 100 and the client at 126 that is row
        // 113.
        EXPECT_TRUE(driver::ClickAt(POINT{origin.x + client.right - 4, (frame.top + origin.y) / 2}));
    }
    // Waits for the dialog's thread to end, so the log is complete when it is read below.
    EXPECT_EQ(run.Result(), IDCANCEL);
    return log.Of({WM_COMMAND, WM_SYSCOMMAND, WM_CLOSE});
}

TEST(RendererScriptedDialog, ClicksThroughTheWidgetsGiveWhatTheTestDriversClicksGive)
{
    const std::vector<Seen> fromQt = RunScript(true);
    const std::vector<Seen> fromDriver = RunScript(false);
    // The last three entries are one closing: SC_CLOSE leads to WM_CLOSE, and that to the IDCANCEL
    // command. lParam is 0 throughout because the dialog logs it so.
    const std::vector<Seen> expected = {{WM_COMMAND, MAKELONG(313, BN_CLICKED), 0},
                                        {WM_COMMAND, MAKELONG(315, STN_CLICKED), 0},
                                        {WM_COMMAND, MAKELONG(313, BN_CLICKED), 0},
                                        {WM_SYSCOMMAND, SC_CLOSE, 0},
                                        {WM_CLOSE, 0, 0},
                                        {WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0}};
    EXPECT_EQ(fromQt, expected);
    EXPECT_EQ(fromDriver, expected);
}

TEST(RendererScriptedDialog, ARadioButtonInsideAGroupBoxIsHitTestedOnTheDialogsThread)
{
    MessageLog log;
    DialogRun run(log);
    const HWND dialog = run.Dialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(SettleRenderer());
    const HWND custom = GetDlgItem(dialog, 312);
    // The point lies inside the group box as well, so the click reaches the radio button only if
    // the hit test passes over the box.
    ClickInQt(dialog, CentreOf(custom));
    SettleOwner(dialog);
    EXPECT_EQ(driver::CheckState(custom), static_cast<UINT>(BST_CHECKED))
        << "the group box over it answered HTTRANSPARENT";
    const std::vector<Seen> clicked = {{WM_COMMAND, MAKELONG(312, BN_CLICKED), 0}};
    EXPECT_EQ(log.Of({WM_COMMAND}), clicked);
    WithMirror(dialog, [](QWidget* widget) { widget->close(); });
    EXPECT_EQ(run.Result(), IDCANCEL);
}

}  // namespace
