// A linked installer that hands over to a new process of itself: the master learns the new
// process from the progress page (which hears it from the new installer once that runs, maybe only
// after the first one has ended), waits for it, takes its exit code, and can still cancel it. Real
// slave processes; the progress page is a stand-in window on the test's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "engine/InstallMessages.h"
#include "engine/InstallUi.h"
#include "engine/LinkedFixture.h"

namespace
{

using linkedtest::Narrow;

// What the page stand-in answers when asked for the respawned installer's identifiers.
enum class RespawnAnswer
{
    Announced,  // what the new installer wrote once it ran; 0 until then
    Never,      // 0: nothing was announced
    Gone,       // the identifiers of a process that no longer runs
};

struct PageState
{
    std::u16string linkedFolder;
    std::filesystem::path idsFile;
    RespawnAnswer answer = RespawnAnswer::Announced;
    int idAsks = 0;
    int idAnswers = 0;
    std::vector<std::string> events;
};
PageState g_page;

LRESULT AnswerRespawnIds(WPARAM threadOut, LPARAM processOut)
{
    ++g_page.idAsks;
    unsigned thread = 0;
    unsigned process = 0;
    if (g_page.answer == RespawnAnswer::Announced)
    {
        std::ifstream(g_page.idsFile) >> thread >> process;
    }
    else if (g_page.answer == RespawnAnswer::Gone)
    {
        thread = 1;
        process = 0x7ffffff0;
    }
    if (process == 0)
    {
        return 0;
    }
    ++g_page.idAnswers;
    *reinterpret_cast<DWORD*>(threadOut) = thread;
    *reinterpret_cast<DWORD*>(processOut) = process;
    return process;
}

LRESULT CALLBACK PageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INSTALL_MEDIA_PROMPT:
        {
            // The user points the prompt at the linked distribution's folder.
            auto* request = reinterpret_cast<MediaPromptRequest*>(wParam);
            auto* answer = reinterpret_cast<MediaPromptAnswer*>(lParam);
            request->Folder = g_page.linkedFolder;
            answer->Answer = IDOK;
            SetEvent(answer->Event);
            return 0;
        }
        case WM_LINKED_STARTED:
            g_page.events.push_back("started " + Narrow(reinterpret_cast<const WCHAR*>(lParam)));
            return 0;
        case WM_LINKED_FINISHED:
            g_page.events.push_back("finished");
            return 0;
        case WM_INSTALL_CANCELLED:
            if (g_page.events.empty() || g_page.events.back() != "cancelled")
            {
                g_page.events.push_back("cancelled");
            }
            return 0;
        case WM_LINKED_RESPAWN_IDS:
            return AnswerRespawnIds(wParam, lParam);
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The progress page's "Cancel" pressed for good: every question of the wait is answered IDCANCEL.
int WINAPI CancellingHandler(LPVOID, UINT, LPCWSTR)
{
    return IDCANCEL;
}

class EngineInstallLinkedRespawn : public linkedtest::LinkedRunFixture
{
protected:
    void SetUp() override
    {
        Renew();
        WNDCLASSEXW page{};
        page.cbSize = sizeof page;
        page.lpfnWndProc = PageProcedure;
        page.lpszClassName = u"LinkedProgressPageStandIn";
        RegisterClassExW(&page);
        window = CreateWindowExW(0, u"LinkedProgressPageStandIn", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window);
        SetEnvironmentVariableW(u"LINKED_SLAVE_ANNOUNCE_MS", nullptr);
    }
    // A new distribution with its slave in place, and a page that has heard nothing yet.
    void Renew()
    {
        LinkedRunFixture::SetUp();
        PlaceSlave(LINKED_SLAVE_2610);
        g_page = PageState{};
        g_page.linkedFolder = env->folder.Root() + u"linked";
        g_page.idsFile = slaveIds;
    }

