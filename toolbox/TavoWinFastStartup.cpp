/*
 * Reads the HiberbootEnabled value from the machine's setting and from the policy, and writes 0 to
 * the machine's setting when the configuration and the user's answer call for it. IsApplicable
 * decides whether the matter arises at all, and DoDisableIfNecessary adds the user's choice and
 * reports what it found and did.
 */
#include "toolbox/TavoWinFastStartup.h"

#include "toolbox/FormatWString.h"
#include "toolbox/Registry.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

namespace
{

const WCHAR* const kLocalSetting = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";
const WCHAR* const kGroupPolicy = u"SOFTWARE\\Policies\\Microsoft\\Windows\\System";
const WCHAR* const kValue = u"HiberbootEnabled";

void AppendLine(std::u16string& text, const WCHAR* format, LONG value)
{
    std::u16string line;
    FormatWString(line, format, value);
    text += line;
}

}  // namespace

void TavoWinFastStartup::SetConfiguration(bool pageEnabled, bool checkboxDefault, bool inSuite)
{
    m_pageEnabled = pageEnabled;
    m_checkboxDefault = checkboxDefault;
    m_inSuite = inSuite;
}

bool TavoWinFastStartup::IsHiberbootEnabled(const WCHAR* subkey)
{
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_LOCAL_MACHINE, subkey, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    DWORD value = 0;
    // A missing or unreadable value counts as off, and so does a number other than 1, such as 2.
    const bool enabled = RegQueryDword(key, kValue, &value) == ERROR_SUCCESS && value == 1;
    RegCloseKey(&key);
    return enabled;
}

bool TavoWinFastStartup::IsEnabledByLocalSetting()
{
    return IsHiberbootEnabled(kLocalSetting);
}

bool TavoWinFastStartup::IsForceEnabledByGroupPolicy()
{
    return IsHiberbootEnabled(kGroupPolicy);
}

bool TavoWinFastStartup::IsApplicable() const
{
    // Windows 7 is version 6.1, here 601, so the check starts with the versions after it.
    return m_pageEnabled && !m_inSuite && GetWindowsVersion() > 601 &&
           (IsEnabledByLocalSetting() || IsForceEnabledByGroupPolicy());
}

std::u16string TavoWinFastStartup::DoDisableIfNecessary(bool noDialog)
{
    std::u16string text;
    const bool local = IsEnabledByLocalSetting();
    const bool policy = IsForceEnabledByGroupPolicy();
    AppendLine(text, u"TavoWinFastStartup::IsEnabledByLocalSetting returned: %d\r\n", local ? 1 : 0);
    AppendLine(text, u"TavoWinFastStartup::IsForceEnabledByGroupPolicy returned: %d\r\n", policy ? 1 : 0);
    AppendLine(text, u"TavoWinFastStartup::HasUserDisabledViaDialog returned: %d\r\n", m_userChoice);

    LONG outcome = 0;
    // Without a dialog the check box default decides. With one, ChoiceNone (2) is not
    // ChoiceDisable (1), so an unanswered page changes nothing.
    const bool wanted = noDialog ? m_checkboxDefault : m_userChoice == ChoiceDisable;
    // A policy of 1 makes the page applicable but stops the write, which would reach only the
    // local setting.
    if (IsApplicable() && !policy && wanted)
    {
        HKEY key = nullptr;
        if (RegOpenKey(HKEY_LOCAL_MACHINE, kLocalSetting, KEY_SET_VALUE, &key) == ERROR_SUCCESS)
        {
            // The outcome is 1 only if the value was really written. A key that cannot be opened
            // or set leaves 0.
            outcome = RegSetDword(key, kValue, 0) == ERROR_SUCCESS ? 1 : 0;
            RegCloseKey(&key);
        }
    }
    AppendLine(text, u"TavoWinFastStartup::DoDisableIfNecessary returned: %d\r\n", outcome);
    return text;
}

}  // namespace TavoToolbox
