// A person's input given to the widgets becomes the window manager's messages on the window's own
// thread, in order, as the headless test driver's input does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <imm.h>

#include <algorithm>

#include "qtview/QtViewTestSupport.h"
#include "user/TestDriver.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;
namespace driver = winplatform::testdriver;

// The initialiser runs before main, so the platform is set before a test can start Qt, which reads
// it when its application object is built. The last argument 0 keeps a value already in the
// environment, so a run can still choose another display.
const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

// Shared by the tests and by the windows they make. An entry does not say which window got the
// message, so a test clears the log just before the input it measures.
MessageLog g_log;

// Logs before the default handling, so a message that DefWindowProcW sends in turn stands after
// the one that caused it: SC_CLOSE comes before its WM_CLOSE.
LRESULT CALLBACK LoggingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_log.Add(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Must run on the thread that is to own the window. The style belongs to the class, so each style
// has a class name of its own. When a later test registers a name again the call fails, which is
// ignored because the class made earlier serves as well.
HWND MakeLoggingWindow(UINT classStyle)
{
    const char16_t* name = classStyle & CS_DBLCLKS ? u"LogDouble" : u"LogPlain";
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = LoggingProcedure;
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
    const HWND window = CreateWindowExW(0, name, u"input", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200,
                                        nullptr, nullptr, nullptr, nullptr);
    // Keys and the wheel go to the focus window, so without this the tests of them would have no
    // receiver.
    SetFocus(window);
    return window;
}

// The owner has run the renderer's tasks and then what they posted.
void SettleOwner(HWND window)
{
    // Handling a task can post more messages, hence the repeated passes. The loop ends early once
    // the input has destroyed the window, as in the test of the close box.
    for (int pass = 0; pass < 3 && IsWindow(window); ++pass)
    {
        driver::Settle(window);
    }
}

// `held` is the state after the event, as Qt reports it: a press passes the left button and its
// release passes none. sendEvent returns when the widget has handled the event, but the messages
// reach the owner later, so callers settle it before they read the log.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void SendKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
             const QString& text = {})
{
    QKeyEvent event(type, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

TEST(RendererInput, DoubleClicksReachOnlyClassesThatAskForThem)
{
    for (const UINT classStyle : {0u, UINT{CS_DBLCLKS}})
    {
        // A new window for each class style; the log is cleared once it stands, so the messages of
        // its creation are not counted.
        WindowThread thread([classStyle] { return MakeLoggingWindow(classStyle); });
        ASSERT_TRUE(SettleRenderer());
        g_log.Clear();
        WithMirror(thread.Window(),
                   [](QWidget* widget)
                   {
                       const QPoint at(10, 20);
                       SendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
                       SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
                       // Qt sends a double click in place of the second press, not in addition to
                       // it, so four events make the whole gesture.
                       SendMouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
                       SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
                   });
        SettleOwner(thread.Window());
        // Without CS_DBLCLKS the second press must arrive as an ordinary WM_LBUTTONDOWN, or the
        // window would miss a click.
        const UINT second = classStyle ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        // Client coordinates with x in the low word and y in the high one: 20 * 65536 + 10 =
        // 1310730. The wParam gives the buttons down after the event, so it is MK_LBUTTON for a
        // press and 0 for a release.
        const LPARAM at = MAKELONG(10, 20);
        const std::vector<Seen> expected = {{WM_LBUTTONDOWN, MK_LBUTTON, at},
                                            {WM_LBUTTONUP, 0, at},
                                            {second, MK_LBUTTON, at},
                                            {WM_LBUTTONUP, 0, at}};
        EXPECT_EQ(g_log.Of({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}), expected) << classStyle;
        EXPECT_FALSE(g_log.Of({WM_NCHITTEST}).empty()) << "the manager hit-tested the point";
    }
}

TEST(RendererInput, TheWheelTurnsTheFocusWindow)
{
    WindowThread thread([] { return MakeLoggingWindow(0); });
    ASSERT_TRUE(SettleRenderer());
    g_log.Clear();
    WithMirror(thread.Window(),
               [](QWidget* widget)
               {
                   // An angle delta of -120 is one notch towards the person, the same unit as
                   // WHEEL_DELTA. Control is given just as a modifier of the event, with no key
                   // press before it.
                   QWheelEvent event(QPointF(5, 6), QPointF(widget->mapToGlobal(QPoint(5, 6))), QPoint(),
                                     QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                                     false);
                   QApplication::sendEvent(widget, &event);
               });
    SettleOwner(thread.Window());
    const auto wheel = g_log.Of({WM_MOUSEWHEEL});
    ASSERT_EQ(wheel.size(), 1u);
    // HIWORD is unsigned and would give 65416 for -120; the cast to short brings the sign back.
    EXPECT_EQ(static_cast<short>(HIWORD(wheel[0].wParam)), -WHEEL_DELTA);
    EXPECT_EQ(LOWORD(wheel[0].wParam), MK_CONTROL);
}

// One key press in two notations: the Qt key and modifiers feed TypeInQt, the virtual key and
// driver modifiers feed the test driver. Both must describe the same chord, since the test
// compares what they produce.
struct KeyCase
{
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    WORD virtualKey;
    UINT driverModifiers;
};

// A key with its modifiers as a keyboard gives them to Qt: the modifiers' own keys go down first.
void TypeInQt(QWidget* widget, const KeyCase& key)
{
    struct Modifier
    {
        Qt::KeyboardModifier flag;
        int key;
    };
    // The order here is the order of pressing, and the releases run it backwards. Ctrl+Shift+Left
    // gives Shift down, Ctrl down, Left down, Left up, Ctrl up, Shift up. The messages are
    // compared in sequence, so this order has to match the driver's.
    const Modifier modifiers[] = {{Qt::ShiftModifier, Qt::Key_Shift},
                                  {Qt::ControlModifier, Qt::Key_Control},
                                  {Qt::AltModifier, Qt::Key_Alt}};
    Qt::KeyboardModifiers held;
    for (const Modifier& modifier : modifiers)
    {
        if (key.modifiers & modifier.flag)
        {
            // Added before sending, so that the modifier's own press already counts it as held; on
            // release it is taken out first in the same way.
            held |= modifier.flag;
            SendKey(widget, QEvent::KeyPress, modifier.key, held);
        }
    }
    SendKey(widget, QEvent::KeyPress, key.qtKey, held);
    SendKey(widget, QEvent::KeyRelease, key.qtKey, held);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
    {
        if (key.modifiers & it->flag)
        {
            held &= ~it->flag;
            SendKey(widget, QEvent::KeyRelease, it->key, held);
        }
    }
}

TEST(RendererInput, KeysWithTheirModifiersArriveAsTheTestDriverPressesThem)
{
    // Qt names Shift+Tab Key_Backtab, while Windows knows it as VK_TAB with Shift down, so that
    // row checks both the key and its modifier. The Alt row brings in the WM_SYSKEY messages.
    const KeyCase cases[] = {
        {"a", Qt::Key_A, Qt::NoModifier, 'A', 0},
        {"Shift+A", Qt::Key_A, Qt::ShiftModifier, 'A', driver::kShift},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, 'C', driver::kControl},
        {"Alt+F4", Qt::Key_F4, Qt::AltModifier, VK_F4, driver::kAlt},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, VK_TAB, driver::kShift},
        {"Enter", Qt::Key_Return, Qt::NoModifier, VK_RETURN, 0},
        {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, VK_LEFT,
         driver::kControl | driver::kShift},
    };
    WindowThread thread([] { return MakeLoggingWindow(0); });
    ASSERT_TRUE(SettleRenderer());
    const std::initializer_list<UINT> keyboard = {WM_KEYDOWN,  WM_KEYUP, WM_SYSKEYDOWN,
                                                  WM_SYSKEYUP, WM_CHAR,  WM_SYSCHAR};
    // Leaves the repeat count, scan code and key state flags out of the comparison, which is about
    // the messages, their keys and their order.
    auto withoutParams = [](std::vector<Seen> seen)
    {
        for (Seen& one : seen)
        {
            one.lParam = 0;
        }
        return seen;
    };
    for (const KeyCase& key : cases)
    {
        g_log.Clear();
        WithMirror(thread.Window(), [&](QWidget* widget) { TypeInQt(widget, key); });
        SettleOwner(thread.Window());
        const auto fromQt = withoutParams(g_log.Of(keyboard));
        // The same window takes both inputs, so the log is emptied between them and the second run
        // holds the driver's messages alone.
        g_log.Clear();
        ASSERT_TRUE(driver::PressKey(thread.Window(), key.virtualKey, key.driverModifiers));
        SettleOwner(thread.Window());
        const auto fromDriver = withoutParams(g_log.Of(keyboard));
        // Two empty logs would be equal; this makes sure that the widget's keys arrived at all.
        EXPECT_FALSE(fromQt.empty()) << key.name;
        EXPECT_EQ(fromQt, fromDriver) << key.name;
    }
}

