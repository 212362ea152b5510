/*
 * Builds the error from a type and two texts and writes them as message arguments 1 to 3; other
 * numbers go to the shared invalid-argument writer.
 */
#include "toolbox/ObjectNotFound.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

ObjectNotFound::ObjectNotFound(const char* file, int line, const std::type_info& type,
                               ZTInstallerError::ArgumentText first, ZTInstallerError::ArgumentText second,
                               const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_type(&type),
      m_first(std::move(first)),
      m_second(std::move(second))
{
}

bool ObjectNotFound::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            ZTInstallerError::WriteTypeName(stream, *m_type);
            return true;
        case 2:
            stream << m_first;
            return true;
        case 3:
            stream << m_second;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
