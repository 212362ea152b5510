#pragma once
// The run's property overrides: the command line's "prop" pairs first, then the configuration's
// [MergedProperties]. The application answers the question; the command line asks it through this
// hook, since it sits below the application.
#include <string>

#include "toolbox/WinApi.h"

using PropertyOverrideLookup = bool (*)(const WCHAR* name, std::u16string& value);
void SetPropertyOverrideLookup(PropertyOverrideLookup lookup);
// False with an empty value when no lookup is registered or the name has no override.
bool LookupPropertyOverride(const WCHAR* name, std::u16string& value);
