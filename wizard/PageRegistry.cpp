#include "wizard/PageRegistry.h"

#include <map>

#include "engine/DistributionErrors.h"

namespace
{

struct DialogInfoEntry
{
    INestedInstallerDialogFactory* pageFactory;
    const WCHAR* sectionName;
    CConfigInfo::IDialogConfigFactory* configFactory;
    int uiModeMask;
};

using DialogInfoMap = std::map<int, DialogInfoEntry>;

// Made by the first registration and deleted by the last removal; null before and after.
DialogInfoMap* M_DialogInfoMap = nullptr;

constexpr const char* SourceFile = ".\\NestedInstallerDialog";

const DialogInfoEntry& FindEntry(int page, int missingLine, int unregisteredLine)
{
    if (M_DialogInfoMap == nullptr)
    {
        throw UninitializedObject(SourceFile, missingLine, typeid(DialogInfoMap), u"M_DialogInfoMap",
                                  u"Object '%2' of type %1 has not been initialized.");
    }
    const auto found = M_DialogInfoMap->find(page);
    if (found == M_DialogInfoMap->end())
    {
        throw ValueOutOfRange(SourceFile, unregisteredLine, u"id", page, u"%1=%2");
    }
    return found->second;
}

// The pages of the wizard and where their configurations live. The page windows join with the
// wizard frame; until then the registrations carry no page factory.
struct PageRegistration
{
    int page;
    const WCHAR* section;
    int mask;
};

constexpr PageRegistration kPages[] = {
    {eWelcome, u"Welcome", 39},
    {eUserInfo, u"UserInfo", 4},
    {eFeatureInfo1, u"FeatureInfo1", 4},
    {eSingleDirectory, u"SingleDirectory", 4},
    {eInstallationType, u"InstallationType", 4},
    {eFeatureTree, u"FeatureTree", 20},
    {eFeatureInfo, u"FeatureInfo", 20},
    {ePhoneHome, u"PhoneHome", 20},
    {eLicense, u"License", 20},
    {eLicense2, u"License2", 20},
    {eLicense3, u"License2", 20},
    {eZTCertificate, u"ZTCertificate", 4},
    {eWinFastStartup, u"WinFastStartup", 4},
    {eConfirmStart, u"ConfirmStart", 20},
    {eProgress, u"Progress", 63},
    {eEndExecute, u"EndExecute", 61},
    {eEnd, u"End", 4},
};

struct RegisteredPages
{
    RegisteredPages()
    {
        for (const PageRegistration& page : kPages)
        {
            RegisterPageFactory(page.page, nullptr, page.mask, page.section,
                                new CConfigInfo::DialogInfoFactory());
        }
    }
    ~RegisteredPages()
    {
        for (const PageRegistration& page : kPages)
        {
            CConfigInfo::IDialogConfigFactory* factory = nullptr;
            UnregisterPageFactory(page.page, factory);
            delete factory;
        }
    }
} g_registeredPages;

}  // namespace

void RegisterPageFactory(int page, INestedInstallerDialogFactory* pageFactory, int uiModeMask,
                         const WCHAR* sectionName, CConfigInfo::IDialogConfigFactory* configFactory)
{
    if (M_DialogInfoMap == nullptr)
    {
        M_DialogInfoMap = new DialogInfoMap();
    }
    M_DialogInfoMap->emplace(page, DialogInfoEntry{pageFactory, sectionName, configFactory, uiModeMask});
}

void UnregisterPageFactory(int page, CConfigInfo::IDialogConfigFactory*& configFactory)
{
    if (M_DialogInfoMap == nullptr)
    {
        return;
    }
    const auto found = M_DialogInfoMap->find(page);
    if (found == M_DialogInfoMap->end())
    {
        return;
    }
    configFactory = found->second.configFactory;
    M_DialogInfoMap->erase(found);
    if (M_DialogInfoMap->empty())
    {
        delete M_DialogInfoMap;
        M_DialogInfoMap = nullptr;
    }
}

int NextPage(int page)
{
    if (M_DialogInfoMap == nullptr || M_DialogInfoMap->empty())
    {
        return 0;
    }
    if (page == 0)
    {
        return M_DialogInfoMap->begin()->first;
    }
    auto found = M_DialogInfoMap->find(page);
    if (found == M_DialogInfoMap->end())
    {
        throw ValueOutOfRange(SourceFile, 537, u"current", page, u"%1=%2");
    }
    ++found;
    return found == M_DialogInfoMap->end() ? 0 : found->first;
}

CConfigInfo::DialogInfo* CreatePageConfig(int page, CConfigInfo& config)
{
    const DialogInfoEntry& entry = FindEntry(page, 562, 557);
    return entry.configFactory->Create(config, entry.sectionName);
}

bool IsPageUsedInMode(int page, int uiLevel)
{
    return (FindEntry(page, 586, 581).uiModeMask & uiLevel) != 0;
}
