#pragma once
// The base of the tests that run setup as its own process over a copy of the sample distribution
// with its user interface (offscreen, or on the display the test has) and play it from this process.
#include <gtest/gtest.h>

#include <msi.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/SampleTestSupport.h"
#include "config/ConfigTestSupport.h"
#include "testsupport/TempDir.h"
#include "user/TestDriver.h"

namespace apptest
{

class SetupScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CopySample(SAMPLE_DIR, m_dist.Path());
        // Without a display of its own the program draws offscreen.
        if (std::getenv("DISPLAY") == nullptr)
        {
            SetEnvironmentVariableW(u"QT_QPA_PLATFORM", u"offscreen");
        }
    }
    // A run the test left behind is ended; the answers of its boxes go with it.
    void TearDown() override
    {
        SetEnvironmentVariableW(u"WINMACHINE_ANSWERS", nullptr);
        if (m_process.hProcess != nullptr)
        {
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
            {
                TerminateProcess(m_process.hProcess, 1);
            }
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
    }
    // Starts the copy's setup with its log beside it and these options.
    void Start(const std::u16string& options = {})
    {
        std::u16string line = u"\"" + testsupport::ZPath(m_dist.Path() / "setup") + u"\" /log \"" +
                              testsupport::ZPath(m_dist.Path() / "setup.log") + u"\" " + options;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &m_process));
    }
    DWORD ExitCode(DWORD timeoutMs = 60000)
    {
        EXPECT_EQ(WaitForSingleObject(m_process.hProcess, timeoutMs), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }
    // Message boxes of the runs take these answers ("PATTERN=ANSWER" lines).
    void Answer(const std::string& rules)
    {
        const std::filesystem::path script = m_dist.Path() / "answers.txt";
        std::ofstream(script) << rules;
        // A host path: the machine reads the script before any drive exists.
        const std::string host = script.string();
        SetEnvironmentVariableW(u"WINMACHINE_ANSWERS", std::u16string(host.begin(), host.end()).c_str());
    }
    std::string LogText() const { return LogFileText(m_dist.Path() / "setup.log"); }
    // The texts of the frame's shown controls: what tells one page from the next.
    static std::u16string ShownTexts(HWND frame)
    {
        std::u16string texts;
        EnumChildWindows(
            frame,
            [](HWND child, LPARAM context)
            {
                if (IsWindowVisible(child))
                {
                    *reinterpret_cast<std::u16string*>(context) +=
                        winplatform::testdriver::Text(child) + u"|";
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
        return texts;
    }
    // The sample's parts not installed: a run before on the same machine (all tests of the program
    // share one under xvfb-run) may have installed them.
    static void UninstallSample()
    {
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        for (const WCHAR* product :
             {u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}", u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}"})
        {
            if (MsiQueryProductStateW(product) == INSTALLSTATE_DEFAULT)
            {
                ASSERT_EQ(MsiConfigureProductW(product, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT), 0u);
            }
        }
    }

    testsupport::TempDir m_dist{"dist"};
    testsupport::TempDir m_pictures{"pictures"};
    PROCESS_INFORMATION m_process{};
};

}  // namespace apptest
