// The page of the programs that run before the end page: it names the running one, moves the wizard
// on when they are done, also when running them failed, and is skipped without such programs.
#include <gtest/gtest.h>

#include "engine/CDistribution.h"
#include "engine/InstallFixture.h"
#include "user/TestDriver.h"
#include "wizard/CEndExecuteDialog.h"
#include "wizard/MenuTreeTestThread.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

namespace
{

class ExecuteHost : public TestHost
{
public:
    CDistribution* GetDistribution() override { return distribution; }
    CDistribution* distribution = nullptr;
};

class WizardInstallEndExecute : public ::testing::Test
{
protected:
    WizardInstallEndExecute()
    {
        host.enabled = {17, 18};
        host.distribution = &distribution;
    }
    void TearDown() override
    {
        ui.Do(
            [&]
            {
                if (frame)
                {
                    frame->DestroyWindow();
                }
                frame.reset();
            });
    }
    void AddExecute(const std::u16string& name, int kind, int checkState = CustomExecuteInfo::NoCheckBox)
    {
        CustomExecuteInfo entry;
        entry.Name = name;
        entry.CommandLine = u"Z:\\missing\\" + name + u".exe";
        entry.Kind = kind;
        entry.CheckBoxState = checkState;
        entry.IgnoreErrors = true;
        distribution.GetCustomExecutes().push_back(entry);
    }
    // Shows page 17; false when the frame refused it.
    bool Show()
    {
        bool shown = false;
        ui.Do(
            [&]
            {
                frame = std::make_unique<CTopDialog>();
                app.m_pMainWnd = frame.get();
                ASSERT_TRUE(frame->Create());
                frame->ShowWindow(SW_SHOW);
                shown = frame->ShowPage(17);
            });
        return shown;
    }
    // Waits until the wizard has moved to the end page.
    bool ReachesEndPage()
    {
        for (int i = 0; i < 500; ++i)
        {
            td::Settle(frame->m_hWnd);
            if (frame->GetCurrentPageId() == 18)
            {
                return true;
            }
            Sleep(10);
        }
        return false;
    }
    CWinApp app{u"EndExecute"};
    menutreetest::UiThread ui;
    installtest::InstallConfigHost configHost;
    CConfigInfo config{configHost};
    installtest::InstallFeatureHost features{configHost};
    installtest::InstallHost installHost{configHost, features};
    CDistribution distribution;
    ExecuteHost host;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace

TEST_F(WizardInstallEndExecute, NamesTheRunningProgramAndMovesOn)
{
    distribution.SetInstallContext(config, installHost);
    AddExecute(u"Early", CustomExecuteInfo::PreEndDialog);
    AddExecute(u"Tool", CustomExecuteInfo::PreEndDialog);
    AddExecute(u"Later", CustomExecuteInfo::PostEndDialog);
    HWND text = nullptr;
    CEndExecuteDialog* page = nullptr;
    ASSERT_TRUE(Show());
    ui.Do(
        [&]
        {
            page = dynamic_cast<CEndExecuteDialog*>(frame->GetCurrentPage());
            if (page != nullptr)
            {
                text = page->GetDlgItem(CEndExecuteDialog::RunningTextId)->m_hWnd;
            }
        });
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ReachesEndPage());
    // The last one that started; the bar's timer is gone.
    EXPECT_EQ(td::Text(text), u"Currently executing Tool.");
    EXPECT_EQ(page->GetTimerId(), 0u);
    ASSERT_EQ(installHost.customExecuteItems.size(), 2u);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(WizardInstallEndExecute, AProgramRunThatFailsIsReportedAndTheWizardStillMovesOn)
{
    // Without its install context the distribution cannot run anything: the run raises.
    AddExecute(u"Tool", CustomExecuteInfo::PreEndDialog);
    ASSERT_TRUE(Show());
    ASSERT_TRUE(ReachesEndPage());
    EXPECT_EQ(host.reports.size(), 1u);
}

TEST_F(WizardInstallEndExecute, IsSkippedWithoutProgramsToRunBeforeTheEndPage)
{
    AddExecute(u"Later", CustomExecuteInfo::PostEndDialog);
    AddExecute(u"Unticked", CustomExecuteInfo::PreEndDialog, CustomExecuteInfo::Unchecked);
    EXPECT_FALSE(Show());
}
