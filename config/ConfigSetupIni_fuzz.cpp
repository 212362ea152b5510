// Any bytes as a distribution's setup.ini, through the five load steps (with every page's
// configuration), and the same bytes split at NUL characters as a command line. Problems must end as
// installer errors, never as crashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ConfigTestPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DistributionFolder folder("fuzz");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    folder.Write("setup.ini", bytes);

    CurrentFolderGuard guard;
    ConfigTestHost host;
    RegisterPageConfigs(host);
    std::vector<std::u16string> arguments{u"setup.exe"};
    for (char c : bytes)
    {
        if (c == '\0')
        {
            arguments.emplace_back();
        }
        else
        {
            arguments.back().push_back(static_cast<unsigned char>(c));
        }
    }
    std::vector<const WCHAR*> argv;
    for (const std::u16string& argument : arguments)
    {
        argv.push_back(argument.c_str());
    }
    AfxParseCommandLine(host.cmdLine, static_cast<int>(argv.size()), argv.data());
    host.rootPath = folder.Root();

    CConfigInfo config(host);
    using Step = void (CConfigInfo::*)();
    for (Step step :
         {&CConfigInfo::PrePopulateInfo, &CConfigInfo::LoadLanguageResource, &CConfigInfo::PopulateDotNetInfo,
          &CConfigInfo::PopulateDialogInfo, &CConfigInfo::Populate})
    {
        try
        {
            if (step == &CConfigInfo::PrePopulateInfo)
            {
                config.SetIniFile(folder.Root().c_str(), u"setup.ini");
            }
            (config.*step)();
        }
        catch (const ZTInstallerError::IInstallerError&)
        {
        }
    }
    config.UnloadResourceModules();
    return 0;
}
