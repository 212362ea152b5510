#pragma once
// The current resource module of the run: the program until the configuration loads its localized
// standard resources, from which dialogs, strings and the installer errors' messages then come.
#include <string>

#include "toolbox/WinApi.h"

// The program's own module while nothing else was set.
HMODULE GetCurrentResourceModule();
// Null makes the program current again. Also answers the toolbox's installer-module hook.
void SetCurrentResourceModule(HMODULE module);
// A string of the current resource module, else of the program; empty when neither has it.
std::u16string LoadSetupString(UINT id);
