// The destination folder page over a costed package session: its rows and their layout, an
// undefined directory, what Next validates and applies, the folder browser behind Browse, and the
// spec file being generated.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "config/CSpecFileProcessor.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "model/PartsFixture.h"
#include "msi/MsiSession.h"
#include "user/TestDriver.h"
#include "wizard/CSingleDirectoryDialog.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace
{

namespace driver = winplatform::testdriver;

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Restriction checks go on to the real distribution, so a refusal in these tests comes from its
// own rules; reports about the detailed log folder are merely recorded as "PROPERTY=path".
class DestinationHost : public TestHost
{
public:
    CDistribution* GetDistribution() override { return distribution; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return &spec; }
    bool ValidateDirectoryRestrictions(const WCHAR* property, const WCHAR* folder, std::u16string& error,
                                       bool apply) override
    {
        return distribution->ValidateDirectoryRestrictions(property, folder, error, apply);
    }
    void SetDetailedLogDirectoryDirItem(const WCHAR* property, const WCHAR* path) override
    {
        recorded.push_back(Narrow(property) + "=" + Narrow(path));
    }
    CDistribution* distribution = nullptr;
    CSpecFileProcessor spec;
    std::vector<std::string> recorded;
};

// Opens one costed session per test and fails the test for an error left in the host's reports.
// Members are destroyed in reverse order, so the frame goes before the distribution and the host.
class WizardChoiceDestination : public ::testing::Test
{
protected:
    void SetUp() override
    {
        package = partstest::MergedPackage(builder, false);
        distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
        // Windows Installer resolves directories through costing, and these actions have to run in
        // this order; target paths can be read only after CostFinalize.
        for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
        {
            distribution.GetSession()->DoAction(action);
        }
        host.distribution = &distribution;
        host.enabled = {eSingleDirectory};
    }
    void TearDown() override
    {
        for (const ReportedError& report : host.reports)
        {
            ADD_FAILURE() << "an error reached the window barrier: " << Narrow(report.title) << " "
                          << Narrow(report.details);
        }
        // Lifts the browse test's hold here, so that it ends even when an ASSERT cuts that test
        // short.
        driver::HoldMessageBoxes(false);
        if (frame)
        {
            // Not as the main window: that one's end would post a quit to this thread.
            app.m_pMainWnd = nullptr;
            frame->DestroyWindow();
        }
    }
    // Each property becomes one row labelled "Folder for " plus its name. An earlier frame's
    // window is not taken down here: a test that calls this twice must destroy the first one
    // itself.
    CSingleDirectoryDialog* Show(std::initializer_list<const char16_t*> properties, RECT text = {})
    {
        auto info = std::make_unique<CConfigInfo::SingleDirectoryDialogInfo>(nullptr, u"SingleDirectory");
        for (const char16_t* property : properties)
        {
            info->AddDirectory(property, std::u16string(u"Folder for ") + property);
        }
        info->SetDirectoryTextRect(text);
        host.configurations[eSingleDirectory] = std::move(info);
        frame = std::make_unique<CTopDialog>();
        app.m_pMainWnd = frame.get();
        EXPECT_TRUE(frame->Create());
        frame->ShowWindow(SW_SHOW);
        EXPECT_TRUE(frame->ShowPage(eSingleDirectory));
        return dynamic_cast<CSingleDirectoryDialog*>(frame->GetCurrentPage());
    }
    static std::string Corners(const CRect& rect)
    {
        return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
               "," + std::to_string(rect.bottom);
    }
    static std::string Text(const CWnd& window) { return Narrow(driver::Text(window.m_hWnd)); }
    // Gives the control's rectangle in the page's client coordinates, so that it can be compared
    // with the layout numbers wherever the frame stands on the screen.
    static CRect Place(CSingleDirectoryDialog& page, const CWnd& control)
    {
        CRect rect;
        control.GetWindowRect(&rect);
        page.ScreenToClient(&rect);
        return rect;
    }
    std::string Target(const WCHAR* property) { return Narrow(distribution.GetTargetPath(property)); }

    CWinApp app{u"Destination"};
    DestinationHost host;
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    CDistribution distribution;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace

TEST_F(WizardChoiceDestination, ThreeDirectoriesGiveThreeRowsAQuarterOfTheSpaceApart)
{
    CSingleDirectoryDialog* page = Show({u"INSTALLDIR", u"SHAREDDIR", u"TARGETDIR"}, RECT{40, 68, 307, 100});
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetRows().size(), 3u);
    // The rows are laid out over the page as the frame sized it (down to its separator line); the
    // dialog base's layout pass then scales them with the page's other controls.
    CRect separator;
    frame->GetDlgItem(CTopDialog::SeparatorId)->GetWindowRect(&separator);
    frame->ScreenToClient(&separator);
    const RECT made{0, 0, 0, separator.top - 1};
    // The same rectangle mapped without and with the scaling gives the two sizes whose ratio the
    // layout pass applies, horizontally and vertically.
    RECT unit{0, 0, 1000, 1000};
    RECT scaledUnit = unit;
    page->MapDialogRect(&unit);
    page->MapDialogRectScaled(&scaledUnit);
    // The page pointer is captured by reference, so after the second Show below this measures the
    // new page, still with the first frame's height and scale.
    const auto expect = [&](const CWnd& control, int left, int top, int right, int bottom, size_t index)
    {
        const CRect place = Place(*page, control);
        const int shown[] = {place.left, place.top, place.right, place.bottom};
        const int laid[] = {left, top, right, bottom};
        for (int corner = 0; corner < 4; ++corner)
        {
            // Even corners are left and right and scale by width; odd ones are top and bottom and
            // scale by height.
            const int scaled = corner % 2 == 0 ? MulDiv(laid[corner], scaledUnit.right, unit.right)
                                               : MulDiv(laid[corner], scaledUnit.bottom, unit.bottom);
            EXPECT_NEAR(shown[corner], scaled, 1) << "row " << index << " corner " << corner;
        }
    };
    // Three rows cut the space below the text into four parts, with a row's middle on each cut.
    // For a bottom of 400 the pitch is 300 / 4 = 75, and the group boxes, 49 high, start at 100 +
    // 75 - 24 = 151, then at 226 and 301.
    const int pitch = (made.bottom - 100) / 4;
    for (size_t index = 0; index < 3; ++index)
    {
        const auto& row = *page->GetRows()[index];
        const int top = 100 + pitch * static_cast<int>(index + 1) - 24;
        expect(row.group, 60, top, 536, top + 49, index);
        expect(row.edit, 69, top + 18, 440, top + 41, index);
        expect(row.browse, 447, top + 18, 522, top + 41, index);
        // Browse buttons are numbered from 5000 in row order; the browse test sends 5001 for the
        // second row.
        EXPECT_EQ(row.browse.GetDlgCtrlID(), static_cast<int>(5000 + index));
        EXPECT_EQ(Text(row.browse), "Browse...");
        EXPECT_EQ(Text(row.group), "Folder for " + Narrow(row.property));
        EXPECT_EQ(Text(row.edit), Target(row.property.c_str()));
    }
    EXPECT_FALSE(Target(u"INSTALLDIR").empty());

    // A text rectangle at or below the page's bottom leaves the whole page to the rows.
    app.m_pMainWnd = nullptr;
    frame->DestroyWindow();
    page = Show({u"INSTALLDIR"}, RECT{0, 0, 10, 5000});
    ASSERT_NE(page, nullptr);
    // With the text rectangle out of play the space starts at 0 and the single row sits in its
    // middle: for a bottom of 400, 200 - 24 = 176.
    const int top = made.bottom / 2 - 24;
    expect(page->GetRows()[0]->group, 60, top, 536, top + 49, 0);
}

TEST_F(WizardChoiceDestination, AnUndefinedDirectoryIsADevelopersErrorAndItsRowStartsEmpty)
{
    // The answer must be queued before Show, as the box comes up while the page is being shown and
    // the call would otherwise wait for someone to close it.
    driver::AnswerNextMessageBox(IDOK);
    CSingleDirectoryDialog* page = Show({u"NOSUCHDIR"});
    ASSERT_NE(page, nullptr);
    const auto box = driver::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(
        Narrow(box->text),
        "Developer Error on ini file [SingleDirectoryDialog] section. Property NOSUCHDIR is undefined in the "
        "Directory table.");
    EXPECT_EQ(Narrow(box->caption), "Error");
    EXPECT_EQ(box->type, static_cast<UINT>(MB_OK));
    ASSERT_EQ(page->GetRows().size(), 1u);
    EXPECT_EQ(Text(page->GetRows()[0]->edit), "");
}

TEST_F(WizardChoiceDestination, NextAppliesChangedFoldersAndTheInstallLevelAndStaysOnARefusal)
{
    CSingleDirectoryDialog* page = Show({u"INSTALLDIR", u"SHAREDDIR"});
    // 77 is a marker that differs from the package's level of 3: it survives if Next leaves the
    // level alone and turns into 3 when the level is applied.
    ASSERT_NE(page, nullptr);
    // Nothing changed: nothing recorded, the level not applied again.
    distribution.SetProperty(u"INSTALLLEVEL", u"77");
    EXPECT_TRUE(page->OnNext());
    EXPECT_TRUE(host.recorded.empty());
    std::u16string level;
    distribution.GetProperty(u"INSTALLLEVEL", level);
    EXPECT_EQ(Narrow(level), "77");

    page->GetRows()[1]->edit.SetWindowText(u"C:\\Elsewhere\\Shared\\");
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(host.recorded, std::vector<std::string>{"SHAREDDIR=C:\\Elsewhere\\Shared\\"});
    EXPECT_EQ(Target(u"SHAREDDIR"), "C:\\Elsewhere\\Shared\\");
    distribution.GetProperty(u"INSTALLLEVEL", level);
    EXPECT_EQ(Narrow(level), "3") << "the current level applied again";

    // A bad folder: the reset question; No keeps the wizard here and the next row unchecked.
    host.recorded.clear();
    // An asterisk is not allowed in a Windows folder name. The second row is changed too, to show
    // that the refusal in the first stops Next before it gets there.
    page->GetRows()[0]->edit.SetWindowText(u"C:\\bad*name");
    page->GetRows()[1]->edit.SetWindowText(u"C:\\Other\\");
    driver::AnswerNextMessageBox(IDNO);
    EXPECT_FALSE(page->OnNext());
    const auto box = driver::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_NE(box->text.find(u"\nReset path to previous value?"), std::u16string::npos);
    EXPECT_EQ(Narrow(box->caption), "Test Distribution");
    EXPECT_TRUE(host.recorded.empty());
    EXPECT_EQ(Target(u"SHAREDDIR"), "C:\\Elsewhere\\Shared\\");
    // Yes puts the previous folder back and the page goes on.
    driver::AnswerNextMessageBox(IDYES);
    // The bad text is still in the first row, so the same question comes up again; after Yes the
    // second row's pending change is applied in the same call.
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Text(page->GetRows()[0]->edit), Target(u"INSTALLDIR"));
    EXPECT_EQ(Target(u"SHAREDDIR"), "C:\\Other\\");

    // Shown again, the rows show what the distribution holds.
    page->GetRows()[1]->edit.SetWindowText(u"typed");
    // Showing the page again refills the rows from the distribution, so text that never went
    // through Next is lost.
    page->ShowWindow(SW_HIDE);
    page->ShowWindow(SW_SHOW);
    EXPECT_EQ(Text(page->GetRows()[1]->edit), "C:\\Other\\");
}

