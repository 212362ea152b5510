// Windows of another process of the machine: the handle passed as text on a command line, posts
// and sends over the process's socket (a sent text carried with it), nested sends back, registered
// messages shared, and a send to a process that dies answering 1400 within its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbt.h"
#include "files/PathMapping.h"
#include "machine/Machine.h"
#include "user/RegisteredMessageTable.h"
#include "user/TestDriver.h"
#include "windows.h"

namespace
{

// Set by Master when the peer announces itself and cleared in SetUp, so each test waits for its
// own peer. It is a global because a window procedure is a plain function that carries no state of
// its own.
HWND g_peer = nullptr;
UINT g_peerRegistered = 0;

// The fields of one WM_DEVICECHANGE kept as values. The defaulted comparison lets a whole list of
// notices be checked against the expected one, order included.
struct VolumeNotice
{
    WPARAM event;
    DWORD deviceType;
    DWORD unitMask;
    WORD flags;
    bool operator==(const VolumeNotice&) const = default;
};
// Filled by Master in order of arrival. It outlives a test, so a test clears it before the change
// it wants to watch.
std::vector<VolumeNotice> g_volumeNotices;

LRESULT CALLBACK Master(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        // The peer's announcement: lParam carries its window, wParam the number it got for its
        // registered message. Both are in place once g_peer is no longer null.
        case WM_USER + 10:
            g_peer = reinterpret_cast<HWND>(lParam);
            g_peerRegistered = static_cast<UINT>(wParam);
            return 0;
        case WM_USER + 3:  // the peer's nested send while our send waits
            return static_cast<LRESULT>(wParam) * 2;
        case WM_DEVICECHANGE:
        {
            const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
            g_volumeNotices.push_back(
                {wParam, volume->dbcv_devicetype, volume->dbcv_unitmask, volume->dbcv_flags});
            return TRUE;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Dispatches this thread's messages until done() holds, or returns false after the timeout. done()
// is asked before the clock, so a condition that already holds succeeds without pumping. The clock
// is read once a round, so a done() that blocks can run past the limit.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        MSG message;
        // Empties the queue before done() is asked again. On Windows, PeekMessageW is also where
        // sends from other threads are delivered to this one, without being returned as messages.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            DispatchMessageW(&message);
        }
        Sleep(2);
    }
    return true;
}

// Owns one run of the peer program: the constructor starts it with the master's handle, the
// destructor ends it and closes both handles.
struct Peer
{
    PROCESS_INFORMATION info{};

