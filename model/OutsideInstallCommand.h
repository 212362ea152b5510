#pragma once
// One install step of an outside-installer part: an outside Windows Installer package or program
// for one fake feature whose state changes.
#include <string>

struct OutsideInstallCommand
{
    std::u16string Title;
    std::u16string MsiPath;  // relative to the folder of the part's package
    std::u16string Command;
    bool IsMsi = false;
    bool IgnoreExitCode = false;
    int OrderPreference = 0;  // -1 before the other parts, 1 after them, 0 no preference
    int State = 0;
};
