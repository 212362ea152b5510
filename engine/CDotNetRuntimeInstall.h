#pragma once
// The .NET prerequisites, before the distribution loads: .NET 3.5 through the system's optional
// feature tool, one .NET 4.x release with the installer the distribution carries, and the restart
// .NET 4 may ask for. The result becomes the run's exit code when it is not 0.
#include <string>

#include "config/CConfigInfo.h"

class ArdoLogOStream;
class DistributionHost;

class CDotNetRuntimeInstall
{
public:
    // Install modes: silent, basic (no questions), full.
    enum Mode
    {
        ModeSilent = 0,
        ModeBasic = 1,
        ModeFull = 4,
    };

    CDotNetRuntimeInstall(CConfigInfo& config, DistributionHost& host);
    virtual ~CDotNetRuntimeInstall() = default;

    int DoPreInstall();
    int DoDotNet35PreInstall();
    int DoDotNet40PreInstall();
    int InstallDotNet35(int mode);
    int InstallDotNet40(int mode);
    bool RunDotNet40Exe(int mode, DWORD& exitCode);
    bool CheckWIC(bool showBox);
    int HandleDotNet40Reboot(int mode);
    int ScheduleRebootAndExit();
    bool IsLinkedRun();
    // The run's UI level as an install mode; level 2 ("without modal boxes") asks nothing either.
    int MappedMode() const;

private:
    ArdoLogOStream& Log(int level);
    std::u16string Message(UINT id, const std::u16string& one = u"", const std::u16string& two = u"") const;
    int Box(const std::u16string& text, UINT style) const;
    bool IsOem() const;
    bool PropertyOverrideIsOne(const WCHAR* name) const;
    void RequireMode(int mode, const char16_t* function, int line);

    CConfigInfo& m_config;
    DistributionHost& m_host;
    const CConfigInfo::DotNetPreinstall* m_info;
    std::u16string m_release;
};
