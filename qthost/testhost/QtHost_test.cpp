// The QtHost object as the run-time uses it: the exports, its life, widgets and their windows,
// thread identities and the event hooks.
#include <gtest/gtest.h>

#include <QtGui/qevent.h>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "HostFixture.h"

namespace qthosttest
{
namespace
{

// The plain factory for CreateWidget, which takes a bare function pointer. Factories that need
// captures go through CreateWith instead. The test that receives the widget deletes it, on the Qt
// GUI thread.
QWidget* NewWidget()
{
    return new QWidget;
}

// A run-time widget that accepts drops.
class DropWidget : public QWidget, public IQtDropTarget
{
public:
    // Refuses every id, so GetDropTarget can succeed on this widget only by finding the interface
    // in another way than asking for it here.
    STDMETHOD(QueryInterface)(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Dropping to zero deletes nothing: the object is a widget, and the test deletes it whatever
    // the count says.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    ULONG refs = 1;
};

// winId() creates the native window when there is none, which belongs on the Qt GUI thread.
// Callers on other threads therefore pass only widgets whose window already exists, made by
// CreateWidget or by an earlier winId() on that thread.
HWND WindowOf(QWidget* widget)
{
    return reinterpret_cast<HWND>(widget->winId());
}

// Shows or hides a widget on its own thread.
void SetVisibleOnGui(IQtHost2* host, QWidget* widget, bool visible)
{
    RunOnQtGUIThread(host, [widget, visible] { widget->setVisible(visible); });
}

// The platform's activation changes reach the application as state changes; tests play them, as
// offscreen windows never lose activation.
void PlayApplicationState(IQtHost2* host, Qt::ApplicationState state)
{
    // sendEvent delivers directly instead of queueing and does not take ownership, so the event
    // can live on the stack. It has to run on the thread of the application object, and the
    // callers read the switching state right afterwards.
    RunOnQtGUIThread(host,
                     [state]
                     {
                         QApplicationStateChangeEvent change(state);
                         QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
                     });
}

// The names a module exports: the defined, visible global symbols of its dynamic symbol table.
std::set<std::string> ExportedNames(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A missing or truncated file gives an empty set, so the comparison in the test fails instead
    // of the header being read past the end.
    if (image.size() < sizeof(Elf64_Ehdr))
    {
        return names;
    }
    const auto* const header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* const sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i)
    {
        // The dynamic symbol table is the one the loader and dlsym use; the full symbol table
        // would also list names that nobody can bind to.
        if (sections[i].sh_type != SHT_DYNSYM)
        {
            continue;
        }
        // For a symbol table section, sh_link is the index of the section holding its strings, and
        // st_name is a byte offset into that section.
        const char* const strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* const symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        for (size_t at = 0; at < sections[i].sh_size / sizeof(Elf64_Sym); ++at)
        {
            const Elf64_Sym& symbol = symbols[at];
            const int bind = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports, and so is the reserved first entry by this check.
            // Weak and unique symbols count as exports because inline functions and template
            // statics leave a C++ library with those bindings.
            if (symbol.st_shndx != SHN_UNDEF && ELF64_ST_VISIBILITY(symbol.st_other) != STV_HIDDEN &&
                (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE))
            {
                names.insert(strings + symbol.st_name);
            }
        }
    }
    return names;
}

}  // namespace

TEST(QtHostExports, TheModuleExportsItsTwoFunctionsAndNothingElse)
{
    // Comparing whole sets makes one additional visible symbol fail the test just as a lost export
    // does.
    EXPECT_EQ((std::set<std::string>{"GetQtHost", "SwitchingThreads"}), ExportedNames(QTHOST_LIBRARY));
}

TEST(QtHostExports, GetQtHostWithNullOutFailsAndStartsNothing)
{
    // The null pointer has to be refused before Qt is started: the missing application object
    // shows that no start was made.
    EXPECT_EQ(E_FAIL, QtHostLibrary::Get().getQtHost(nullptr, nullptr));
    EXPECT_EQ(nullptr, QCoreApplication::instance());
}

TEST(QtHostExports, SwitchingThreadsBeforeTheIdsAreKnownAnswersTheCaller)
{
    // With no host running, the argument is ignored, be it an arbitrary id or 0, and the caller's
    // own id comes back. With a running host the argument itself is returned.
    EXPECT_EQ(ThreadId(), QtHostLibrary::Get().switchingThreads(12345));
    EXPECT_EQ(ThreadId(), QtHostLibrary::Get().switchingThreads(0));
}

TEST_F(HostTest, ReferencesCountFromTheInstanceItselfAndReleaseShutsDown)
{
    IQtHost2* second = nullptr;
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&second, &callback));
    EXPECT_EQ(host, second);
    // The instance holds one reference on itself, the fixture one and second one, which makes 3,
    // so this AddRef answers 4. The releases then count 3, 2 and 1, and reaching 1 rather than 0
    // is what shuts the host down.
    EXPECT_EQ(4u, host->AddRef());
    EXPECT_EQ(3u, host->Release());
    EXPECT_EQ(2u, second->Release());
    EXPECT_EQ(1u, host->Release());
    // Shut down: no GUI thread, the host object and its callback given back.
    QWidget* widget = nullptr;
    EXPECT_EQ(E_FAIL, host->CreateWidget(&NewWidget, &widget));
    // The one reference left is the callback's own initial one, so the host kept none.
    EXPECT_EQ(1u, callback.References());
    // The fixture's reference was released above, so its pointer is cleared; the address is kept
    // only to compare it with what the next call hands out.
    IQtHost2* const shutDown = host;
    host = nullptr;

    // Without a host object the instance is handed out as it is.
    IQtHost2* bare = nullptr;
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&bare, nullptr));
    EXPECT_EQ(shutDown, bare);
    // The call above succeeded and gave a reference, yet without a host object no Qt GUI thread
    // was started, so there is nowhere to create a widget.
    EXPECT_EQ(E_FAIL, bare->CreateWidget(&NewWidget, &widget));
    bare->Release();

    // With one it starts again, on a new Qt GUI thread that is Qt's main thread as the first was:
    // the application's activation changes reach qthost.
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &callback));
    ASSERT_EQ(S_OK, host->CreateWidget(&NewWidget, &widget));
    RunOnQtGUIThread(host, [widget] { delete widget; });
    // Naming thread 0 sets the state to 0, so the 2 read below can only come from the deactivation
    // played next.
    host->SwitchingThreads(0);
    PlayApplicationState(host, Qt::ApplicationInactive);
    DWORD state = 0;
    host->GetSwitchingState(&state);
    EXPECT_EQ(2u, state);
}

