#pragma once
// The wizard's page registry: each page id (1 to 18) with its page factory, configuration section,
// configuration factory and the UI modes it is shown in. Static registrations fill it before the
// program's entry point runs; the configuration reads one page configuration per registered page
// through it.
#include "config/DialogInfo.h"

class CNestedInstallerDialog;
class CTopDialog;

// Makes a page object (its window not yet created).
class INestedInstallerDialogFactory
{
public:
    virtual ~INestedInstallerDialogFactory() = default;
    virtual CNestedInstallerDialog* CreatePage(CTopDialog* frame) = 0;
};

enum eDialogState : int
{
    eWelcome = 1,
    eUserInfo = 2,
    eFeatureInfo1 = 4,
    eSingleDirectory = 5,
    eInstallationType = 6,
    eFeatureTree = 7,
    eFeatureInfo = 8,
    ePhoneHome = 9,
    eLicense = 10,
    eLicense2 = 11,
    eLicense3 = 12,
    eZTCertificate = 13,
    eWinFastStartup = 14,
    eConfirmStart = 15,
    eProgress = 16,
    eEndExecute = 17,
    eEnd = 18,
};

// An id already present keeps its first entry, except that a page factory takes the place of an
// entry registered without one (a page not built into this program); the entry's configuration
// factory is then deleted.
void RegisterPageFactory(int page, INestedInstallerDialogFactory* pageFactory, int uiModeMask,
                         const WCHAR* sectionName, CConfigInfo::IDialogConfigFactory* configFactory);
// Hands back the configuration factory; the last removal deletes the registry.
void UnregisterPageFactory(int page, CConfigInfo::IDialogConfigFactory*& configFactory);
// 0 gives the first page, the last gives 0; ValueOutOfRange for another unregistered id.
int NextPage(int page);
// A new page configuration from the page's factory and section name; UninitializedObject without a
// registry, ValueOutOfRange for an unregistered id.
CConfigInfo::DialogInfo* CreatePageConfig(int page, CConfigInfo& config);
// (mask AND level) is not 0; the errors of CreatePageConfig.
bool IsPageUsedInMode(int page, int uiLevel);
// A new page object for the id; ObjectNotFound for an unregistered id; null for a page registered
// without a factory (the frame treats it as refused).
CNestedInstallerDialog* CreatePage(int page, CTopDialog* frame);

// The static registration of page N: registers itself with its configuration factory, which it
// deletes when it unregisters.
template <int N, class Page>
class CNestedInstallerDialogFactory : public INestedInstallerDialogFactory
{
public:
    CNestedInstallerDialogFactory(int uiModeMask, const WCHAR* sectionName,
                                  CConfigInfo::IDialogConfigFactory* configFactory)
    {
        RegisterPageFactory(N, this, uiModeMask, sectionName, configFactory);
    }
    ~CNestedInstallerDialogFactory() override
    {
        CConfigInfo::IDialogConfigFactory* configFactory = nullptr;
        UnregisterPageFactory(N, configFactory);
        delete configFactory;
    }
    CNestedInstallerDialogFactory(const CNestedInstallerDialogFactory&) = delete;
    CNestedInstallerDialogFactory& operator=(const CNestedInstallerDialogFactory&) = delete;

    CNestedInstallerDialog* CreatePage(CTopDialog* frame) override { return new Page(N, frame); }
};
