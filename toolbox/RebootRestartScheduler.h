#pragma once
// The value under the machine's Run key (RunOnce on 32-bit Windows 7) that starts the installer
// again after a reboot. The stored command never holds property values from the command line in
// clear: they may be passwords, and the Run key is readable by every user.
#include <string>

#include "toolbox/WinApi.h"

class RebootRestartScheduler
{
public:
    // Writes "\"<program>\" <arguments>" under `valueName`; a Windows error code, 0 on success, and
    // what happened in `message`.
    static LONG SetRestartKey(const WCHAR* valueName, const WCHAR* arguments, std::u16string& message);
    // Removes the value; 2 when there was none. `message` is set only when the key cannot be opened.
    static LONG DeleteRestartKey(const WCHAR* valueName, std::u16string& message);
    // The key the value lives under on this machine, and on a given Windows version (major * 100 +
    // minor) inside or outside WOW64.
    static const WCHAR* GetRunKeyName();
    static const WCHAR* GetRunKeyName(int windowsVersion, bool wow64);
    // The arguments with the value of every property of a "/prop" list replaced by asterisks.
    static std::u16string MaskPropertyValues(const WCHAR* arguments);
};

namespace TavoToolbox
{

// The framework folder: the nearest folder named "KLF" above the program, else "export\daily\KLF"
// beside the "src" folder of a development tree, else the empty path.
class StrictPath;
void FindKLFFolder(StrictPath& out);
// The same for a program at `program`.
void FindKLFFolderFrom(const WCHAR* program, StrictPath& out);

}  // namespace TavoToolbox
