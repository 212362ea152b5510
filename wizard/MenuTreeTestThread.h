#pragma once
// Tests of the menu tree controls: the windows live on a thread of their own, which pumps while
// the test plays the user through the test driver; work for that thread goes through Do.
#include <functional>
#include <future>
#include <thread>

#include "windows.h"

namespace menutreetest
{

class UiThread
{
public:
    UiThread()
    {
        std::promise<void> ready;
        m_thread = std::thread(
            [this, &ready]
            {
                WNDCLASSEXW wc{};
                wc.cbSize = sizeof wc;
                wc.lpfnWndProc = &UiThread::Runner;
                wc.lpszClassName = u"MenuTreeTestRunner";
                RegisterClassExW(&wc);
                m_runner = CreateWindowExW(0, u"MenuTreeTestRunner", u"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                           nullptr, nullptr, nullptr);
                ready.set_value();
                MSG msg;
                while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                DestroyWindow(m_runner);
            });
        ready.get_future().wait();
    }
    ~UiThread()
    {
        PostMessageW(m_runner, WM_QUIT, 0, 0);
        m_thread.join();
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Runs the work on the window thread and waits for it.
    void Do(const std::function<void()>& work) const
    {
        SendMessageW(m_runner, WM_APP, 0, reinterpret_cast<LPARAM>(&work));
    }
    // Starts the work there without waiting (a menu it shows blocks it until the user acts).
    void Post(std::function<void()> work) const
    {
        PostMessageW(m_runner, WM_APP, 1,
                     reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
    }

private:
    static LRESULT CALLBACK Runner(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_APP)
        {
            auto* work = reinterpret_cast<std::function<void()>*>(lParam);
            (*work)();
            if (wParam == 1)
            {
                delete work;
            }
            return 0;
        }
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }

    std::thread m_thread;
    HWND m_runner = nullptr;
};

}  // namespace menutreetest
