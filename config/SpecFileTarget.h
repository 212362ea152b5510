#pragma once
// What applying a spec file asks of the loaded distribution and the application: its features,
// its folder check and target paths, and the detailed install log. The application implements it.
#include "toolbox/WinApi.h"

class SpecFileTarget
{
public:
    virtual ~SpecFileTarget() = default;

    virtual bool HasFeature(const WCHAR* feature) = 0;
    // False when the feature has no folder to configure; else the folder becomes its target.
    virtual bool SetFeatureDirectory(const WCHAR* feature, const WCHAR* path) = 0;
    // The distribution's folder check for a directory property; a folder that passes becomes its
    // target path. False, and nothing set, for a folder the check or Windows Installer refuses.
    virtual bool SetCheckedTargetPath(const WCHAR* property, const WCHAR* path) = 0;
    // Records a folder set from the spec file; never raises.
    virtual void SetDetailedLogDirectoryDirItem(const WCHAR* property, const WCHAR* path) = 0;
};
