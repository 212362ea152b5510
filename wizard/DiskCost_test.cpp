// The disk usage dialog, run modally on a thread of its own while the test plays the user: the
// rows per volume, the details a short volume opens, and the end codes of its buttons.
#include <gtest/gtest.h>

#include <future>

#include "user/TestDriver.h"
#include "user/TestDriverControls.h"
#include "wizard/CByteSizeFormatter.h"
#include "wizard/CDiskCostDlg.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

namespace
{

using Volumes = CDiskCostDlg::VolumeSpaceMap;

// Cuts each UTF-16 unit down to a char, which keeps the text intact only for ASCII such as the
// captions compared here.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// A free value of ~0ull stands for a volume whose free space is unknown.
CDistribution::VolumeSpace Space(long long required, unsigned long long free)
{
    CDistribution::VolumeSpace space;
    space.Required = required;
    space.Free = free;
    return space;
}

// A page that only carries its number, as the dialog's caller.
class CallerPage : public CNestedInstallerDialog
{
public:
    explicit CallerPage(int page) : CNestedInstallerDialog(TestPageTemplate, page, nullptr) {}
    UINT GetTitleId() override { return 0; }
    UINT GetSubtitleId() override { return 0; }
};

// The dialog, its caller page and the cost callback live on the thread started by Open, while the
// test thread finds the window and clicks in it. Each Open has to be followed by a click that ends
// the dialog and then by Result, because the next Open replaces the fills that the callback reads.
class WizardInstallDiskCost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CByteSizeFormatter& sizes = GetByteSizeFormatter();
        // The expected texts depend on this setting: with three significant digits 1000 bytes show
        // as 0.98 KB and 3000 bytes as 2.93 KB.
        sizes.SetSignificantDigits(3);
        for (size_t unit = 0; unit < 4; ++unit)
        {
            // The string IDs of the four units follow each other from IDS_BYTES, so the unit index
            // is simply added.
            sizes.SetUnitName(unit, LoadWizardString(IDS_BYTES + static_cast<UINT>(unit)));
        }
    }

    // Opens the dialog on its own thread; `volumes` answers each fill in turn (the last repeats).
    HWND Open(std::vector<Volumes> fills, bool details = true, int callingPage = 0)
    {
        // Stored before the thread starts, since the callback reads m_fills from there without a
        // lock.
        m_fills = std::move(fills);
        m_result = std::async(std::launch::async,
                              [this, details, callingPage]
                              {
                                  // Declared ahead of the dialog so that it outlives it. With
                                  // callingPage 0 it stays empty and the dialog gets a null
                                  // caller.
                                  std::unique_ptr<CallerPage> page;
                                  if (callingPage != 0)
                                  {
                                      page = std::make_unique<CallerPage>(callingPage);
                                  }
                                  CDiskCostDlg dialog(page.get(), nullptr, details);
                                  dialog.SetCostSource(
                                      [this](Volumes& volumes)
                                      {
                                          // The index stops at the last fill: with two fills the
                                          // calls get 0, 1, 1 and so on. The list must not be
                                          // empty, or size() - 1 wraps around.
                                          volumes = m_fills[std::min(m_fill, m_fills.size() - 1)];
                                          ++m_fill;
                                      });
                                  return static_cast<int>(dialog.DoModal());
                              });
        // The window is created on the other thread, so the test has to wait for it to appear
        // before it can use its controls.
        HWND dialog = td::WaitFor({.text = u"Disk Usage", .visibleOnly = true});
        EXPECT_NE(dialog, nullptr);
        td::Settle(dialog);
        return dialog;
    }
    // Blocks until DoModal has returned. The future gives its value once, so this may be called a
    // single time for each Open.
    int Result() { return m_result.get(); }
    static HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
    static std::string Text(HWND dialog, int id) { return Narrow(td::Text(Item(dialog, id))); }
    static int Width(HWND window)
    {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect.right - rect.left;
    }

    CWinApp app{u"DiskCost"};
    TestHost host;
    std::vector<Volumes> m_fills;
    size_t m_fill = 0;
    std::future<int> m_result;
};

}  // namespace

