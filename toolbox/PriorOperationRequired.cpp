/*
 * Builds the out-of-sequence error from two texts, which are moved into members, and writes them
 * into the message on request by argument number.
 */
#include "toolbox/PriorOperationRequired.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

PriorOperationRequired::PriorOperationRequired(const char* file, int line,
                                               ZTInstallerError::ArgumentText operation,
                                               ZTInstallerError::ArgumentText prior, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_operation(std::move(operation)),
      m_prior(std::move(prior))
{
}

bool PriorOperationRequired::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        // The numbers must match the placeholders in the message: 1 is the operation, 2 the prior
        // one. Others go to the shared handler.
        case 1:
            stream << m_operation;
            return true;
        case 2:
            stream << m_prior;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
