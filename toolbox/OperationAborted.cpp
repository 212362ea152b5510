/*
 * Builds the aborted-operation error and supplies its message text: the base class gets the
 * message id and resource module, and WriteMessageArgument fills in the stored operation.
 */
#include "toolbox/OperationAborted.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

OperationAborted::OperationAborted(const char* file, int line, ZTInstallerError::ArgumentText text,
                                   const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_text(std::move(text))
{
}

bool OperationAborted::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_text;
            return true;
        // This message has one argument; any other number is left to the shared handler.
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
