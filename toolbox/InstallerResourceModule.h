#pragma once
// Where the installer's error classes load their user messages from: the configuration's localized
// resource module when the application has one loaded, else the program itself. The application
// registers the question; the toolbox answers with the program's module until then.
#include "toolbox/WinApi.h"

namespace ZTInstallerError
{
// Takes the error code and answers the module whose string table holds the error's message.
using ResourceModuleProvider = HMODULE (*)(LONG errorCode);
}  // namespace ZTInstallerError

// The application's answer: the localized resource module, or null when there is none (yet).
using InstallerResourceModuleHook = HMODULE (*)();
void SetInstallerResourceModuleHook(InstallerResourceModuleHook hook);

// The provider every installer error class passes to its base. Ignores the error code; never fails.
HMODULE GetInstallerResourceModule(LONG errorCode);