TEST(RendererInput, CharactersTranslateMessageDoesNotMakeAreTypedAsGiven)
{
    WindowThread thread([] { return MakeLoggingWindow(0); });
    ASSERT_TRUE(SettleRenderer());
    g_log.Clear();
    WithMirror(thread.Window(),
               [](QWidget* widget)
               {
                   SendKey(widget, QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, ".");
                   SendKey(widget, QEvent::KeyRelease, Qt::Key_Period, Qt::NoModifier, ".");
                   // A character with no key that Qt can name: there is no virtual key to press,
                   // so WM_CHAR is expected by itself.
                   SendKey(widget, QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xE9)));
               });
    SettleOwner(thread.Window());
    const auto seen = g_log.Of({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    // An lParam of 1 is a repeat count of one. The release adds bit 30 (the key was down) and bit
    // 31 (it is going up), which makes 0xC0000001. The character belongs to the press and so
    // stands before the release.
    const std::vector<Seen> expected = {{WM_KEYDOWN, VK_OEM_PERIOD, 1},
                                        {WM_CHAR, u'.', 1},
                                        {WM_KEYUP, VK_OEM_PERIOD, 0xC0000001},
                                        {WM_CHAR, u'é', 1}};
    EXPECT_EQ(seen, expected);
}

// A key's character is the one the person's layout made: TranslateMessage types a US keyboard's
// (the shifted digits included); where the layout made another, the key goes as VK_PACKET and the
// character as given.
TEST(RendererInput, ShiftedDigitsAndOtherLayoutsTypeWhatThePersonTyped)
{
    const struct
    {
        const char* layout;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char16_t* text;
        // The key that WM_KEYDOWN must name. Key_1 with Shift would type ! on a US keyboard
        // instead of the 1 given, and an unshifted ! is no US key at all, so both rows expect
        // VK_PACKET.
        UINT virtualKey;
    } cases[] = {
        {"US, Shift+1", Qt::Key_Exclam, Qt::ShiftModifier, u"!", '1'},
        {"US, Shift+9", Qt::Key_ParenLeft, Qt::ShiftModifier, u"(", '9'},
        {"US, 7", Qt::Key_7, Qt::NoModifier, u"7", '7'},
        {"French, Shift+& is 1", Qt::Key_1, Qt::ShiftModifier, u"1", VK_PACKET},
        {"French, ! unshifted", Qt::Key_Exclam, Qt::NoModifier, u"!", VK_PACKET},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        // Each case gets its own window and so its own forwarder: the shifted cases send no
        // release of Shift, and a modifier still held must not reach the next case.
        WindowThread thread([] { return MakeLoggingWindow(0); });
        ASSERT_TRUE(SettleRenderer());
        g_log.Clear();
        WithMirror(thread.Window(),
                   [&](QWidget* widget)
                   {
                       const QString text = QString::fromUtf16(c.text);
                       SendKey(widget, QEvent::KeyPress, c.key, c.modifiers, text);
                       SendKey(widget, QEvent::KeyRelease, c.key, c.modifiers, text);
                   });
        SettleOwner(thread.Window());
        std::vector<Seen> seen = g_log.Of({WM_KEYDOWN, WM_CHAR});
        // The shifted events come without a press of the Shift key itself, so a VK_SHIFT press can
        // appear ahead of the key. It is dropped here because the test is about the key and its
        // character.
        seen.erase(
            std::remove_if(seen.begin(), seen.end(),
                           [](const Seen& s) { return s.message == WM_KEYDOWN && s.wParam == VK_SHIFT; }),
            seen.end());
        const std::vector<Seen> expected = {{WM_KEYDOWN, c.virtualKey, 1}, {WM_CHAR, c.text[0], 1}};
        EXPECT_EQ(seen, expected);
        thread.Run([&] { DestroyWindow(thread.Window()); });
    }
}

TEST(RendererInput, KoreanCompositionEndsInTheCharactersTyped)
{
    HWND edit = nullptr;
    WindowThread thread(
        [&]
        {
            const HWND window = MakeLoggingWindow(0);
            // The child has no mirror of its own. The composition is given to the top-level widget
            // and must still reach the edit, because that has the focus.
            edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 5, 5, 200, 24, window, nullptr,
                                   nullptr, nullptr);
            SetFocus(edit);
            return window;
        });
    ASSERT_TRUE(SettleRenderer());
    // Composing 한국: ㅎ, 하, 한, then 한 is done while ㄱ starts the next; 국 ends it.
    WithMirror(thread.Window(),
               [](QWidget* widget)
               {
                   // The text still being composed, then the text finished by the same event. The
                   // fourth step has both, so 한 must be entered before ㄱ begins to replace itself.
                   const std::pair<const char16_t*, const char16_t*> steps[] = {
                       {u"ㅎ", u""}, {u"하", u""}, {u"한", u""}, {u"ㄱ", u"한"},
                       {u"구", u""}, {u"국", u""}, {u"", u"국"}};
                   for (const auto& [preedit, commit] : steps)
                   {
                       QInputMethodEvent event(QString::fromUtf16(preedit), {});
                       event.setCommitString(QString::fromUtf16(commit));
                       QApplication::sendEvent(widget, &event);
                   }
               });
    SettleOwner(thread.Window());
    // Exactly the two syllables: a composing step left behind, such as ㅎ or 하, would show up as
    // additional text.
    EXPECT_EQ(driver::Text(edit), u"한국");
    // Destroyed on its thread: a thread that ends takes its windows without freeing the edit's state.
    thread.Run([&] { DestroyWindow(thread.Window()); });
}