    explicit Peer(HWND master)
    {
        char16_t hex[32];
        // The handle goes as hexadecimal text: 0x1A2B gives " /masterHwnd 1a2b". The cast to 32
        // bits loses nothing, as window handles have only 32 significant bits. The prefix of 13
        // characters, at most 8 digits and the terminator make 22, within the buffer.
        swprintf(hex, 32, u" /masterHwnd %x", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(master)));
        // The quotes keep a path with spaces together as the program name. The string is not const
        // because CreateProcessW asks for a command line it may write to.
        std::u16string line = u"\"" + winplatform::WindowsPathFor(WINDOWPEER_PATH) + u"\"" + hex;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info));
    }
    ~Peer()
    {
        // A test that fails halfway leaves its peer running, and this ends it. For a peer that
        // already ended it changes nothing.
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    // Waits before reading, since the code of a process still running would be STILL_ACTIVE (259).
    // With a wait of 0 it only looks, and a peer still running then counts as a test failure.
    DWORD ExitCode(DWORD waitMs = 10000) const
    {
        EXPECT_EQ(WaitForSingleObject(info.hProcess, waitMs), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

class CrossProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Master;
        windowClass.lpszClassName = u"CrossProcessMaster";
        // The class lasts as long as the process, so in a later test of the same run this call
        // finds the name taken. The result is not looked at; creating the window is the real
        // check.
        RegisterClassExW(&windowClass);
        m_master = CreateWindowExW(0, u"CrossProcessMaster", u"master", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_master);
        // Without this the wait in a later test would end at once on the handle of a peer already
        // gone.
        g_peer = nullptr;
    }
    // Runs after the test's body, so the local Peer is destroyed before the window it reports to.
    void TearDown() override { DestroyWindow(m_master); }

    HWND m_master = nullptr;
};

TEST_F(CrossProcess, PostAndSendReachAWindowOfTheOtherProcess)
{
    Peer peer(m_master);
    // The text after << is evaluated only on failure, so ExitCode(0) does not touch a peer that
    // announced itself.
    ASSERT_TRUE(PumpUntil([] { return g_peer != nullptr; }, 10000))
        << "the peer never announced its window; it ended with " << peer.ExitCode(0);
    EXPECT_EQ(g_peerRegistered, RegisterWindowMessageW(u"peermessage"))
        << "one number per name on the machine";
    EXPECT_TRUE(IsWindow(g_peer));
    DWORD process = 0;
    EXPECT_NE(GetWindowThreadProcessId(g_peer, &process), 0u);
    EXPECT_EQ(process, peer.info.dwProcessId);
    // What Windows lets another process read without sending: text, styles, tree, rectangles.
    char16_t text[16] = {};
    EXPECT_EQ(GetWindowTextW(g_peer, text, 16), 4);
    EXPECT_EQ(std::u16string(text), u"peer");
    EXPECT_EQ(GetWindowTextLengthW(g_peer), 4);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the masked value is compared with the
    // whole of it; a test for nonzero would accept a plain border.
    EXPECT_EQ(GetWindowLongW(g_peer, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(IsWindowVisible(g_peer));
    EXPECT_EQ(GetAncestor(g_peer, GA_ROOT), g_peer);
    EXPECT_EQ(GetParent(g_peer), nullptr);
    RECT rect{};
    EXPECT_TRUE(GetWindowRect(g_peer, &rect));
    EXPECT_EQ(rect.right - rect.left, 120);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    EXPECT_TRUE(GetWindowPlacement(g_peer, &placement));
    // showCmd tells normal, minimized or maximized and not visibility, so a hidden window still
    // reports SW_SHOWNORMAL.
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(placement.rcNormalPosition.left, 10);
    // The machine's window tree: the peer's window among the desktop's, found by its class and
    // text, and its child.
    EXPECT_EQ(FindWindowW(u"WindowPeer", u"peer"), g_peer);
    EXPECT_EQ(FindWindowW(u"WindowPeer", u"other"), nullptr);
    std::vector<HWND> windows;
    // Captures nothing, so it converts to the plain callback pointer; the list travels through the
    // LPARAM instead. Returning TRUE keeps the enumeration going.
    const auto collect = [](HWND window, LPARAM list)
    {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
    };
    EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
    // A count of exactly one proves both that the window is listed and that it is not listed
    // twice.
    EXPECT_EQ(std::count(windows.begin(), windows.end(), g_peer), 1);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), m_master), 1);
    char16_t name[32] = {};
    EXPECT_EQ(GetClassNameW(g_peer, name, 32), 10);
    EXPECT_EQ(std::u16string(name), u"WindowPeer");
    const HWND child = GetWindow(g_peer, GW_CHILD);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    EXPECT_EQ(GetDlgItem(g_peer, 7), child);
    EXPECT_EQ(winplatform::testdriver::Find({u"button", u"child", 7, g_peer}), child);
    // collect only appends, so the top-level windows have to go before the children are gathered.
    windows.clear();
    EnumChildWindows(g_peer, collect, reinterpret_cast<LPARAM>(&windows));
    EXPECT_EQ(windows, std::vector<HWND>{child});

    // The peer's send back to us (21 * 2) is served while we wait.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(g_peer, WM_USER + 2, 21, 0), 42);
    DWORD_PTR result = 0;
    // The return value says only that the send succeeded; the peer's answer, 1 * 2, comes through
    // result.
    EXPECT_EQ(SendMessageTimeoutW(g_peer, WM_USER + 2, 1, 0, SMTO_NORMAL, 5000, &result), 1);
    EXPECT_EQ(result, 2u);
    // Posts that would carry a pointer of ours into the peer are refused or cleared there.
    EXPECT_TRUE(PostMessageW(g_peer, 0xC000, 0, 0x1234));
    EXPECT_TRUE(PostMessageW(g_peer, WM_TIMER, 1, 0x1234));
    EXPECT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(g_peer, nullptr), WM_TIMER, 1, 0x1234));
    // A sent text travels with the send (longer than a path); a buffer to fill is refused, never
    // written through a pointer of ours in the peer.
    const std::u16string title(300, u'x');
    EXPECT_EQ(SendMessageW(g_peer, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str())), TRUE);
    EXPECT_EQ(SendMessageW(g_peer, WM_USER + 11, 0, 0), 300);
    char16_t buffer[16] = u"untouched";
    EXPECT_EQ(SendMessageW(g_peer, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    // Posts arrive in order; sends may overtake them, as on Windows, so we ask until both came.
    EXPECT_TRUE(PostMessageW(g_peer, WM_USER + 1, 7, 0));
    EXPECT_TRUE(PostMessageW(g_peer, WM_USER + 1, 9, 0));
    // The condition itself sends, so the peer is asked again on each round until its answer shows
    // both posts.
    EXPECT_TRUE(PumpUntil([] { return SendMessageW(g_peer, WM_USER + 6, 0, 0) == 2009; }, 5000));

    // The peer ends with wParam as its exit code, which tells this ending apart from a crash or
    // from the destructor's code 1.
    EXPECT_TRUE(PostMessageW(g_peer, WM_USER + 5, 0xC0FFEE, 0));
    EXPECT_EQ(peer.ExitCode(), 0xC0FFEEu);
    // The process is gone: its windows refuse at once.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(g_peer, WM_USER + 2, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(g_peer, WM_USER + 1, 1, 0));
    EXPECT_FALSE(IsWindow(g_peer));
}

TEST_F(CrossProcess, TheForegroundWindowIsTheMachinesWhicheverProcessBroughtItToTheFront)
{
    Peer peer(m_master);
    ASSERT_TRUE(PumpUntil([] { return g_peer != nullptr; }, 10000));
    ASSERT_TRUE(SetForegroundWindow(m_master));
    EXPECT_EQ(GetForegroundWindow(), m_master);
    // The peer brings its own window to the front while handling this send, so the next line can
    // check the result without pumping.
    EXPECT_EQ(SendMessageW(g_peer, WM_USER + 9, 0, 0), 1);
    EXPECT_EQ(GetForegroundWindow(), g_peer);
    ASSERT_TRUE(SetForegroundWindow(m_master));
    EXPECT_EQ(GetForegroundWindow(), m_master);
}

TEST_F(CrossProcess, ASendToAProcessThatDiesAnswers1400WithinItsBound)
{
    Peer peer(m_master);
    ASSERT_TRUE(PumpUntil([] { return g_peer != nullptr; }, 10000));
    const auto start = std::chrono::steady_clock::now();
    SetLastError(0);
    // The peer exits with code 3 instead of answering, so the send is already waiting when the
    // process goes away.
    EXPECT_EQ(SendMessageW(g_peer, WM_USER + 4, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(peer.ExitCode(), 3u);
}

TEST_F(CrossProcess, NewMediaInARemovableDriveReachesTopLevelWindowsOfEveryProcess)
{
    winplatform::Machine& machine = winplatform::Machine::Current();
    for (const char* media : {"media1", "media2"})
    {
        std::filesystem::create_directories(machine.Root() / media);
    }
    // The drive is described before the peer starts, so both processes know D as a removable drive
    // holding DISK1.
    machine.SetSetting("Drive D", "Path", "media1");
    machine.SetSetting("Drive D", "Type", "removable");
    machine.SetSetting("Drive D", "Label", "DISK1");
    Peer peer(m_master);
    ASSERT_TRUE(PumpUntil([] { return g_peer != nullptr; }, 10000));
    g_volumeNotices.clear();

    ASSERT_EQ(winplatform::testdriver::ChangeMedia(u'D', machine.Root() / "media2", u"DISK2"), 0u);
    // The old media went, the new one came: drive D is bit 3.
    const std::vector<VolumeNotice> expected = {
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, 1u << 3, DBTF_MEDIA},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 1u << 3, DBTF_MEDIA}};
    // Nothing is pumped in between: both notices must have reached Master by the time ChangeMedia
    // returns.
    EXPECT_EQ(g_volumeNotices, expected);
    // The other process reads the drive table again before its window looks at the new label.
    EXPECT_TRUE(PumpUntil(
        []
        {
            char16_t text[64] = {};
            GetWindowTextW(g_peer, text, 64);
            // The peer shows its last notice as text: 8000 is DBT_DEVICEARRIVAL in hexadecimal, 8
            // is the bit of drive D, 1 is DBTF_MEDIA, and the new label follows.
            return std::u16string(text) == u"8000 8 1 DISK2";
        },
        5000));

    EXPECT_EQ(winplatform::testdriver::ChangeMedia(u'C', machine.Root() / "media1"),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(winplatform::testdriver::ChangeMedia(u'Q', machine.Root() / "media1"),
              static_cast<DWORD>(ERROR_INVALID_DRIVE));
    EXPECT_EQ(winplatform::testdriver::ChangeMedia(u'D', std::nullopt),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Still the two notices of the real change: the three refused calls sent none.
    EXPECT_EQ(g_volumeNotices.size(), 2u);
    EXPECT_TRUE(PostMessageW(g_peer, WM_USER + 5, 0, 0));
    EXPECT_EQ(peer.ExitCode(), 0u);
}

TEST(RegisteredMessages, ADamagedTableNeverGivesANumberTwice)
{
    // Lines of other forms are passed over; a gap left below the top is used once the top is taken.
    const auto table =
        winplatform::ParseRegisteredMessages("C002\tA\nnonsense\nC0001\tB\nBFFF\tLOW\nC002\tA2\n");
    // "nonsense" has no number, C0001 has five digits and BFFF lies below the registered range, so
    // those lines drop out. A and A2 both keep C002, and the next number is one above the highest,
    // C003.
    EXPECT_EQ(table, (std::map<std::u16string, UINT>{{u"A", 0xC002}, {u"A2", 0xC002}}));
    EXPECT_EQ(winplatform::NextRegisteredMessage(table), 0xC003u);
    // FFFF is taken, so nothing is left above it; the search goes back to the bottom, where C001
    // is taken and C002 is free.
    EXPECT_EQ(
        winplatform::NextRegisteredMessage(winplatform::ParseRegisteredMessages("FFFF\tTOP\nC001\tONE\n")),
        0xC002u);
    EXPECT_EQ(winplatform::NextRegisteredMessage({}), 0xC001u);
}

TEST(RegisteredMessages, OneNumberPerNameWithoutCaseAboveTheLayersOwn)
{
    const UINT first = RegisterWindowMessageW(u"VODuzoriderOpawn");
    EXPECT_GT(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"voduzoriderOPAWN"), first);
    // Tab and newline are the separators of the table's own lines, so a name holding them must
    // still be found again, and without regard to case.
    const UINT other = RegisterWindowMessageW(u"Another\tname\nwith breaks");
    EXPECT_NE(other, first);
    EXPECT_EQ(RegisterWindowMessageW(u"ANOTHER\tNAME\nWITH BREAKS"), other);
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
