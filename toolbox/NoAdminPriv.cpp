/*
 * Builds the error from its message id; the message takes no arguments, so every argument number
 * is answered as invalid.
 */
#include "toolbox/NoAdminPriv.h"

#include "toolbox/InstallerResourceModule.h"

NoAdminPriv::NoAdminPriv(const char* file, int line, const WCHAR* debugText)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText)
{
}

bool NoAdminPriv::WriteMessageArgument(int, ZTInstallerError::MessageStream& stream) const
{
    return ZTInstallerError::WriteInvalidArgument(stream);
}
