#pragma once
// Page 14: on Windows 8 and later with fast startup on, a warning that it may disturb installing or
// removing hardware and a check box to switch it off; a group policy that forces it is explained
// and the box disabled. The answer goes to the distribution's fast-startup object.
#include "wizard/CLabel.h"
#include "wizard/CNestedInstallerDialog.h"

namespace TavoToolbox
{
class TavoWinFastStartup;
}

class CWinFastStartupDialog : public CNestedInstallerDialog
{
public:
    // Where the link of the page leads.
    static constexpr const WCHAR* HelpAddress = u"https://www.example.com/info?code=WinFastStartup";

    CWinFastStartupDialog(int page, CTopDialog* frame);

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool ShouldDisplay() override;
    bool OnNext() override;
    BOOL OnInitDialog() override;

    CLabel& GetLink() { return m_link; }
    CLabel& GetPolicyNote() { return m_policy; }

private:
    CLabel m_link;
    CLabel m_policy;
    TavoToolbox::TavoWinFastStartup* m_fastStartup = nullptr;
};
