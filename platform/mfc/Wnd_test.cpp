// Windows of the class library: message maps (window messages, registered messages, commands,
// notifications and their reflection), the handle maps, subclassing, the PreTranslateMessage
// chain and the geometry helpers.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <string>
#include <vector>

namespace
{

// Shared by the handlers below and read by the tests, which compare the whole vector. An extra
// entry, a missing one or a changed order therefore fails a test, so a handler that gains a
// push_back affects each test that reaches it.
std::vector<std::string> g_log;
// Registered when the tests run (a static initialiser would reach the machine before the test
// program chose its own).
UINT g_registered = 0;

constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kCustomNotify = 1234;

class CBaseWindow : public CWnd
{
public:
    // Answers one more than wParam, so 41 sent must come back as 42; that shows both the parameter
    // and the result travel through the map.
    afx_msg LRESULT OnAsk(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) + 1; }
    afx_msg void OnTimer(UINT_PTR nIDEvent) { g_log.push_back("base timer " + std::to_string(nIDEvent)); }
    afx_msg void OnCommandSeven() { g_log.push_back("base command 7"); }
    // Only logs. The object is a member of the fixture, so it must not delete itself here.
    void PostNcDestroy() override { g_log.push_back("post nc destroy"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWindow, CWnd)
ON_MESSAGE(kAsk, &CBaseWindow::OnAsk)
ON_WM_TIMER()
ON_COMMAND(7, &CBaseWindow::OnCommandSeven)
END_MESSAGE_MAP()

// A control that reflects what it is told: notifications by code, a command notification.
class CReflectingControl : public CWnd
{
public:
    // Chooses the answer of OnCustomReflected: FALSE makes it claim the notification, TRUE makes
    // it pass the notification on.
    BOOL m_letParentSee = FALSE;
    afx_msg void OnClickedReflected() { g_log.push_back("control clicked"); }
    // Writes its result even when it does not claim the notification. If the parent then runs,
    // OnCustom overwrites the 55 with 66, so the value SendMessage returns tells who had the last
    // word.
    afx_msg BOOL OnCustomReflected(NMHDR* header, LRESULT* result)
    {
        g_log.push_back("control notify " + std::to_string(header->code));
        *result = 55;
        return !m_letParentSee;
    }
    DECLARE_MESSAGE_MAP()
};

// The plain reflection has a void handler and so always counts as handled; only the _EX form can
// let the parent see the notification too.
BEGIN_MESSAGE_MAP(CReflectingControl, CWnd)
ON_CONTROL_REFLECT(BN_CLICKED, &CReflectingControl::OnClickedReflected)
ON_NOTIFY_REFLECT_EX(kCustomNotify, &CReflectingControl::OnCustomReflected)
END_MESSAGE_MAP()

class CDerivedWindow : public CBaseWindow
{
public:
    // Hides the base's handler, as the search of the maps stops at the first match. The base hears
    // of timer 2 only through the explicit call, while timer 1 ends here.
    afx_msg void OnTimer(UINT_PTR nIDEvent)
    {
        g_log.push_back("derived timer " + std::to_string(nIDEvent));
        if (nIDEvent == 2)
        {
            CBaseWindow::OnTimer(nIDEvent);
        }
    }
    afx_msg LRESULT OnRegistered(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) * 3; }
    afx_msg void OnCustom(NMHDR* header, LRESULT* result)
    {
        g_log.push_back("parent notify " + std::to_string(header->idFrom));
        *result = 66;
    }
    afx_msg void OnControlClicked() { g_log.push_back("parent clicked"); }
    afx_msg void OnClose() { g_log.push_back("close"); }
    // Claims WM_USER + 50, which is 1024 + 50 = 1074, and logs before it decides, so the log also
    // shows messages it looked at and let go.
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        g_log.push_back("parent pretranslate " + std::to_string(pMsg->message));
        return pMsg->message == WM_USER + 50;
    }
    DECLARE_MESSAGE_MAP()
};

