#pragma once
// The person in front of a run with a user interface, for tests that run setup's start-up in their
// own process: on a thread of its own it presses what the demo's wizard walker presses (the frame's
// Next, or Finish on the end page) whenever it is offered, and OK on an error report, until it goes.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/tools/WizardButtons.h"
#include "user/TestDriver.h"
#include "windows.h"

// Presses the frame's Next, each time it is offered, until the window `target` asks for shows in
// the frame: the pages before it are passed as they come. Null when it does not show within
// `pages` pages.
inline HWND NextUntilShown(HWND frame, const winplatform::testdriver::WindowQuery& target, int pages = 6)
{
    constexpr int kNextButton = wizardwalk::kNextButton;
    for (int page = 0; page < pages; ++page)
    {
        const HWND next = GetDlgItem(frame, kNextButton);
        for (int wait = 0; wait < 1500 && !IsWindowEnabled(next); ++wait)
        {
            Sleep(20);
        }
        if (!winplatform::testdriver::Click(next))
        {
            return nullptr;
        }
        if (const HWND shown = winplatform::testdriver::WaitFor(target, 3000))
        {
            return shown;
        }
    }
    return nullptr;
}

class ScreenUser
{
public:
    ScreenUser() : m_thread([this] { Run(); }) {}
    ~ScreenUser() { Leave(); }
    ScreenUser(const ScreenUser&) = delete;
    ScreenUser& operator=(const ScreenUser&) = delete;

    // Stops playing; answers the captions of the error reports it closed.
    const std::vector<std::u16string>& Leave()
    {
        m_stop = true;
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        return m_reports;
    }

private:
    static constexpr int kFatalDetailsButton = 1068;

    void Run()
    {
        while (!m_stop)
        {
            for (HWND dialog : wizardwalk::ShownDialogs())
            {
                if (wizardwalk::IsWizardFrame(dialog))
                {
                    if (const HWND forward = wizardwalk::ForwardButton(dialog))
                    {
                        winplatform::testdriver::Click(forward);
                    }
                }
                else if (GetDlgItem(dialog, kFatalDetailsButton) != nullptr &&
                         wizardwalk::IsOffered(GetDlgItem(dialog, IDOK)))
                {
                    m_reports.push_back(winplatform::testdriver::Text(dialog));
                    winplatform::testdriver::Click(GetDlgItem(dialog, IDOK));
                }
            }
            Sleep(20);
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<std::u16string> m_reports;
    std::thread m_thread;
};
