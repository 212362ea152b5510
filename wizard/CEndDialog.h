#pragma once
// Page 18, the last page: the outcome of the install with the readme after a success or the exit
// text after a failure or cancel, the configured link buttons that open web pages, and one check
// box that opens a web page or lets a program run after the page. It ends the wizard with Next when
// something is to run after it, else with Finish, and offers the restart.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/ControlSettings.h"
#include "wizard/CNestedInstallerDialog.h"

class CDistribution;

class CEndDialog : public CNestedInstallerDialog
{
public:
    static constexpr UINT TemplateId = 140;
    static constexpr int CheckboxId = 1098;

    CEndDialog(int page, CTopDialog* frame);
    ~CEndDialog() override;

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool ShouldDisplay() override;
    bool GetText(CConfigInfo::DialogInfo* configuration, size_t index, const LOGFONTW& defaultFont,
                 std::u16string& text, RECT& rect, LOGFONTW& font, UINT& format, COLORREF& colour) override;
    void InitWizardButtons() override;
    void OnShowPage() override;
    void OnHidePage() override;
    bool ConfirmCancel() override;
    void InitSpecFileHelp() override;
    BOOL OnInitDialog() override;

    // -1 without a check box configuration, else 0 or 1.
    int GetCheckboxState() const;
    static bool IsSuccessResult(int code) { return code == 0 || code == 1641 || code == 3010; }
    // Opens the address with the program registered for ".html"; without one the user is told and
    // the answer is false.
    static bool OpenInBrowser(HWND owner, const std::u16string& target);

    HWND GetResultText() const { return m_resultText; }
    // In the order they were made.
    std::vector<HWND> GetLinkButtons() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CConfigInfo::EndDialogInfo* EndConfiguration() const;
    CDistribution* Distribution() const;
    void CreateResultText();
    void CreateLinkButtons();
    void SetUpCheckbox();
    void LayOutButtons(bool runsAfterPage);
    bool IsChecked() const;
    bool IsCheckedLaunchUrl() const;
    bool IsUncheckedLaunchExe() const;
    int PendingPostEndDialogExecutes() const;
    // Marks the check box's program as not to run, once however often the page is left.
    void UncheckExecuteOnce();
    void ForgetLinkButtons();

    CButton m_checkbox;
    std::vector<std::unique_ptr<CButton>> m_buttons;
    std::map<HWND, ButtonInfo*> m_linkButtons;
    std::u16string m_failureTitle;
    HWND m_resultText = nullptr;
    CheckboxInfo* m_checkboxInfo = nullptr;
    bool m_plainPostEndDialogExecute = false;
    bool m_postEndDialogExecutes = false;
    bool m_executeUnchecked = false;
};
