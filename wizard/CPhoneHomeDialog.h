#pragma once
// Page 9: the product-notification check while it runs on a worker thread (a moving bar), then its
// results with their links, a note that there are none, or an error. A fatal condition keeps the
// user from going on; a critical warning must be confirmed before Next leaves the page.
#include <string>

#include "afxcmn.h"
#include "wizard/CNestedInstallerDialog.h"

class CPhoneHomeDialog : public CNestedInstallerDialog
{
public:
    CPhoneHomeDialog(int page, CTopDialog* frame);

    bool ShouldDisplay() override;
    void OnShowPage() override;
    bool OnNext() override;
    bool OnBack() override;
    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool GetText(CConfigInfo::DialogInfo* configuration, size_t index, const LOGFONTW& defaultFont,
                 std::u16string& text, RECT& rect, LOGFONTW& font, UINT& format, COLORREF& colour) override;
    void InitWizardButtons() override {}
    void OnCustomButton(UINT /*id*/) override {}
    BOOL OnInitDialog() override;

    bool IsChecking() const { return m_checking; }
    // Whether a link of a notification text may be opened: web addresses only.
    static bool IsOpenableLink(const std::u16string& link, std::u16string& target);

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCheckStarted();
    void OnCheckStatus(LPARAM status);
    void OnCheckFinished();
    void OnCheckErrorText(LPARAM text);
    void OnLinkClicked(const CHARRANGE& range);
    void StartProgressTimer();
    void ShowResultsView();
    void ShowCheckingView();
    void ShowNoNotificationsView();
    void ShowErrorView(UINT textId);
    void ShowControls(bool results, bool text, bool icon, bool progress);
    void Redraw();

    CRichEditCtrl m_results;
    CProgressCtrl m_progress;
    bool m_checking = false;
    UINT_PTR m_timer = 0;
};
