#pragma once
// What the feature model asks of the application that runs it: the installer log, the run's
// install level and modes, the spec file's answers, the linked distributions of the configuration
// and the detailed install log. The application implements it; tests bring their own.
#include <string>

#include "toolbox/WinApi.h"

class ArdoLogOStream;
class CLinkedDistribution;
class CSpecFileProcessor;

class FeatureHost
{
public:
    virtual ~FeatureHost() = default;

    // The installer log at a level (2 errors, 16 progress) and wrap width.
    virtual ArdoLogOStream& Log(int level, unsigned wrap) = 0;
    // The command line's level when given, else the distribution's default.
    virtual int GetInstallLevel() const = 0;
    // The run changes an installed distribution.
    virtual bool IsMaintenanceMode() = 0;
    // The run-wide text that, like maintenance mode, starts linked menus on their first "not
    // installed" item; empty by default.
    virtual std::u16string GetLinkedMenuResetText() = 0;
    // The command line asks to reinstall.
    virtual bool IsReinstallRequested() = 0;
    // The spec file's answers; null when the run has none.
    virtual CSpecFileProcessor* GetSpecFileProcessor() = 0;
    // The configuration's linked distribution of that name; raises ObjectNotFound when none.
    virtual CLinkedDistribution& FindLinkedDistribution(const WCHAR* name) = 0;
    // Records a feature's folder change in the detailed install log; never raises.
    virtual void SetDetailedLogDirectoryFeatureItem(const WCHAR* feature, const WCHAR* directory,
                                                    const WCHAR* path) = 0;
    // Records an installed package's file name and its result in the detailed install log; never
    // raises. Hosts without a detailed log have nothing to record.
    virtual void SetDetailedLogMSIItem(const WCHAR* package, const WCHAR* result)
    {
        (void)package;
        (void)result;
    }
};
