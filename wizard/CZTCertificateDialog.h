#pragma once
// Page 13: the distribution holds driver software signed with the maker's (or a publisher's)
// certificate; a check box trusts that publisher from now on, so that the system's security
// prompts do not interrupt the install.
#include "wizard/CNestedInstallerDialog.h"

class CZTCertificateDialog : public CNestedInstallerDialog
{
public:
    CZTCertificateDialog(int page, CTopDialog* frame);

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool ShouldDisplay() override;
    bool OnNext() override;
    BOOL OnInitDialog() override;

private:
    // Once shown, the page stays eligible, whatever Next wrote meanwhile.
    bool m_decidedToShow = false;
};
