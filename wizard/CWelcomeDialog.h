#pragma once
// Page 1: the configured welcome texts and pictures, and the progress of the load under the text
// "Please wait while the installer initializes."; Next comes once the load has finished, or the
// wizard moves on by itself when the configuration asks for it.
#include "afxcmn.h"
#include "wizard/CNestedInstallerDialog.h"

class CWelcomeDialog : public CNestedInstallerDialog
{
public:
    CWelcomeDialog(int page, CTopDialog* frame);

    UINT GetTitleId() override { return 0; }
    UINT GetSubtitleId() override { return 0; }
    size_t GetTextCount(CConfigInfo::DialogInfo* configuration) override;
    bool GetText(CConfigInfo::DialogInfo* configuration, size_t index, const LOGFONTW& defaultFont,
                 std::u16string& text, RECT& rect, LOGFONTW& font, UINT& format, COLORREF& colour) override;
    void InitWizardButtons() override;
    bool ConfirmCancel() override;
    BOOL OnInitDialog() override;

    bool IsLoaded() const { return m_loaded; }
    CProgressCtrl& GetProgress() { return m_progress; }
    // In dialog units: the line above the bar, wherever the bar is now.
    RECT GetWaitTextRect() const;

    // The system's comctl32 version (major, minor), read once; tests may set it.
    static void SetCommonControlsVersion(WORD major, WORD minor);

protected:
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnRange(WPARAM lower, LPARAM upper);
    void OnTick();
    void OnLoaded();
    bool AutoAdvance() const;

    CProgressCtrl m_progress;
    std::u16string m_waitText;
    bool m_loaded = false;
};
