#pragma once
// The current resource module of the run: the program until the configuration loads its localized
// standard resources, from which dialogs, strings and the installer errors' messages then come.
#include "toolbox/WinApi.h"

// The program's own module while nothing else was set.
HMODULE GetCurrentResourceModule();
// Null makes the program current again. Also answers the toolbox's installer-module hook.
void SetCurrentResourceModule(HMODULE module);