// Names CBaseWindow as its base map, which is how kAsk and command 7, absent here, still find
// their handlers. The registered entry names the variable g_registered, whose value is set in
// SetUp before a window exists.
BEGIN_MESSAGE_MAP(CDerivedWindow, CBaseWindow)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_REGISTERED_MESSAGE(g_registered, &CDerivedWindow::OnRegistered)
ON_NOTIFY(kCustomNotify, 20, &CDerivedWindow::OnCustom)
ON_BN_CLICKED(20, &CDerivedWindow::OnControlClicked)
END_MESSAGE_MAP()

class CChildFilter : public CWnd
{
public:
    // Claims 1075, one more than the parent's number, so a test can choose which of the two
    // windows ends the walk.
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        g_log.push_back("child pretranslate " + std::to_string(pMsg->message));
        return pMsg->message == WM_USER + 51;
    }
};

class MfcWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        // Registering the same string again yields the same id, so repeating this for each test is
        // harmless.
        g_registered = RegisterWindowMessageW(u"MfcTestRegistered");
        ASSERT_TRUE(
            m_window.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The handle is null if creation failed or if the test destroyed the window itself, as
        // HandleMapsAttachDetachAndDestroy does.
        if (m_window.m_hWnd)
        {
            m_window.DestroyWindow();
        }
    }
    CDerivedWindow m_window;
};

TEST_F(MfcWindows, MessageMapsRouteWindowRegisteredAndCommandMessagesMostDerivedFirst)
{
    EXPECT_EQ(CWnd::FromHandlePermanent(m_window.m_hWnd), &m_window);
    EXPECT_EQ(m_window.SendMessage(kAsk, 41), 42) << "the base's ON_MESSAGE";
    EXPECT_EQ(m_window.SendMessage(g_registered, 5), 15) << "ON_REGISTERED_MESSAGE";
    // Sent directly, without a running timer, so the order of the log is fixed.
    m_window.SendMessage(WM_TIMER, 1);
    m_window.SendMessage(WM_TIMER, 2);
    // Low word 7 is the command id, high word 0 the code; an lParam of 0 names no control, so
    // there is nothing to reflect to.
    m_window.SendMessage(WM_COMMAND, MAKELONG(7, 0), 0);
    m_window.SendMessage(WM_CLOSE);
    EXPECT_TRUE(IsWindow(m_window.m_hWnd)) << "OnClose without Default keeps the window";
    EXPECT_EQ(g_log, (std::vector<std::string>{"derived timer 1", "derived timer 2", "base timer 2",
                                               "base command 7", "close"}));
    // Unmapped messages reach the window's own procedure.
    m_window.SetWindowText(u"renamed");
    CStringW text;
    m_window.GetWindowText(text);
    EXPECT_EQ(text, u"renamed");
}

TEST_F(MfcWindows, NotificationsAreReflectedToTheControlFirst)
{
    CReflectingControl control;
    // The id 20 must match the ON_NOTIFY and ON_BN_CLICKED entries of CDerivedWindow; otherwise
    // the parent would stay silent for the wrong reason.
    ASSERT_TRUE(control.Create(u"Button", u"c", WS_VISIBLE, CRect(0, 0, 50, 20), &m_window, 20));
    // A command notification: the control's reflected handler takes it; the parent's not.
    m_window.SendMessage(WM_COMMAND, MAKELONG(20, BN_CLICKED), reinterpret_cast<LPARAM>(control.m_hWnd));
    EXPECT_EQ(g_log, (std::vector<std::string>{"control clicked"}));
    // An _EX reflection answering TRUE keeps the parent out; FALSE lets it handle the notification.
    NMHDR header{control.m_hWnd, 20, kCustomNotify};
    g_log.clear();
    EXPECT_EQ(m_window.SendMessage(WM_NOTIFY, 20, reinterpret_cast<LPARAM>(&header)), 55);
    control.m_letParentSee = TRUE;
    // Both handlers run now, control first, which accounts for the second and third entries of the
    // log compared below.
    EXPECT_EQ(m_window.SendMessage(WM_NOTIFY, 20, reinterpret_cast<LPARAM>(&header)), 66);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"control notify 1234", "control notify 1234", "parent notify 20"}));
    // A window with no object attached gets the parent's handlers directly.
    const HWND plain = CreateWindowExW(0, u"Button", u"p", WS_CHILD, 0, 0, 10, 10, m_window.m_hWnd,
                                       reinterpret_cast<HMENU>(20), nullptr, nullptr);
    g_log.clear();
    m_window.SendMessage(WM_COMMAND, MAKELONG(20, BN_CLICKED), reinterpret_cast<LPARAM>(plain));
    EXPECT_EQ(g_log, (std::vector<std::string>{"parent clicked"}));
}

