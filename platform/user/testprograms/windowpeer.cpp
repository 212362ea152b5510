// windowpeer: a window of another process for the cross-process tests. Started with
// "/masterHwnd %x", it makes a window with a button (id 7, "child"), posts WM_USER+10 to the master with its
// window in lParam and the number of the registered message "PeerMessage" in wParam, then pumps:
//   WM_USER+1 (posted)  counts the post and keeps wParam;
//   WM_USER+2 (sent)    sends WM_USER+3 to the master and answers its answer;
//   WM_USER+6 (sent)    answers 1000 x the posts seen + the last post's wParam;
//   WM_USER+4 (sent)    ends the process with 3 without answering;
//   WM_USER+5 (posted)  ends the message loop with wParam as exit code;
//   WM_USER+7 (posted)  posts WM_USER+8 back to the master with the same wParam;
//   WM_USER+9 (sent)    brings the window to the front and answers 1;
//   WM_USER+11 (sent)   answers the length of its window's text;
//   WM_DEVICECHANGE     for a volume: the window's text becomes "event mask flags label", the label
//                       being what GetVolumeInformationW now reads for the drive.
#include <string>

#include "dbt.h"
#include "windows.h"

namespace
{

HWND g_master = nullptr;
int g_posts = 0;
WPARAM g_lastPost = 0;

LRESULT CALLBACK Peer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_USER + 1:
            ++g_posts;
            g_lastPost = wParam;
            return 0;
        case WM_USER + 2:
            return SendMessageW(g_master, WM_USER + 3, wParam, 0);
        case WM_USER + 6:
            return 1000 * g_posts + static_cast<LRESULT>(g_lastPost);
        case WM_USER + 4:
            ExitProcess(3);
        case WM_USER + 5:
            PostQuitMessage(static_cast<int>(wParam));
            return 0;
        case WM_USER + 7:
            PostMessageW(g_master, WM_USER + 8, wParam, 0);
            return 0;
        case WM_USER + 9:
            return SetForegroundWindow(window) ? 1 : 0;
        case WM_USER + 11:
            return GetWindowTextLengthW(window);
        case WM_DEVICECHANGE:
        {
            const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
            if (!volume || volume->dbcv_devicetype != DBT_DEVTYP_VOLUME)
            {
                return TRUE;
            }
            char16_t root[] = u"A:\\";
            for (DWORD mask = volume->dbcv_unitmask; mask > 1; mask >>= 1)
            {
                ++root[0];
            }
            char16_t label[64] = {};
            GetVolumeInformationW(root, label, 64, nullptr, nullptr, nullptr, nullptr, 0);
            char16_t text[128];
            swprintf(text, 128, u"%x %x %u %s", static_cast<unsigned>(wParam),
                     static_cast<unsigned>(volume->dbcv_unitmask), static_cast<unsigned>(volume->dbcv_flags),
                     label);
            SetWindowTextW(window, text);
            return TRUE;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int main()
{
    const std::u16string line = GetCommandLineW();
    const size_t at = line.find(u"/masterHwnd ");
    if (at == std::u16string::npos)
    {
        return winplatform::ExitFromMain(2);
    }
    g_master = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(wcstoul(line.c_str() + at + 12, nullptr, 16)));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Peer;
    windowClass.lpszClassName = u"WindowPeer";
    RegisterClassExW(&windowClass);
    const HWND window = CreateWindowExW(0, u"WindowPeer", u"peer", WS_OVERLAPPEDWINDOW, 10, 20, 120, 90,
                                        nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"Button", u"child", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, window,
                    reinterpret_cast<HMENU>(7), nullptr, nullptr);
    PostMessageW(g_master, WM_USER + 10, RegisterWindowMessageW(u"PeerMessage"),
                 reinterpret_cast<LPARAM>(window));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        DispatchMessageW(&message);
    }
    return winplatform::ExitFromMain(static_cast<UINT>(message.wParam));
}
