#pragma once
// The keys a new machine holds: those of Windows that callers read (version, folders, shell
// folders, environment, code pages, the current user's profile), filled from machine.ini.
#include <string>

#include "minwindef.h"

namespace winplatform
{
class Machine;
}

namespace winplatform::registry
{

class Store;

// The security identifier under HKEY_USERS that HKEY_CURRENT_USER stands for.
inline constexpr char16_t kCurrentUserSid[] = u"S-1-5-21-3061185923-2719245160-1530451637-1001";

// Runs inside the transaction that creates the database.
LSTATUS SeedDefaultKeys(Store& store, const Machine& machine);

// Copies machine.ini's facts (Windows version, computer name, code pages, languages, DPI) into the
// values that hold them again, in one transaction; other keys and values stay as they are.
LSTATUS RefreshMachineFacts(Store& store, const Machine& machine);

}  // namespace winplatform::registry
