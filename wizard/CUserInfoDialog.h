#pragma once
// Page 2: the user's full name and organisation, filled from the spec file, the configuration or
// the distribution's properties; Next hands them to the distribution (or, while a spec file is
// generated, writes them there).
#include <string>

#include "wizard/CNestedInstallerDialog.h"

class CUserInfoDialog : public CNestedInstallerDialog
{
public:
    CUserInfoDialog(int page, CTopDialog* frame);

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool OnNext() override;
    void InitSpecFileHelp() override;
    BOOL OnInitDialog() override;

    std::u16string GetName() const { return m_name.GetString(); }
    std::u16string GetCompany() const { return m_company.GetString(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CStringW m_name;
    CStringW m_company;
    std::u16string m_userProperty;
    std::u16string m_companyProperty;
};