TEST(RendererInput, TheCloseBoxAsksTheWindowAndMinimisingIsASystemCommand)
{
    WindowThread thread([] { return MakeLoggingWindow(0); });
    const HWND window = thread.Window();
    SettleOwner(window);
    ASSERT_TRUE(SettleRenderer());
    g_log.Clear();
    // `applying` is false here, so the widget takes the new state for the person's and asks for
    // SC_MINIMIZE; going back to no state below asks for SC_RESTORE.
    WithMirror(window, [](QWidget* widget) { widget->setWindowState(Qt::WindowMinimized); });
    SettleOwner(window);
    EXPECT_TRUE(IsIconic(window));
    WithMirror(window, [](QWidget* widget) { widget->setWindowState(Qt::WindowNoState); });
    SettleOwner(window);
    EXPECT_FALSE(IsIconic(window));
    // A display may report a state again before the window took the first request; the window
    // then hears the same command twice, which changes nothing.
    std::vector<Seen> asked = g_log.Of({WM_SYSCOMMAND});
    // Only neighbouring repeats are merged: minimise, minimise, restore becomes minimise, restore,
    // but a second minimise after the restore would remain and fail the test.
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    const std::vector<Seen> commands = {{WM_SYSCOMMAND, SC_MINIMIZE, 0}, {WM_SYSCOMMAND, SC_RESTORE, 0}};
    EXPECT_EQ(asked, commands);

    g_log.Clear();
    // The widget refuses to close and posts SC_CLOSE instead; the default handling turns that into
    // WM_CLOSE, and then destroys the window.
    WithMirror(window, [](QWidget* widget) { widget->close(); });
    SettleOwner(window);
    auto closing = g_log.Of({WM_SYSCOMMAND, WM_CLOSE});
    // (A repeated restore from above may still arrive.)
    closing.erase(std::remove_if(closing.begin(), closing.end(),
                                 [](const Seen& seen)
                                 { return seen.message == WM_SYSCOMMAND && seen.wParam == SC_RESTORE; }),
                  closing.end());
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0], (Seen{WM_SYSCOMMAND, SC_CLOSE, 0}));
    EXPECT_EQ(closing[1].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_FALSE(IsWindow(window)) << "the default closing destroyed it";
    ASSERT_TRUE(SettleRenderer());
    // With its window gone the mirror has to go too, so no widget is found for the handle.
    EXPECT_EQ(WithMirror(window, [](QWidget* widget) { return widget; }), nullptr);
}