TEST_F(HostTest, TheExecutablesIconBecomesTheApplicationIcon)
{
    QImage icon;
    QList<QSize> sizes;
    // Pixmaps belong to the GUI thread, so the icon is turned into a QImage there. ARGB32 is not
    // premultiplied, which lets the pixels be compared as exact values.
    RunOnQtGUIThread(
        host,
        [&]
        {
            sizes = QApplication::windowIcon().availableSizes();
            icon = QApplication::windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        });
    EXPECT_EQ(QList<QSize>{QSize(16, 16)}, sizes);
    ASSERT_EQ(QSize(16, 16), icon.size());
    EXPECT_EQ(0u, qAlpha(icon.pixel(0, 0)));  // the transparent corner
    EXPECT_EQ(0xFF20A040u, icon.pixel(8, 8));
}

TEST_F(HostTest, QueryInterfaceAnswersItsThreeIdsWithOneObject)
{
    // All three ids have to answer with the same address, as COM identity asks. Every successful
    // query adds a reference, which the loop gives back to leave the fixture's count as it was.
    for (const GUID& iid : {IID_IUnknown, IID_IQtHost, IID_IQtHost2})
    {
        void* object = nullptr;
        EXPECT_EQ(S_OK, host->QueryInterface(iid, &object));
        EXPECT_EQ(static_cast<IUnknown*>(host), object);
        host->Release();
    }
    // Starts as a non-null pointer so that the check below proves the refusal cleared it.
    void* object = &callback;
    EXPECT_EQ(E_NOINTERFACE, host->QueryInterface(IID_IQtHostCallback, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_POINTER, host->QueryInterface(IID_IQtHost, nullptr));
}

TEST_F(HostTest, CreateWidgetChecksItsArguments)
{
    EXPECT_EQ(E_POINTER, host->CreateWidget(&NewWidget, nullptr));
    // A marker that is never dereferenced: the null seen afterwards shows that the output is
    // cleared even when the factory is refused.
    QWidget* widget = reinterpret_cast<QWidget*>(0x1);
    EXPECT_EQ(E_INVALIDARG, host->CreateWidget(nullptr, &widget));
    EXPECT_EQ(nullptr, widget);
    // A factory that returns no widget is a failure of the call, E_FAIL, as distinct from the bad
    // arguments above.
    EXPECT_EQ(E_FAIL, CreateWith(
                          host, [] { return nullptr; }, &widget));
    EXPECT_EQ(nullptr, widget);
}

TEST_F(HostTest, WidgetsAreMadeOnTheQtGUIThreadAndTheirShowingIsReported)
{
    DWORD factoryThread = 0;
    bool hadNativeWindow = false;
    QWidget* widget = nullptr;
    ASSERT_EQ(S_OK, CreateWith(
                        host,
                        [&]
                        {
                            factoryThread = ThreadId();
                            return new QWidget;
                        },
                        &widget));
    // The attribute is read before anything calls winId(), which would create the window itself.
    // True therefore means that CreateWidget made the native window.
    RunOnQtGUIThread(host, [&] { hadNativeWindow = widget->testAttribute(Qt::WA_WState_Created); });
    EXPECT_NE(ThreadId(), factoryThread);
    EXPECT_TRUE(hadNativeWindow);

    // Preset to the opposite of the expected answer, so a call that writes nothing fails the
    // check.
    BOOL onGui = TRUE;
    EXPECT_EQ(S_OK, host->IsQtGUIThread(&onGui));
    EXPECT_FALSE(onGui);
    RunOnQtGUIThread(host, [&] { host->IsQtGUIThread(&onGui); });
    EXPECT_TRUE(onGui);
    EXPECT_EQ(E_POINTER, host->IsQtGUIThread(nullptr));

    SetVisibleOnGui(host, widget, true);
    SetVisibleOnGui(host, widget, false);
    const std::vector<ShownEvent> events = callback.Events();
    // Exactly two events: creating the hidden widget reported nothing, then one show and one hide,
    // in that order. A hide carries the dialog flag but no window.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(ShownEvent::WindowShown, events[0].kind);
    EXPECT_EQ(WindowOf(widget), events[0].window);
    EXPECT_EQ(ShownEvent::Hidden, events[1].kind);
    EXPECT_FALSE(events[1].dialogType);
    RunOnQtGUIThread(host, [widget] { delete widget; });
}

TEST_F(HostTest, DialogsAndAlreadyVisibleWidgetsAreReportedAtOnce)
{
    QWidget* dialog = nullptr;
    ASSERT_EQ(S_OK, CreateWith(
                        host,
                        []
                        {
                            auto* const shown = new QDialog;
                            // The dialog is already visible when the factory returns, so its
                            // report has to be there as soon as CreateWidget is done, without a
                            // later show.
                            shown->show();
                            return shown;
                        },
                        &dialog));
    std::vector<ShownEvent> events = callback.Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(ShownEvent::DialogShown, events[0].kind);
    EXPECT_EQ(WindowOf(dialog), events[0].window);

    SetVisibleOnGui(host, dialog, false);
    events = callback.Events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(ShownEvent::Hidden, events[1].kind);
    EXPECT_TRUE(events[1].dialogType);
    RunOnQtGUIThread(host, [dialog] { delete dialog; });
}

TEST_F(HostTest, WindowKindAndDropTargetFollowTheWidgetOfAWindow)
{
    QWidget* top = nullptr;
    QWidget* dialog = nullptr;
    QWidget* child = nullptr;
    QWidget* dropChild = nullptr;
    DropWidget* drop = nullptr;
    ASSERT_EQ(S_OK, host->CreateWidget(&NewWidget, &top));
    ASSERT_EQ(S_OK, CreateWith(
                        host, [] { return new QDialog; }, &dialog));
    RunOnQtGUIThread(host,
                     [&]
                     {
                         child = new QWidget(top);
                         // A child normally draws into its parent's window; asking for its id
                         // gives it a native window of its own, so the host can be queried about
                         // it by handle.
                         child->winId();
                         drop = new DropWidget;
                         dropChild = new QWidget(drop);
                         dropChild->winId();
                     });

    // A top-level widget answers 1, a dialog 3 and a child widget 5. Accepting drops does not
    // change the kind, so the DropWidget answers 1 like any other top-level widget.
    const struct
    {
        QWidget* widget;
        DWORD kind;
    } kinds[] = {{top, 1}, {dialog, 3}, {child, 5}, {drop, 1}};
    for (const auto& row : kinds)
    {
        EXPECT_EQ(row.kind, host->GetWindowKind(WindowOf(row.widget))) << row.kind;
    }
    // A handle that belongs to no widget answers 0.
    EXPECT_EQ(0u, host->GetWindowKind(reinterpret_cast<HWND>(0x7fff0000)));

    IQtDropTarget* target = nullptr;
    // The window asked about is that of a plain child, so the target has to be found on its
    // parent. The count goes from 1 to 2 because the caller receives a reference.
    EXPECT_EQ(S_OK, host->GetDropTarget(WindowOf(dropChild), &target));
    EXPECT_EQ(static_cast<IQtDropTarget*>(drop), target);
    EXPECT_EQ(2u, drop->refs);
    // Neither this child nor its parent accepts drops; the target left from the previous call must
    // be cleared.
    EXPECT_EQ(E_FAIL, host->GetDropTarget(WindowOf(child), &target));
    EXPECT_EQ(nullptr, target);
    EXPECT_EQ(E_POINTER, host->GetDropTarget(WindowOf(drop), nullptr));

    RunOnQtGUIThread(host,
                     [&]
                     {
                         // Deleting the parents also deletes child and dropChild, so those two
                         // must not be deleted here.
                         delete top;
                         delete dialog;
                         delete drop;
                     });
}

TEST_F(HostTest, SwitchingThreadsRecordsWhichKnownThreadIsNamed)
{
    DWORD guiThread = 0;
    RunOnQtGUIThread(host, [&] { guiThread = ThreadId(); });
    const DWORD loaderThread = ThreadId();
    // The Qt GUI thread gives state 1, the thread that loaded the host 2, and anything else 0. The
    // GUI thread is named again before the unknown id, so the last 0 has to be written and cannot
    // be left over from the row for 0.
    const struct
    {
        DWORD named;
        DWORD state;
    } rows[] = {{guiThread, 1}, {loaderThread, 2}, {0, 0}, {guiThread, 1}, {guiThread + 100000, 0}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.named, host->SwitchingThreads(row.named));
        DWORD state = 99;
        ASSERT_EQ(S_OK, host->GetSwitchingState(&state));
        EXPECT_EQ(row.state, state) << row.named;
    }
    // The Qt GUI thread may switch too, and the export is the same operation.
    DWORD fromGui = 0;
    RunOnQtGUIThread(host, [&] { fromGui = QtHostLibrary::Get().switchingThreads(loaderThread); });
    EXPECT_EQ(loaderThread, fromGui);
    DWORD state = 0;
    host->GetSwitchingState(&state);
    EXPECT_EQ(2u, state);
    EXPECT_EQ(E_POINTER, host->GetSwitchingState(nullptr));

    ReleaseHost();
    // Releasing the host forgets the thread ids: the export answers with the caller's id again,
    // not with the id it was given.
    EXPECT_EQ(ThreadId(), QtHostLibrary::Get().switchingThreads(guiThread));
}

