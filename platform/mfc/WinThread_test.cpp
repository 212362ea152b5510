// Threads and the application of the class library: worker threads with their flags, priority
// and auto-delete, a waitable handle and ExitInstance's code; AfxWinMain's message loop ending
// when the main window goes; message boxes, strings and the resource-module chain.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <atomic>
#include <thread>

#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;

// Atomic because worker threads write these while the test thread reads them.
std::atomic<int> g_ran{0};
std::atomic<bool> g_deleted{false};

// Returns its parameter, so the test can recognize it again as the thread's exit code.
UINT Work(LPVOID parameter)
{
    ++g_ran;
    return static_cast<UINT>(reinterpret_cast<ULONG_PTR>(parameter));
}

// Takes either path through ThreadEntry: with runLoop FALSE it ends at once with 42, with TRUE it
// runs the message loop until told to quit.
class CCountingThread : public CWinThread
{
public:
    explicit CCountingThread(BOOL runLoop) : m_runLoop(runLoop) {}
    ~CCountingThread() override { g_deleted = true; }
    BOOL InitInstance() override { return m_runLoop; }
    // Adding 1 to the quit code proves that both the code from WM_QUIT and this override reached
    // the result.
    int ExitInstance() override { return m_runLoop ? CWinThread::ExitInstance() + 1 : 42; }
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        // A thread message has no window to go to, so it is caught here before dispatch and turned
        // into a quit with its wParam.
        if (pMsg->message == WM_USER + 9)
        {
            PostQuitMessage(static_cast<int>(pMsg->wParam));
            return TRUE;
        }
        return CWinThread::PreTranslateMessage(pMsg);
    }
    BOOL m_runLoop;
};

