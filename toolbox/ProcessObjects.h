#pragma once
// The toolbox's process-wide objects of this module, built in one fixed order before the program's
// entry point and released in the reverse order at exit. Their order is the order of the members
// below: the libraries and the functions bound from them first, then the AutoPlay lock, and last
// the holder of the log channel, so that the channel goes first at exit. (The process-wide
// installer object of the Windows Installer wrappers is built before all of these by its owner.)
#include <memory>

#include "toolbox/CriticalSection.h"
#include "toolbox/DynamicFunc.h"

namespace TavoToolbox
{

class TavoOutputData;

// This module's view of the shared log channel.
struct OutputHolder
{
    OutputHolder() = default;
    ~OutputHolder();
    OutputHolder(const OutputHolder&) = delete;
    OutputHolder& operator=(const OutputHolder&) = delete;

    bool owned = false;
    TavoOutputData* data = nullptr;
};

class ProcessObjects
{
public:
    static ProcessObjects& Get();

    DynamicLib kernel32{u"kernel32.dll"};
    DynamicLib shlwapi{u"shlwapi.dll"};
    DynamicLib psapi{u"psapi.dll"};
    DynamicFunc<int> enumProcessModules{&psapi, "EnumProcessModules"};
    DynamicSdkFunc<int> copyFileEx{&kernel32, "CopyFileEx"};
    DynamicSdkFunc<int> moveFileWithProgress{&kernel32, "MoveFileWithProgress"};
    DynamicSdkFunc<WCHAR*> pathAddBackslash{&shlwapi, "PathAddBackslash"};
    DynamicSdkFunc<int> getVolumePathName{&kernel32, "GetVolumePathName"};
    DynamicSdkFunc<int> pathIsRelative{&shlwapi, "PathIsRelative"};
    DynamicSdkFunc<WCHAR*> pathRemoveBackslash{&shlwapi, "PathRemoveBackslash"};
    DynamicSdkFunc<long> urlEscape{&shlwapi, "UrlEscape"};
    DynamicSdkFunc<int> pathIsUNC{&shlwapi, "PathIsUNC"};
    DynamicSdkFunc<int> getModuleHandleEx{&kernel32, "GetModuleHandleEx"};
    DynamicSdkFunc<unsigned int> pathGetCharType{&shlwapi, "PathGetCharType"};
    const std::u16string fat32{u"FAT32"};
    const std::u16string ntfs{u"NTFS"};
    DynamicLib versionDll{u"version.dll"};
    DynamicSdkFunc<unsigned long> getFileVersionInfoSize{&versionDll, "GetFileVersionInfoSize"};
    DynamicSdkFunc<int> getFileVersionInfo{&versionDll, "GetFileVersionInfo"};
    DynamicSdkFunc<int> verQueryValue{&versionDll, "VerQueryValue"};
    std::unique_ptr<CriticalSection> autoPlayLock{new (std::nothrow) CriticalSection};
    OutputHolder output;

private:
    ProcessObjects() = default;
};

}  // namespace TavoToolbox
