#pragma once
// Page 15: the summary of what the install will do, before it starts. The page can save the
// summary to a file, and keeps Next off when nothing would be installed or removed. With the
// "cache" switch the summary also goes to the cache file, even when the page is not shown.
#include "afxcmn.h"
#include "wizard/CNestedInstallerDialog.h"

class CConfirmStartDialog : public CNestedInstallerDialog
{
public:
    CConfirmStartDialog(int page, CTopDialog* frame);

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    BOOL OnInitDialog() override;
    void InitWizardButtons() override;
    void OnCustomButton(UINT id) override;
    void OnShowPage() override;
    void PrepareDisplay() override;

    UINT GetSaveButtonId() const { return m_saveButton; }

private:
    CRichEditCtrl m_text;
    UINT m_saveButton = 0;
};