TEST_F(MfcWindows, HandleMapsAttachDetachAndDestroy)
{
    const HWND plain = CreateWindowExW(0, u"Static", u"s", WS_CHILD, 0, 0, 10, 10, m_window.m_hWnd, nullptr,
                                       nullptr, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    CWnd* temporary = CWnd::FromHandle(plain);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->m_hWnd, plain);
    EXPECT_EQ(CWnd::FromHandle(plain), temporary) << "one temporary object per window";
    // Frees the temporary objects, so the pointer held in temporary must not be used from here on.
    CWnd::DeleteTempMap();
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);

    CWnd attached;
    EXPECT_TRUE(attached.Attach(plain));
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), &attached);
    CWnd other;
    EXPECT_FALSE(other.Attach(plain)) << "a window has one permanent object";
    // Detaching also matters for the end of the test: a CWnd that still holds a handle destroys
    // that window in its destructor.
    EXPECT_EQ(attached.Detach(), plain);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);

    // Destroying the window detaches its object and calls PostNcDestroy.
    const HWND frame = m_window.m_hWnd;
    // The handle was copied beforehand because m_hWnd is null once this returns.
    EXPECT_TRUE(m_window.DestroyWindow());
    EXPECT_EQ(m_window.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(frame), nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"post nc destroy"}));
}

// Subclassing keeps the original procedure behind the object.
class CSubclassedEdit : public CWnd
{
public:
    bool presubclassed = false;
    std::vector<UINT> characters;
    // Records whether the handle was already set when the hook ran, not merely that it ran.
    void PreSubclassWindow() override { presubclassed = m_hWnd != nullptr; }
    // Default passes the current message to the procedure that was there before subclassing.
    // Without it the characters would be recorded but never reach the edit's text.
    afx_msg void OnChar(UINT nChar, UINT, UINT)
    {
        characters.push_back(nChar);
        Default();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSubclassedEdit, CWnd)
ON_WM_CHAR()
END_MESSAGE_MAP()

TEST_F(MfcWindows, SubclassDlgItemRunsPreSubclassWindowAndKeepsTheControlsBehaviour)
{
    const HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 100, 20, m_window.m_hWnd,
                                      reinterpret_cast<HMENU>(30), nullptr, nullptr);
    CSubclassedEdit object;
    // Finds the child by the id 30 that was passed in the menu parameter of CreateWindowExW.
    ASSERT_TRUE(object.SubclassDlgItem(30, &m_window));
    EXPECT_TRUE(object.presubclassed);
    SendMessageW(edit, WM_CHAR, u'h', 0);
    SendMessageW(edit, WM_CHAR, u'i', 0);
    CStringW text;
    object.GetWindowText(text);
    EXPECT_EQ(text, u"hi");
    EXPECT_EQ(object.characters, (std::vector<UINT>{u'h', u'i'}));
    // No child has the id 31, so there is nothing to subclass.
    EXPECT_FALSE(CSubclassedEdit().SubclassDlgItem(31, &m_window));
    // Puts the former procedure back and hands over the handle. The '!' sent next bypasses OnChar,
    // so the count stays at 2.
    EXPECT_EQ(object.UnsubclassWindow(), edit);
    SendMessageW(edit, WM_CHAR, u'!', 0);
    EXPECT_EQ(object.characters.size(), 2u);
}

