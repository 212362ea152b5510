#pragma once
// The prompt to restart or shut the computer down at the end of an installation.
#include <string>

#include "afxwin.h"

class CRebootDialog : public CDialog
{
public:
    explicit CRebootDialog(CWnd* parent = nullptr);
    // The caption; "Restart" unless set.
    void SetTitle(const std::u16string& title) { m_title = title; }

    // DoModal: 3 Restart, 1083 Shut Down, 2 Restart Later (also Escape and the close box).
    BOOL OnInitDialog() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::u16string m_title = u"Restart";
};
