/*
 * Builds the error from its message id and keeps the path, which it writes as message argument 1.
 * Any other number goes to the shared invalid-argument writer.
 */
#include "toolbox/NoIniFile.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

NoIniFile::NoIniFile(const char* file, int line, ZTInstallerError::ArgumentText path, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_path(std::move(path))
{
}

bool NoIniFile::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_path;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