TEST_F(WizardChoiceDestination, BrowseTakesTheChosenFolderWithATrailingBackslash)
{
    CreateDirectoryW(u"C:\\Chosen", nullptr);
    CSingleDirectoryDialog* page = Show({u"INSTALLDIR", u"SHAREDDIR"});
    ASSERT_NE(page, nullptr);
    driver::HoldMessageBoxes(true);
    // SendMessage below does not return while the folder browser is open, so a second thread has
    // to play the user, and it must be started first.
    auto user = std::async(
        std::launch::async,
        []
        {
            const HWND dialog = driver::WaitFor({u"#32770", u"Select a folder", -1, nullptr, true});
            if (dialog == nullptr)
            {
                return false;
            }
            driver::Settle(dialog);
            SetWindowTextW(GetDlgItem(dialog, edt1), u"C:\\Chosen");
            return driver::Click(GetDlgItem(dialog, IDOK)) != FALSE;
        });
    page->SendMessage(WM_COMMAND, MAKEWPARAM(5001, BN_CLICKED),
                      reinterpret_cast<LPARAM>(page->GetRows()[1]->browse.m_hWnd));
    EXPECT_TRUE(user.get());
    // The chosen folder gains its closing backslash, and the other row keeps the folder it had.
    EXPECT_EQ(Text(page->GetRows()[1]->edit), "C:\\Chosen\\");
    EXPECT_EQ(Text(page->GetRows()[0]->edit), Target(u"INSTALLDIR"));
}