TEST_F(MfcWindows, PreTranslateMessageWalksFromTheTargetUpToTheStopWindow)
{
    CChildFilter child;
    ASSERT_TRUE(child.Create(u"Static", u"child", WS_VISIBLE, CRect(0, 0, 10, 10), &m_window, 40));
    MSG message{child.m_hWnd, WM_USER + 50, 0, 0, 0, {}};
    // The child logs 1074 and declines, then the parent claims it. With 1075 the child claims at
    // once and the parent is not asked.
    EXPECT_TRUE(CWnd::WalkPreTranslateTree(m_window.m_hWnd, &message));
    message.message = WM_USER + 51;
    EXPECT_TRUE(CWnd::WalkPreTranslateTree(m_window.m_hWnd, &message));
    message.message = WM_USER + 52;
    // Target and stop window are the same here, so only the child is asked and no parent entry for
    // 1076 appears.
    EXPECT_FALSE(CWnd::WalkPreTranslateTree(child.m_hWnd, &message)) << "the walk stops at the stop window";
    EXPECT_EQ(g_log, (std::vector<std::string>{"child pretranslate 1074", "parent pretranslate 1074",
                                               "child pretranslate 1075", "child pretranslate 1076"}));
}

TEST_F(MfcWindows, CenteringWindowRectanglesAndStyles)
{
    CWnd popup;
    ASSERT_TRUE(
        popup.CreateEx(0, nullptr, u"popup", WS_POPUP | WS_BORDER, 0, 0, 100, 50, m_window.m_hWnd, nullptr));
    // The owner has to be visible for CenterWindow to use it. For an owner from x = 10 and 300
    // wide the centre is 160, which puts the 100 wide popup at 110.
    m_window.ShowWindow(SW_SHOWNA);
    popup.CenterWindow();
    CRect frame;
    CRect centred;
    m_window.GetWindowRect(&frame);
    popup.GetWindowRect(&centred);
    EXPECT_EQ(centred.CenterPoint().x, frame.CenterPoint().x);
    EXPECT_EQ(centred.Width(), 100);
    // A hidden owner does not count: the screen's centre then, kept on the screen.
    m_window.ShowWindow(SW_HIDE);
    // Moves the popup far away first, so that the expected position can only come from the second
    // CenterWindow.
    popup.MoveWindow(5000, 5000, 100, 50);
    popup.CenterWindow();
    popup.GetWindowRect(&centred);
    EXPECT_EQ(centred.left, (GetSystemMetrics(SM_CXSCREEN) - 100) / 2);

    CRect client(0, 0, 200, 100);
    // Turns a client rectangle into the window rectangle around it for the popup's current style,
    // hence before WS_BORDER is removed below.
    popup.CalcWindowRect(&client);
    EXPECT_EQ(client, CRect(-1, -1, 201, 101)) << "a border of one pixel";

    // The first argument is removed and the second added; the answer is TRUE only if the style
    // changed, so adding WS_DISABLED again gives FALSE.
    EXPECT_TRUE(popup.ModifyStyle(WS_BORDER, WS_DISABLED));
    EXPECT_EQ(popup.GetStyle() & (WS_BORDER | WS_DISABLED), static_cast<DWORD>(WS_DISABLED));
    EXPECT_FALSE(popup.ModifyStyle(0, WS_DISABLED)) << "no change answers FALSE";
    EXPECT_TRUE(popup.ModifyStyleEx(0, WS_EX_TOPMOST));
    EXPECT_TRUE(popup.GetExStyle() & WS_EX_TOPMOST);
}

}  // namespace
