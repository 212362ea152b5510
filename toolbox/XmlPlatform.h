#pragma once
// The XML library's platform: initialised while any XML object of the toolbox lives, counted per
// process. Every parser, document and writer of the toolbox uses the manager GetXmlMemoryManager
// answers.
#include "toolbox/WinApi.h"

#include <xercesc/framework/MemoryManager.hpp>

#include "toolbox/StrictPath.h"

namespace TavoToolbox
{

// Takes one use of the platform and initialises it on the first; raises -20 "Unable to initialize
// Xerces." when the library refuses, and then gives the use back so that a later use tries again.
void InitializeXml();
// Gives one use back and terminates the platform with the last. Never raises.
void UninitializeXml();
// The number of uses held now.
LONG GetXmlPlatformUseCount();
// One manager for the life of the process: objects the library made (its exceptions, say) may be
// freed after the platform was terminated, so the manager must outlive every termination.
xercesc::MemoryManager* GetXmlMemoryManager();

// The path of a shared copy of the library, from the registry; path stays as it was when the
// copy is not installed. Raises -32 when the value is unreadable or names no file.
void GetXercesDllPath(StrictPath& path);

namespace XmlTesting
{
// Makes the next initialisation of the platform fail as a refusing library would.
void FailNextInitialization();
}  // namespace XmlTesting

}  // namespace TavoToolbox
