/*
 * Fills a test host's page map, in which the host's NextPage finds the following id and
 * CreatePageConfig finds the factory to call with the page's base name. Registration must come
 * before a configuration asks the host for pages, since an empty map makes NextPage return 0.
 */
#pragma once
// The wizard's pages as the configuration's tests register them: page id, base name and the
// configuration factory of each, without page windows.
#include "config/ConfigTestSupport.h"
#include "config/PageConfigs.h"

template <class Factory>
std::shared_ptr<CConfigInfo::IDialogConfigFactory> MakePageConfigFactory()
{
    return std::make_shared<Factory>();
}

// Replaces the whole map, so earlier registrations are lost. Ids may have gaps: NextPage(2) gives
// 5, and NextPage(18) gives 0 for the end.
inline void RegisterPageConfigs(ConfigTestHost& host)
{
    host.pages = {
        {1, {u"Welcome", MakePageConfigFactory<CConfigInfo::WelcomeDialogInfoFactory>()}},
        {2, {u"UserInfo", MakePageConfigFactory<CConfigInfo::UserInfoDialogInfoFactory>()}},
        {5, {u"SingleDirectory", MakePageConfigFactory<CConfigInfo::SingleDirectoryDialogInfoFactory>()}},
        {6, {u"InstallationType", MakePageConfigFactory<CConfigInfo::InstallTypeDialogInfoFactory>()}},
        {10, {u"License", MakePageConfigFactory<CConfigInfo::LicenseDialogInfoFactory>()}},
        {11, {u"License2", MakePageConfigFactory<CConfigInfo::LicenseDialogInfoFactory>()}},
        {12, {u"License2", MakePageConfigFactory<CConfigInfo::LicenseDialogInfoFactory>()}},
        {14, {u"WinFastStartup", MakePageConfigFactory<CConfigInfo::WinFastStartupDialogInfoFactory>()}},
        {15, {u"ConfirmStart", MakePageConfigFactory<CConfigInfo::DialogInfoFactory>()}},
        {18, {u"End", MakePageConfigFactory<CConfigInfo::EndDialogInfoFactory>()}},
    };
}