TEST(RendererInput, TheDisplaysActivationAndTheManagersCursorCrossOver)
{
    HWND first = nullptr;
    WindowThread thread(
        [&]
        {
            // Made first, so that the second window is in the foreground when the test begins. It
            // also registers the LogPlain class that the next call uses.
            first = MakeLoggingWindow(0);
            return CreateWindowExW(0, u"LogPlain", u"second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 90, 90, 200,
                                   150, nullptr, nullptr, nullptr, nullptr);
        });
    const HWND second = thread.Window();
    ASSERT_TRUE(SettleRenderer());
    ASSERT_EQ(GetForegroundWindow(), second);
    // Past the time the display takes to answer the renderer's own activation.
    Sleep(600);
    g_log.Clear();
    WithMirror(first,
               [](QWidget* widget)
               {
                   // The widget ignores an activation within 500 ms of being shown, so the wait
                   // above is needed for this one to count as the person's.
                   QEvent activate(QEvent::WindowActivate);
                   QApplication::sendEvent(widget, &activate);
               });
    SettleOwner(first);
    EXPECT_EQ(GetForegroundWindow(), first);
    const auto activations = g_log.Of({WM_ACTIVATE});
    ASSERT_FALSE(activations.empty());
    // Both windows write to this log, and the one losing activation gets a WM_ACTIVATE as well, so
    // the last entry is the one that tells.
    EXPECT_EQ(LOWORD(activations.back().wParam), WA_ACTIVE);

    // Set on the windows' own thread, as a program would do it; the widget must then show the
    // matching Qt shape.
    thread.Run([] { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); });
    ASSERT_TRUE(SettleRenderer());
    EXPECT_EQ(WithMirror(first, [](QWidget* widget) { return widget->cursor().shape(); }), Qt::WaitCursor);
    // Puts the arrow back so that the wait cursor is not left set after the test.
    thread.Run([] { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); });
}

}  // namespace
