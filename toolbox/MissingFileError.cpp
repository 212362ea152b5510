/*
 * Builds the error from its message id and the list of files, and supplies that list when the
 * message text asks for argument 1. Other numbers are left to the shared invalid-argument writer,
 * whose result is returned.
 */
#include "toolbox/MissingFileError.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

MissingFileError::MissingFileError(const char* file, int line, ZTInstallerError::ArgumentText files,
                                   const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_files(std::move(files))
{
}

bool MissingFileError::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_files;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
