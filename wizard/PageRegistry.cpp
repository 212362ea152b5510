/*
 * Keeps one map from page id to page factory, section name, configuration factory and mode mask.
 * Static objects fill it through RegisterPageFactory before the entry point runs and empty it
 * through UnregisterPageFactory at exit, and the lookups in between read the shared
 * M_DialogInfoMap. That pointer starts as a constant null and the map is made on demand, so it
 * does not matter which source file's static objects are constructed first. Nothing here locks the
 * map.
 */
#include "wizard/PageRegistry.h"

#include <map>

#include "config/PageConfigs.h"
#include "engine/DistributionErrors.h"
#include "toolbox/ObjectNotFound.h"
#include "wizard/CWelcomeDialog.h"

namespace
{

struct DialogInfoEntry
{
    // Not owned, and null for a page without a page object. The section name is kept as a bare
    // pointer too, so its text must outlive the entry.
    INestedInstallerDialogFactory* pageFactory;
    const WCHAR* sectionName;
    CConfigInfo::IDialogConfigFactory* configFactory;
    int uiModeMask;
};

using DialogInfoMap = std::map<int, DialogInfoEntry>;

// Made by the first registration and deleted by the last removal; null before and after.
DialogInfoMap* M_DialogInfoMap = nullptr;

constexpr const char* SourceFile = ".\\NestedInstallerDialog";

// The two numbers go into the exception, the first for a missing registry and the second for an
// unknown id, so that the failures of different callers can be told apart. The reference stays
// valid until the page is unregistered.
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

// Pages built into this program register with their factories; the others keep their place in the
// order and their configurations, without a page.
CNestedInstallerDialogFactory<eWelcome, CWelcomeDialog> g_welcomePage(
    39, u"Welcome", new CConfigInfo::WelcomeDialogInfoFactory());

struct PageRegistration
{
    int page;
    const WCHAR* section;
    int mask;
    CConfigInfo::IDialogConfigFactory* (*configFactory)();
};

// Gives each configuration factory type a plain function address, so the table below can be
// constexpr and a factory is allocated only when its page is registered.
template <class Factory>
CConfigInfo::IDialogConfigFactory* Make()
{
    return new Factory();
}

// The mask is a set of bits tested against the UI level: 20 is 16 + 4, and 61 lacks only bit 2 of
// the six bits in 63. eLicense2 and eLicense3 deliberately name one section, so both read the same
// settings.
constexpr PageRegistration kUnbuiltPages[] = {
    {eUserInfo, u"UserInfo", 4, &Make<CConfigInfo::UserInfoDialogInfoFactory>},
    {eFeatureInfo1, u"FeatureInfo1", 4, &Make<CConfigInfo::DialogInfoFactory>},
    {eSingleDirectory, u"SingleDirectory", 4, &Make<CConfigInfo::SingleDirectoryDialogInfoFactory>},
    {eInstallationType, u"InstallationType", 4, &Make<CConfigInfo::InstallTypeDialogInfoFactory>},
    {eFeatureTree, u"FeatureTree", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {eFeatureInfo, u"FeatureInfo", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {ePhoneHome, u"PhoneHome", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {eLicense, u"License", 20, &Make<CConfigInfo::LicenseDialogInfoFactory>},
    {eLicense2, u"License2", 20, &Make<CConfigInfo::LicenseDialogInfoFactory>},
    {eLicense3, u"License2", 20, &Make<CConfigInfo::LicenseDialogInfoFactory>},
    {eZTCertificate, u"ZTCertificate", 4, &Make<CConfigInfo::DialogInfoFactory>},
    {eWinFastStartup, u"WinFastStartup", 4, &Make<CConfigInfo::WinFastStartupDialogInfoFactory>},
    {eConfirmStart, u"ConfirmStart", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {eProgress, u"Progress", 63, &Make<CConfigInfo::DialogInfoFactory>},
    {eEndExecute, u"EndExecute", 61, &Make<CConfigInfo::DialogInfoFactory>},
    {eEnd, u"End", 4, &Make<CConfigInfo::EndDialogInfoFactory>},
};

// Defined after g_welcomePage, so it is constructed later and destroyed earlier; the welcome
// page's own destructor then finds its entry still there.
struct UnbuiltPages
{
    UnbuiltPages()
    {
        for (const PageRegistration& page : kUnbuiltPages)
        {
            RegisterPageFactory(page.page, nullptr, page.mask, page.section, page.configFactory());
        }
    }
    ~UnbuiltPages()
    {
        for (const PageRegistration& page : kUnbuiltPages)
        {
            // Must start as null: UnregisterPageFactory leaves it alone when the page is already
            // gone, and the delete then does nothing.
            CConfigInfo::IDialogConfigFactory* factory = nullptr;
            UnregisterPageFactory(page.page, factory);
            delete factory;
        }
    }
} g_unbuiltPages;

}  // namespace

void RegisterPageFactory(int page, INestedInstallerDialogFactory* pageFactory, int uiModeMask,
                         const WCHAR* sectionName, CConfigInfo::IDialogConfigFactory* configFactory)
{
    if (M_DialogInfoMap == nullptr)
    {
        M_DialogInfoMap = new DialogInfoMap();
    }
    // emplace never overwrites; for an id already present it answers the existing entry, which the
    // code below then judges.
    const auto [entry, added] =
        M_DialogInfoMap->emplace(page, DialogInfoEntry{pageFactory, sectionName, configFactory, uiModeMask});
    if (added)
    {
        return;
    }
    // The registry owns every configuration factory handed to it: a built page replaces an
    // unbuilt one's entry, and a second registration of a page keeps the first and drops its own.
    if (entry->second.pageFactory == nullptr && pageFactory != nullptr)
    {
        // The old factory goes first, because the assignment overwrites the only pointer the
        // registry has to it.
        delete entry->second.configFactory;
        entry->second = DialogInfoEntry{pageFactory, sectionName, configFactory, uiModeMask};
    }
    else
    {
        delete configFactory;
    }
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
    // Ownership passes to the caller here; erasing the entry frees neither factory.
    configFactory = found->second.configFactory;
    M_DialogInfoMap->erase(found);
    if (M_DialogInfoMap->empty())
    {
        delete M_DialogInfoMap;
        // Back to null, so that a later registration makes a new map and lookups can tell that
        // there is none.
        M_DialogInfoMap = nullptr;
    }
}

// Zero is both the start and the end of the walk, so it cannot serve as a page id. Gaps are
// skipped: after 2 comes 4. Without a registry the answer is 0 for any argument, with no error.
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

// The caller owns the result.
CConfigInfo::DialogInfo* CreatePageConfig(int page, CConfigInfo& config)
{
    const DialogInfoEntry& entry = FindEntry(page, 562, 557);
    return entry.configFactory->Create(config, entry.sectionName);
}

// One common bit is enough: mask 20 with level 16 gives 16, so the page is used; mask 4 with level
// 1 gives 0.
bool IsPageUsedInMode(int page, int uiLevel)
{
    return (FindEntry(page, 586, 581).uiModeMask & uiLevel) != 0;
}

CNestedInstallerDialog* CreatePage(int page, CTopDialog* frame)
{
    const auto found = M_DialogInfoMap != nullptr ? M_DialogInfoMap->find(page) : DialogInfoMap::iterator();
    // The null test must come first: without a map, found is a default iterator that may not be
    // compared with end().
    if (M_DialogInfoMap == nullptr || found == M_DialogInfoMap->end())
    {
        // The longest int has 11 characters, so 16 leaves room for the terminator.
        WCHAR id[16];
        _snwprintf(id, 16, u"%d", page);
        throw ObjectNotFound(SourceFile, 476, typeid(DialogInfoEntry), u"eDialogState", id,
                             u"No dialog matches %2=%3");
    }
    return found->second.pageFactory != nullptr ? found->second.pageFactory->CreatePage(frame) : nullptr;
}
