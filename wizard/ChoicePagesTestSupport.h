#pragma once
// The choice pages' tests: the install tests' real distribution (three parts built by wixl, a
// patch, the merged package and its configuration) behind a wizard frame whose host answers as the
// application does.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "engine/InstallFixture.h"
#include "wizard/WizardTestSupport.h"

namespace choicetest
{

inline std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

class DistributionHost : public TestHost
{
public:
    CDistribution* GetDistribution() override { return distribution; }
    CConfigInfo* GetConfig() override { return config; }

    bool IsWritingCacheFile() override { return writesCache; }
    void RemoveCacheFileElements(const WCHAR* name, const std::u16string&, const std::u16string&) override
    {
        cache.push_back("remove " + Narrow(name));
    }
    void AddCacheFileElement(const WCHAR* name,
                             const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
                             const WCHAR* text) override
    {
        std::string line = Narrow(name);
        for (const auto& [key, value] : attributes)
        {
            line += " " + Narrow(key) + "=" + Narrow(value);
        }
        cache.push_back(line + ": " + Narrow(text));
    }
    void WriteCacheFile() override { cache.push_back("write"); }
    void Log(int level, const std::u16string& text) override
    {
        log.push_back(std::to_string(level) + " " + Narrow(text));
    }
    // Worker threads run as plain threads the test waits for (pumping, since they send to windows);
    // the caller gets a signalled event to close in place of the thread's handle.
    HANDLE StartWorkerThread(UINT (*function)(LPVOID), LPVOID context) override
    {
        ++workersStarted;
        workers.emplace_back(
            [this, function, context]
            {
                function(context);
                ++workersDone;
            });
        return CreateEventW(nullptr, TRUE, TRUE, nullptr);
    }
    void JoinWorkers()
    {
        PumpUntil([this] { return workersDone == workersStarted; });
        for (std::thread& worker : workers)
        {
            worker.join();
        }
        workers.clear();
    }
    // Dispatches this thread's messages until the condition holds (at most about a minute).
    template <class Condition>
    static bool PumpUntil(Condition done)
    {
        for (int i = 0; i < 6000 && !done(); ++i)
        {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(10);
        }
        return done();
    }

    CDistribution* distribution = nullptr;
    CConfigInfo* config = nullptr;
    bool writesCache = false;
    std::vector<std::string> cache;
    std::vector<std::string> log;
    std::vector<std::thread> workers;
    std::atomic<int> workersStarted{0};
    std::atomic<int> workersDone{0};
};

inline std::u16string WindowText(HWND window)
{
    const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return text;
}

class ChoicePageTest : public ::testing::Test
{
protected:
    // `ini` is appended to the distribution's configuration; `extra` statements run on the merged package.
    void Load(const std::string& ini, const std::vector<std::string>& extra = {})
    {
        env = std::make_unique<installtest::InstallEnvironment>(ini, extra, true);
        env->config.cmdLine.m_nUILevel = eUILevelFull;
        host.distribution = &env->distribution;
        host.config = env->configInfo.get();
    }
    // The page's configuration read from the distribution's, as the load makes it.
    template <class Info>
    Info& Configure(int page, const char16_t* section)
    {
        auto info = std::make_unique<Info>(env->configInfo.get(), section);
        IniFileErrors::ErrorList errors;
        info->Read(errors);
        Info& made = *info;
        host.configurations[page] = std::move(info);
        return made;
    }
    void MakeFrame()
    {
        frame = std::make_unique<CTopDialog>();
        app.m_pMainWnd = frame.get();
        ASSERT_TRUE(frame->Create());
        frame->ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        host.JoinWorkers();
        if (frame)
        {
            frame->DestroyWindow();
        }
    }
    HWND Item(int id) const { return ::GetDlgItem(frame->GetCurrentPage()->m_hWnd, id); }
    std::u16string ItemText(int id) const { return WindowText(Item(id)); }
    bool NextEnabled() const { return frame->IsControlEnabled(3); }

    CWinApp app{u"Choices"};
    DistributionHost host;
    std::unique_ptr<installtest::InstallEnvironment> env;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace choicetest