TEST_F(WizardChoiceDestination, AGeneratedSpecFileGetsEveryRowsTextEvenAnEmptyOne)
{
    host.specFileGeneration = true;
    WCHAR temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::u16string path = std::u16string(temp) + u"directories.ini";
    host.spec.CreateOutputFile(path.c_str());
    CSingleDirectoryDialog* page = Show({u"INSTALLDIR", u"SHAREDDIR"});
    ASSERT_NE(page, nullptr);
    // INSTALLDIR has a target path, yet in this mode its row starts empty.
    EXPECT_EQ(Text(page->GetRows()[0]->edit), "");
    page->GetRows()[0]->edit.SetWindowText(u"D:\\Typed\\");
    EXPECT_TRUE(page->OnNext());
    WCHAR value[64] = {};
    // Keys are numbered from 1 in row order, the angle brackets being part of the name. The
    // default "?" marks a missing key, so the empty text read for the second row proves that it
    // was written.
    GetPrivateProfileStringW(u"Directories", u"<RootDirectory1>", u"?", value, 64, path.c_str());
    EXPECT_EQ(Narrow(value), "D:\\Typed\\");
    GetPrivateProfileStringW(u"Directories", u"<RootDirectory2>", u"?", value, 64, path.c_str());
    EXPECT_EQ(Narrow(value), "");
    EXPECT_NE(Target(u"INSTALLDIR"), "D:\\Typed\\") << "nothing reaches the distribution";
}