TEST_F(WizardInstallDiskCost, AShortVolumeWidensTheDialogAndContinueStillGoesOn)
{
    // C: needs 3000 bytes and has 1000, a difference of -2000 bytes or -1.95 KB. D: has unknown
    // free space.
    const Volumes volumes = {{u"C:\\", Space(3000, 1000)}, {u"D:\\", Space(10, ~0ull)}};
    HWND dialog = Open({volumes});
    HWND list = Item(dialog, IDC_DISK_LIST);
    ASSERT_EQ(td::ListItemCount(list), 2);
    EXPECT_EQ(Narrow(td::ListItemText(list, 0, 0)), "C:\\");
    EXPECT_EQ(Narrow(td::ListItemText(list, 0, 1)), "0.98 KB");
    EXPECT_EQ(Narrow(td::ListItemText(list, 0, 2)), "2.93 KB");
    EXPECT_EQ(Narrow(td::ListItemText(list, 0, 3)), "-1.95 KB");
    // Unknown free space: never short, its two columns say so.
    EXPECT_EQ(Narrow(td::ListItemText(list, 1, 1)), "Unable to determine.");
    EXPECT_EQ(Narrow(td::ListItemText(list, 1, 3)), "Unable to determine.");

    // Opened by the install itself: no features to return to, so Return cancels.
    EXPECT_TRUE(td::IsVisible(Item(dialog, IDC_DISK_MESSAGE)));
    EXPECT_EQ(Text(dialog, IDC_DISK_MESSAGE),
              Narrow(LoadWizardString(IDS_DISK_SHORT) + LoadWizardString(IDS_DISK_CONTINUE_HINT)));
    // The button with the ID IDCANCEL is the one that goes on here, and the Return button carries
    // the caption Cancel. Tests must therefore pick buttons by ID and not by caption.
    EXPECT_EQ(Text(dialog, IDCANCEL), "&Continue Install");
    EXPECT_EQ(Text(dialog, IDC_DISK_RETURN), "&Cancel");
    EXPECT_TRUE(td::IsVisible(Item(dialog, IDC_DISK_RETURN)));
    EXPECT_TRUE(td::IsEnabled(Item(dialog, IDC_DISK_RETURN)));
    RECT listRect{};
    RECT messageRect{};
    GetWindowRect(list, &listRect);
    GetWindowRect(Item(dialog, IDC_DISK_MESSAGE), &messageRect);
    // Both rectangles are in screen coordinates and can be compared directly: the list starts two
    // pixels below the message.
    EXPECT_EQ(listRect.top, messageRect.bottom + 2);

    td::Click(Item(dialog, IDCANCEL));
    EXPECT_EQ(Result(), CDiskCostDlg::GoOn);
}

TEST_F(WizardInstallDiskCost, ReturnEndsWithDiskFullAndTheFeaturePagesAddTheirHint)
{
    const Volumes short_ = {{u"C:\\", Space(3000, 1000)}};
    // Called from either of these pages the message gains the return hint between the other two
    // texts, and the button offers the way back to the features.
    for (const int page : {6, 7})
    {
        HWND dialog = Open({short_}, true, page);
        EXPECT_EQ(Text(dialog, IDC_DISK_MESSAGE),
                  Narrow(LoadWizardString(IDS_DISK_SHORT) + LoadWizardString(IDS_DISK_RETURN_HINT) +
                         LoadWizardString(IDS_DISK_CONTINUE_HINT)));
        EXPECT_EQ(Text(dialog, IDC_DISK_RETURN), "&Return to Features");
        td::Click(Item(dialog, IDC_DISK_RETURN));
        EXPECT_EQ(Result(), CDiskCostDlg::DiskFull) << page;
        // Result has joined the dialog's run by now, so the callback no longer touches the
        // counter. The next dialog starts again with its first fill.
        m_fill = 0;
    }
}