    // Runs the work on an install thread while this thread serves the page, as the wizard does.
    template <class Work>
    int OnInstallThread(Work work)
    {
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        int result = -1;
        std::thread install(
            [&]
            {
                result = work();
                SetEvent(done);
            });
        while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
        {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            {
                DispatchMessageW(&message);
            }
        }
        install.join();
        CloseHandle(done);
        return result;
    }

    HWND window = nullptr;
};

// The first installer ends at once with the hand-over code; the new one announces itself only a
// while later (the second case: more than a second after the first ended) and ends with 3010.
TEST_F(EngineInstallLinkedRespawn, TheInstallTakesTheExitCodeOfTheNewProcess)
{
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"respawn 3010");
    for (const std::u16string delay : {u"300", u"1200"})
    {
        SCOPED_TRACE(Narrow(delay));
        if (delay != u"300")
        {
            Renew();
        }
        SetEnvironmentVariableW(u"LINKED_SLAVE_ANNOUNCE_MS", delay.c_str());
        const int result = OnInstallThread([&] { return env->distribution.InstallWithDialog(window); });
        EXPECT_EQ(result, 3010);
        EXPECT_TRUE(env->host.rebootRequired);
        // One launch by the master; the page was asked until the new installer had announced itself.
        const std::string launches = SlaveLog();
        EXPECT_EQ(std::count(launches.begin(), launches.end(), '\n'), 1) << launches;
        if (delay == u"1200")
        {
            EXPECT_GT(g_page.idAsks, 1);
        }
        EXPECT_EQ(g_page.idAnswers, 1);
        EXPECT_EQ(g_page.events, (std::vector<std::string>{"started Linked One", "finished"}));
        EXPECT_TRUE(env->host.fatalDialogs.empty());
    }
}

// With the page's own handler, a cancel goes to the new process's thread, which ends with 1602.
TEST_F(EngineInstallLinkedRespawn, ACancelReachesTheNewProcess)
{
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"respawn cancel");
    InstallUiRecord ui;
    ui.Handler = CancellingHandler;
    ui.Dialog = window;
    const int result = OnInstallThread(
        [&] { return env->distribution.InstallLinkedDistributions(InstallModeExternalUi, ui); });
    EXPECT_EQ(result, 1602);
    EXPECT_EQ(g_page.idAnswers, 1);
    EXPECT_EQ(g_page.events, (std::vector<std::string>{"started Linked One", "cancelled", "finished"}));
}

// No identifiers within the wait, or those of a process that is gone: the error's code is the
// slave's result and the page shows the error.
TEST_F(EngineInstallLinkedRespawn, ANewProcessThatCannotBeFollowedIsAnError)
{
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"respawn 0");
    const struct
    {
        RespawnAnswer answer;
        int code;
        std::string details;
    } cases[] = {
        {RespawnAnswer::Never, 10003, "Process ID of respawned process not received."},
        {RespawnAnswer::Gone, 10002, "Failed to get process handle for Process Id=0x7ffffff0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.details);
        if (&c != &cases[0])
        {
            Renew();
        }
        g_page.answer = c.answer;
        InstallUiRecord ui;
        ui.Dialog = window;
        const int result = OnInstallThread(
            [&] { return env->distribution.InstallLinkedDistributions(InstallModeDialog, ui); });
        EXPECT_EQ(result, c.code);
        ASSERT_EQ(env->host.fatalDialogs.size(), 1u);
        EXPECT_NE(Narrow(env->host.fatalDialogs[0]).find(c.details), std::string::npos)
            << Narrow(env->host.fatalDialogs[0]);
        EXPECT_EQ(g_page.events, (std::vector<std::string>{"started Linked One", "finished"}));
        if (c.answer == RespawnAnswer::Never)
        {
            // Asked until the wait ran out, every 50 ms for 10 s.
            EXPECT_GE(g_page.idAsks, 100);
        }
    }
}

}  // namespace