namespace
{
// The hooks fill these lists on the Qt GUI thread, and the test reads them after RunOnQtGUIThread
// has returned, so they have no lock.
std::vector<UINT> gAppHookMessages;
std::vector<WPARAM> gAppHookActivation;
std::vector<UINT> gDispatcherHookMessages;

bool AppHook(void* message, long*)
{
    const auto* const msg = static_cast<QtHostMessage*>(message);
    gAppHookMessages.push_back(msg->message);
    gAppHookActivation.push_back(msg->wParam);
    return false;
}

bool DispatcherHook(void* message)
{
    gDispatcherHookMessages.push_back(static_cast<QtHostMessage*>(message)->message);
    // Claims one message number only, so the test can tell whether the hook's answer reaches the
    // dispatcher's caller in both cases.
    return static_cast<QtHostMessage*>(message)->message == 0x0401;
}
}  // namespace

TEST_F(HostTest, EventHooksSeeActivationAndDispatcherMessagesOnTheQtGUIThread)
{
    // The hooks can be set only from the Qt GUI thread; the same call succeeds below once it is
    // made there.
    EXPECT_EQ(E_UNEXPECTED, host->SetEventHooks(&DispatcherHook, &AppHook));
    HRESULT hooked = E_FAIL;
    RunOnQtGUIThread(host, [&] { hooked = host->SetEventHooks(&DispatcherHook, &AppHook); });
    ASSERT_EQ(S_OK, hooked);

    // Activation names no thread (state 0), deactivation names the loader UI thread.
    DWORD state = 99;
    // Puts the state at 2 first, so that the 0 after activation is a real change.
    host->SwitchingThreads(ThreadId());
    PlayApplicationState(host, Qt::ApplicationActive);
    host->GetSwitchingState(&state);
    EXPECT_EQ(0u, state);
    PlayApplicationState(host, Qt::ApplicationInactive);
    host->GetSwitchingState(&state);
    EXPECT_EQ(2u, state);
    EXPECT_EQ((std::vector<UINT>{QTHOST_WM_ACTIVATEAPP, QTHOST_WM_ACTIVATEAPP}), gAppHookMessages);
    // The hook sees wParam 1 for activation and 0 for deactivation, in the order played.
    EXPECT_EQ((std::vector<WPARAM>{1, 0}), gAppHookActivation);

    bool handled = true;
    bool other = true;
    RunOnQtGUIThread(host,
                     [&]
                     {
                         QtHostMessage mine{};
                         mine.message = 0x0401;
                         QtHostMessage theirs{};
                         theirs.message = 0x0402;
                         long result = 0;
                         // Feeds the messages through the dispatcher's installed filters as if
                         // they came from the platform. The first is claimed by DispatcherHook,
                         // the second is seen but passed on.
                         handled = QAbstractEventDispatcher::instance()->filterNativeEvent(
                             "windows_dispatcher_MSG", &mine, &result);
                         other = QAbstractEventDispatcher::instance()->filterNativeEvent(
                             "windows_dispatcher_MSG", &theirs, &result);
                     });
    EXPECT_TRUE(handled);
    EXPECT_FALSE(other);
    EXPECT_EQ((std::vector<UINT>{0x0401, 0x0402}), gDispatcherHookMessages);

    // Removing the hooks has to happen on the Qt GUI thread too, since setting them is refused
    // elsewhere.
    RunOnQtGUIThread(host, [&] { host->SetEventHooks(nullptr, nullptr); });
}

TEST_F(HostTest, ProcessQtEventsWorksOnlyOnTheQtGUIThread)
{
    EXPECT_FALSE(host->ProcessQtEvents(FALSE));
    bool ran = false;
    RunOnQtGUIThread(host,
                     [&]
                     {
                         // A queued call waits in the event queue even when it is made on the
                         // receiver's own thread, so it needs event processing to run;
                         // ProcessQtEvents provides that inside the current call.
                         QMetaObject::invokeMethod(
                             QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
                         host->ProcessQtEvents(FALSE);
                     });
    EXPECT_TRUE(ran);
    host->WakeQtGUIThread();  // no wake slot on an own thread: nothing to do
}

}  // namespace qthosttest
