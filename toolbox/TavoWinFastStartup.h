#pragma once
// Whether Windows fast startup (hybrid boot) must be switched off after the install, and switching
// it off: from the machine's setting, the group policy, the distribution's configuration and the
// user's answer on the wizard's fast-startup page.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class TavoWinFastStartup
{
public:
    // The user's answers.
    enum : LONG
    {
        ChoiceLeaveOn = 0,
        ChoiceDisable = 1,
        ChoiceNone = 2,
    };

    TavoWinFastStartup() = default;
    virtual ~TavoWinFastStartup() = default;

    void SetConfiguration(bool pageEnabled, bool checkboxDefault, bool inSuite);
    bool IsPageEnabled() const { return m_pageEnabled; }
    bool GetCheckboxDefault() const { return m_checkboxDefault; }
    bool IsInSuite() const { return m_inSuite; }
    LONG HasUserDisabledViaDialog() const { return m_userChoice; }
    void SetUserChoice(bool disable) { m_userChoice = disable ? ChoiceDisable : ChoiceLeaveOn; }

    // HiberbootEnabled under HKEY_LOCAL_MACHINE\subkey is a REG_DWORD of 1.
    static bool IsHiberbootEnabled(const WCHAR* subkey);
    static bool IsEnabledByLocalSetting();
    static bool IsForceEnabledByGroupPolicy();
    // The page shows itself only when this holds.
    bool IsApplicable() const;
    // Switches fast startup off when the run requires it; returns four log lines for the caller.
    std::u16string DoDisableIfNecessary(bool noDialog);

private:
    bool m_pageEnabled = true;
    bool m_checkboxDefault = true;
    bool m_inSuite = false;
    LONG m_userChoice = ChoiceNone;
};

}  // namespace TavoToolbox