TEST_F(WizardInstallDiskCost, RecalculateAfterFreeingSpaceCollapsesTheDetails)
{
    // The first fill answers the opening and is short by 2000 bytes. The second answers
    // Recalculate with 5000 bytes free for the same 3000 required.
    HWND dialog = Open({{{u"C:\\", Space(3000, 1000)}}, {{u"C:\\", Space(3000, 5000)}}});
    // Measured while the details are open, to compare with the width after they close.
    const int wide = Width(dialog);
    ASSERT_TRUE(td::IsVisible(Item(dialog, IDC_DISK_MESSAGE)));
    td::Click(Item(dialog, IDC_DISK_RECALCULATE));
    td::Settle(dialog);
    EXPECT_FALSE(td::IsVisible(Item(dialog, IDC_DISK_MESSAGE)));
    EXPECT_FALSE(td::IsVisible(Item(dialog, IDC_DISK_RETURN)));
    EXPECT_FALSE(td::IsEnabled(Item(dialog, IDC_DISK_RETURN)));
    EXPECT_EQ(Text(dialog, IDCANCEL), "&Close");
    // The dialog went back to its width: a third narrower than the widened one.
    EXPECT_NEAR(Width(dialog) * 4 / 3, wide, 2);
    td::Click(Item(dialog, IDCANCEL));
    EXPECT_EQ(Result(), CDiskCostDlg::GoOn);
}

TEST_F(WizardInstallDiskCost, WithoutDetailsCloseReportsTheVolumes)
{
    // With details off the message stays hidden even for a short volume, and the Close button
    // reports the shortage through the end code. Unknown free space counts as enough, and so does
    // a negative requirement, where the install frees space.
    const struct
    {
        Volumes volumes;
        int result;
    } cases[] = {{{{u"C:\\", Space(3000, 1000)}}, CDiskCostDlg::DiskFull},
                 {{{u"C:\\", Space(3000, ~0ull)}}, CDiskCostDlg::GoOn},
                 {{{u"C:\\", Space(-3000, 10)}}, CDiskCostDlg::GoOn}};
    for (const auto& c : cases)
    {
        HWND dialog = Open({c.volumes}, false);
        EXPECT_FALSE(td::IsVisible(Item(dialog, IDC_DISK_MESSAGE)));
        // All four columns show: the first three as wide as their headers, the last fills the rest.
        const HWND list = Item(dialog, IDC_DISK_LIST);
        RECT client{};
        GetClientRect(list, &client);
        int left = 0;
        for (int column = 0; column < 3; ++column)
        {
            // Adds up the first three widths, which gives the left edge of the fourth column.
            left += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
        }
        EXPECT_LT(left, client.right) << "the last column starts out of sight";
        EXPECT_GE(left + SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0), client.right);
        EXPECT_EQ(Text(dialog, IDCANCEL), "&Close");
        td::Click(Item(dialog, IDCANCEL));
        EXPECT_EQ(Result(), c.result);
        m_fill = 0;
    }
}

TEST_F(WizardInstallDiskCost, EveryColumnHeaderShowsWhole)
{
    for (const bool details : {false, true})
    {
        // 1000 bytes free make the volume short, so the run with details measures the widened
        // layout. 5000 bytes keep the other run in the plain one.
        HWND dialog = Open({{{u"C:\\", Space(3000, details ? 1000 : 5000)}}}, details);
        const HWND list = Item(dialog, IDC_DISK_LIST);
        RECT client{};
        GetClientRect(list, &client);
        const HDC dc = GetDC(list);
        // A fresh device context holds the system font, so the list's own font has to be selected
        // or the measured widths would not match what the list draws.
        const HGDIOBJ previous =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
        int left = 0;
        for (int column = 0; column < 4; ++column)
        {
            char16_t header[64] = {};
            LVCOLUMNW info{};
            info.mask = LVCF_TEXT;
            info.pszText = header;
            info.cchTextMax = 64;
            ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info)));
            SIZE extent{};
            ASSERT_TRUE(GetTextExtentPoint32W(
                dc, header, static_cast<int>(std::char_traits<char16_t>::length(header)), &extent));
            // Here left is the sum of the widths before this column. A header 50 pixels wide in a
            // column starting at 100 needs 100 + 6 + 50 + 6 = 162, and must fit the nearer of the
            // column's end and the list's right edge.
            const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
            // The header and the margin a list keeps around it (6 pixels a side) inside both the
            // column and the list.
            EXPECT_LE(left + 6 + extent.cx + 6, std::min<int>(left + width, client.right))
                << Narrow(header) << (details ? " with details" : "");
            left += width;
        }
        // The list owns its font, so the old object goes back into the context before the context
        // is released.
        SelectObject(dc, previous);
        ReleaseDC(list, dc);
        td::Click(Item(dialog, IDCANCEL));
        // The end code does not matter here, but the call waits for the dialog's thread to finish
        // before the counter is reset.
        Result();
        m_fill = 0;
    }
}