TEST(MfcThreads, WorkerThreadsEndWithTheirResultAndDeleteThemselvesUnlessKept)
{
    // Kept: created suspended, resumed by its creator, waited for through its handle.
    g_ran = 0;
    CWinThread* kept = AfxBeginThread(Work, reinterpret_cast<LPVOID>(0xBEEF), THREAD_PRIORITY_BELOW_NORMAL,
                                      256 * 1024, CREATE_SUSPENDED);
    ASSERT_NE(kept, nullptr);
    // Cleared while the thread is still suspended, so it cannot finish and delete the object
    // first.
    kept->m_bAutoDelete = FALSE;
    EXPECT_EQ(kept->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    // Gives a wrongly started thread time to show itself in g_ran.
    Sleep(20);
    EXPECT_EQ(g_ran, 0) << "suspended until resumed";
    kept->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(kept->m_hThread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(kept->m_hThread, &code);
    EXPECT_EQ(code, 0xBEEFu);
    // With auto-delete off the creator frees the object, and only after the wait, since
    // ThreadEntry uses it until near its end.
    delete kept;

    // A thread class: InitInstance FALSE ends at once with ExitInstance's code; the object goes.
    g_deleted = false;
    auto* quick = new CCountingThread(FALSE);
    quick->m_bAutoDelete = FALSE;
    ASSERT_TRUE(quick->CreateThread());
    ASSERT_EQ(WaitForSingleObject(quick->m_hThread, 5000), WAIT_OBJECT_0);
    GetExitCodeThread(quick->m_hThread, &code);
    EXPECT_EQ(code, 42u);
    delete quick;

    // InitInstance TRUE runs the loop; the quit's code reaches ExitInstance; auto-delete.
    g_deleted = false;
    auto* looping = new CCountingThread(TRUE);
    ASSERT_TRUE(looping->CreateThread());
    HANDLE handle = nullptr;
    // The object closes its own handle when it deletes itself, so waiting and reading the code
    // need a separate one. The object is still alive here because its loop runs until the message
    // below.
    DuplicateHandle(GetCurrentProcess(), looping->m_hThread, GetCurrentProcess(), &handle, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    const DWORD id = looping->m_nThreadID;
    // Posting fails until the new thread has a message queue, so it is repeated until it succeeds.
    while (!PostThreadMessageW(id, WM_USER + 9, 6, 0))
    {
        Sleep(1);
    }
    ASSERT_EQ(WaitForSingleObject(handle, 5000), WAIT_OBJECT_0);
    GetExitCodeThread(handle, &code);
    // The message carries 6, PostQuitMessage passes it on and ExitInstance adds 1.
    EXPECT_EQ(code, 7u);
    // Reliable after the wait, because ThreadEntry deletes the object before the thread ends.
    EXPECT_TRUE(g_deleted);
    CloseHandle(handle);
}

// The window is a member and not allocated, so it lives exactly as long as the application object.
class CLoopApp : public CWinApp
{
public:
    CLoopApp() : CWinApp(u"Loop") {}
    BOOL InitInstance() override
    {
        m_pMainWnd = &m_main;
        m_main.CreateEx(0, nullptr, u"loop main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                        nullptr);
        // Posted and not sent, so the close is handled only once Run is pumping messages.
        m_main.PostMessage(WM_CLOSE);
        return TRUE;
    }
    CWnd m_main;
};

TEST(MfcApplication, DestroyingTheMainWindowEndsRunWithExitInstance)
{
    int code = -1;
    bool cleared = false;
    // Runs on its own thread because the application object binds to the thread that constructs
    // it. The loop and its quit message stay away from the test's thread.
    std::thread program(
        [&]
        {
            CLoopApp app;
            code = AfxWinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
            // Checked while app still exists, since its destructor removes the registration that
            // AfxGetApp reads.
            cleared = app.m_pMainWnd == nullptr && AfxGetApp() == &app;
        });
    program.join();
    EXPECT_EQ(code, 0) << "the main window's end posts a quit with 0";
    EXPECT_TRUE(cleared);
}

TEST(MfcApplication, MessageBoxesStringsAndTheResourceChain)
{
    // Constructed without a name, so AfxWinInit has to take it from the title string.
    CWinApp app;
    AfxWinInit(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(std::u16string(AfxGetAppName()), u"Form Application")
        << "the title string names the application";

    // The answer is set beforehand, because the call that shows the box does not return until it
    // is answered.
    driver::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(AfxMessageBox(u"Continue?", MB_YESNO), IDNO);
    ASSERT_TRUE(driver::LastMessageBox());
    EXPECT_EQ(driver::LastMessageBox()->caption, u"Form Application");
    // The call named no icon; the question mark comes from DoMessageBox's default for Yes/No.
    EXPECT_EQ(driver::LastMessageBox()->type & MB_ICONMASK, static_cast<UINT>(MB_ICONQUESTION));
    driver::AnswerNextMessageBox(IDOK);
    AfxMessageBox(301);
    // The placeholders appear unchanged, as a prompt loaded by id is shown without formatting.
    EXPECT_EQ(driver::LastMessageBox()->text, u"Format %d of %s");
    EXPECT_EQ(driver::LastMessageBox()->type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));

    CStringW text;
    AfxFormatString1(text, 300, u"setup.ini");
    // Only one argument is supplied, so the slots for the second and third become '?'.
    EXPECT_EQ(text, u"Cannot open setup.ini; ? and ? stay.");
    AfxFormatString2(text, 300, u"a", u"b");
    EXPECT_EQ(text, u"Cannot open a; b and ? stay.");

    // The chain: a current module without the string falls back to the program.
    const HINSTANCE program = AfxGetResourceHandle();
    // A module that is loaded but lacks the test's resources, which forces the second step of the
    // lookup.
    const HINSTANCE empty = GetModuleHandleW(u"kernel32.dll");
    ASSERT_TRUE(empty);
    AfxSetResourceHandle(empty);
    EXPECT_EQ(AfxGetResourceHandle(), empty);
    EXPECT_EQ(AfxFindStringResourceHandle(300), program);
    // The two lookups differ when nothing is found: null for a string, the current module for
    // other resources.
    EXPECT_EQ(AfxFindStringResourceHandle(999), nullptr);
    EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEW(200), MAKEINTRESOURCEW(5)), program);
    EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEW(999), MAKEINTRESOURCEW(5)), empty);
    // Loading by id alone follows the same chain, so it succeeds although the current module lacks
    // the string.
    EXPECT_TRUE(text.LoadString(301));
    EXPECT_EQ(text, u"Format %d of %s");
    EXPECT_FALSE(text.LoadString(999));
    // The chosen module is shared by the whole process, so it is put back for the tests that
    // follow.
    AfxSetResourceHandle(program);
}

}  // namespace
