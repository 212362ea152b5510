/*
 * Checks the fast-startup decision against registry values that the tests set themselves. The
 * table test runs combinations of setting, policy, configuration and answer, and compares both the
 * returned log text and the value left in the registry. The other tests cover the defaults, the
 * conditions for showing the page, a value of the wrong type and the Windows version limit.
 */
#include "toolbox/TavoWinFastStartup.h"

#include "machine/Machine.h"
#include "toolbox/Registry.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;

const char16_t kLocal[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";
const char16_t kPolicy[] = u"SOFTWARE\\Policies\\Microsoft\\Windows\\System";

class ToolboxFastStartup : public toolboxtest::ChannelTest
{
protected:
    // Sets HiberbootEnabled under the place, or removes it for a negative value.
    static void SetHiberboot(const char16_t* subkey, int value)
    {
        HKEY key = nullptr;
        // Creates the key if needed, so a test can start without it. A failed ASSERT leaves this
        // helper only, not the test that called it.
        ASSERT_EQ(TavoRegCreateKeyEx(HKEY_LOCAL_MACHINE, subkey, 0, KEY_ALL_ACCESS, nullptr, &key),
                  ERROR_SUCCESS);
        if (value < 0)
        {
            // The result is not checked, because the value may well be absent already.
            TavoToolbox::RegDeleteValue(key, u"HiberbootEnabled");
        }
        else
        {
            ASSERT_EQ(RegSetDword(key, u"HiberbootEnabled", static_cast<DWORD>(value)), ERROR_SUCCESS);
        }
        RegCloseKey(&key);
    }
    static DWORD LocalValue()
    {
        HKEY key = nullptr;
        // Stays 99 if the key or value cannot be read, which keeps a missing value apart from the
        // 0 and 1 that the tests expect.
        DWORD value = 99;
        if (TavoToolbox::RegOpenKey(HKEY_LOCAL_MACHINE, kLocal, KEY_READ, &key) == ERROR_SUCCESS)
        {
            RegQueryDword(key, u"HiberbootEnabled", &value);
            RegCloseKey(&key);
        }
        return value;
    }
};

TEST_F(ToolboxFastStartup, DecisionTable)
{
    const struct
    {
        int local;  // -1 no value
        int policy;
        bool pageEnabled;
        bool checkboxDefault;
        bool inSuite;
        int choice;  // -1 the page did not answer, else the check box state
        bool noDialog;
        int outcome;
    } rows[] = {
        {1, -1, true, true, false, 1, false, 1},   // the user chose to disable
        {1, -1, true, true, false, 0, false, 0},   // the user chose to leave it on
        {1, -1, true, true, false, -1, false, 0},  // no answer with a dialog: nothing
        {1, -1, true, true, false, -1, true, 1},   // no dialog: the default decides
        {1, -1, true, false, false, -1, true, 0},
        {1, 1, true, true, false, 1, false, 0},  // the policy forces it on
        {-1, 1, true, true, false, 1, true, 0},
        {0, 0, true, true, false, 1, false, 0},    // off already
        {2, -1, true, true, false, 1, false, 0},   // only 1 counts as enabled
        {1, -1, false, true, false, 1, false, 0},  // page disabled
        {1, -1, true, true, true, 1, false, 0},    // inside a suite
    };
    for (const auto& row : rows)
    {
        // Both places are set anew for each row, since a row with outcome 1 leaves the local value
        // at 0 and would otherwise change the next row's start.
        SetHiberboot(kLocal, row.local);
        SetHiberboot(kPolicy, row.policy);
        TavoWinFastStartup startup;
        startup.SetConfiguration(row.pageEnabled, row.checkboxDefault, row.inSuite);
        // For -1 SetUserChoice is not called, so the object keeps its initial ChoiceNone, which is
        // the 2 expected below.
        if (row.choice >= 0)
        {
            startup.SetUserChoice(row.choice == 1);
        }
        const LONG choice = row.choice < 0 ? 2 : row.choice;
        EXPECT_EQ(startup.HasUserDisabledViaDialog(), choice);
        const std::u16string log = startup.DoDisableIfNecessary(row.noDialog);
        // The first two lines show whether the value counts as enabled, not the value itself: a
        // local value of 2 is logged as 0. The third shows the choice as a digit from 0 to 2.
        const std::u16string expected =
            u"TavoWinFastStartup::IsEnabledByLocalSetting returned: " +
            std::u16string(row.local == 1 ? u"1" : u"0") +
            u"\r\nTavoWinFastStartup::IsForceEnabledByGroupPolicy returned: " +
            (row.policy == 1 ? u"1" : u"0") + u"\r\nTavoWinFastStartup::HasUserDisabledViaDialog returned: " +
            std::u16string(1, u'0' + choice) + u"\r\nTavoWinFastStartup::DoDisableIfNecessary returned: " +
            (row.outcome == 1 ? u"1" : u"0") + u"\r\n";
        // The row number is the distance from the start of the array, which works because row is a
        // reference to the element and not a copy.
        const int line = static_cast<int>(&row - rows);
        EXPECT_EQ(log, expected) << "row " << line;
        if (row.outcome == 1)
        {
            EXPECT_EQ(LocalValue(), 0u) << "row " << line;
        }
        else if (row.local >= 0)
        {
            EXPECT_EQ(LocalValue(), static_cast<DWORD>(row.local)) << "row " << line;
        }
    }
}

TEST_F(ToolboxFastStartup, ApplicabilityAndDefaults)
{
    TavoWinFastStartup startup;
    EXPECT_TRUE(startup.IsPageEnabled());
    EXPECT_TRUE(startup.GetCheckboxDefault());
    EXPECT_FALSE(startup.IsInSuite());
    EXPECT_EQ(startup.HasUserDisabledViaDialog(), 2);
    SetHiberboot(kLocal, -1);
    SetHiberboot(kPolicy, -1);
    EXPECT_FALSE(startup.IsApplicable());  // no value anywhere
    SetHiberboot(kPolicy, 1);
    // The policy alone is enough here, although DoDisableIfNecessary would write nothing while it
    // is 1.
    EXPECT_TRUE(startup.IsApplicable());
    // A value of another type does not count.
    HKEY key = nullptr;
    ASSERT_EQ(TavoRegCreateKeyEx(HKEY_LOCAL_MACHINE, kPolicy, 0, KEY_ALL_ACCESS, nullptr, &key),
              ERROR_SUCCESS);
    // Replaces the number 1 set above with the string "1", so the type is what makes the
    // difference in the check below.
    ASSERT_EQ(TavoRegSetValueEx(key, u"HiberbootEnabled", u"1"), ERROR_SUCCESS);
    RegCloseKey(&key);
    EXPECT_FALSE(TavoWinFastStartup::IsForceEnabledByGroupPolicy());
}

TEST_F(ToolboxFastStartup, NothingChangesOnWindows7)
{
    // Version 6.1 gives 601, the highest version that IsApplicable still turns down.
    winplatform::Machine::Current().SetSetting("Windows", "MajorVersion", "6");
    winplatform::Machine::Current().SetSetting("Windows", "MinorVersion", "1");
    SetHiberboot(kLocal, 1);
    TavoWinFastStartup startup;
    startup.SetUserChoice(true);
    EXPECT_FALSE(startup.IsApplicable());
    // The setting is on, the user chose to disable and the check box default is on as well, so the
    // version is the one thing that prevents the write.
    EXPECT_TRUE(startup.DoDisableIfNecessary(true).ends_with(u"DoDisableIfNecessary returned: 0\r\n"));
    EXPECT_EQ(LocalValue(), 1u);
}

}  // namespace
