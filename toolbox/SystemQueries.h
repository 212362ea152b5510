#pragma once
// A few questions of the system: the maker's shared folder, the browser's major version, the file
// name of the Windows Installer 4.5 package for this Windows, and a volume's file-system name.
#include <string>

#include "toolbox/StrictPath.h"
#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// The folder of "ZTSHAREDDIR" under HKLM\SOFTWARE\Velmora\Common\Installer. On failure: the Windows
// error (-12) with `raise`, else `out` stays as it was.
void GetSharedDirectory(StrictPath& out, bool raise);
// The leading number of the browser's "Version" value; 0 when it cannot be read.
int GetIEVersion();
// The redistributable's file name for the running Windows; `out` unchanged on other versions.
void GetMsi45PackageName(std::u16string& out);
// "NTFS" and the like for a volume root; empty when the volume does not answer.
std::u16string GetVolumeFileSystemName(const WCHAR* root);

}  // namespace TavoToolbox
