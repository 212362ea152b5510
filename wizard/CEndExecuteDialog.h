#pragma once
// Page 17: after the install and before the end page it runs the distribution's programs meant for
// that moment on a worker thread, names the one running and keeps a busy bar moving, and moves the
// wizard on when they are done.
#include "afxcmn.h"
#include "wizard/CNestedInstallerDialog.h"

class CEndExecuteDialog : public CNestedInstallerDialog
{
public:
    static constexpr UINT TemplateId = 259;
    static constexpr int ProgressId = 1101;
    static constexpr int RunningTextId = 1103;

    CEndExecuteDialog(int page, CTopDialog* frame);
    ~CEndExecuteDialog() override;

    BOOL OnInitDialog() override;
    bool ShouldDisplay() override;
    UINT GetTitleId() override { return 0; }
    UINT GetSubtitleId() override { return 0; }
    void InitWizardButtons() override;

    CProgressCtrl& GetProgress() { return m_progress; }
    UINT_PTR GetTimerId() const { return m_timer; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Start();
    void OnExecuteStarted(const WCHAR* name);
    void OnExecutesDone();

    CProgressCtrl m_progress;
    UINT_PTR m_timer = 0;
};
