#pragma once
// Every file of a cabinet into a folder in one call.
#include "toolbox/WinApi.h"

// False on any failure.
bool ExtractCabinetFile(const WCHAR* cabinetPath, const WCHAR* targetFolder);
