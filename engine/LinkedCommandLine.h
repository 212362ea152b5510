#pragma once
// The command line a master gives its linked slave.
#include <map>
#include <string>

#include "windows.h"

struct LinkedCommandLine
{
    std::u16string Program;
    // " /level n" when chosen and not 0.
    bool LevelChosen = false;
    int Level = 0;
    HWND Master = nullptr;
    // The run's log switch word ("l*v") and log file; no log switch without a file.
    std::u16string LogSwitch;
    std::u16string LogFile;
    std::u16string SpecFile;
    std::map<std::u16string, std::u16string> Properties;
    // Only slaves new enough to know the switch get the accepted licences.
    bool PassLicences = false;
    std::map<std::u16string, std::u16string> Licences;

    std::u16string Build() const;
};

// The text inside double quotes as the slave's argument splitting reads it back: a quote is
// escaped, and backslashes before a quote or the closing quote are doubled.
std::u16string QuoteArgument(const std::u16string& text);
