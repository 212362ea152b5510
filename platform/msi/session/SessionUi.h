#pragma once
// The process's UI settings as a new session sees them.

namespace winplatform::msi
{

// The UILevel property of a new session: the level MsiSetInternalUI set (5 for the default).
int CurrentUILevelProperty();

}  // namespace winplatform::msi
