/*
 * Carries a Windows Installer failure and the name of what was being opened, and writes them out
 * as arguments %1 and %2 when the message texts are built.
 */
#include "msi/InstallSessionOpenError.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

InstallSessionOpenError::InstallSessionOpenError(const char* file, int line, const MsiInstallerError& error,
                                                 ZTInstallerError::ArgumentText what, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_error(error),
      m_what(std::move(what))
{
}

bool InstallSessionOpenError::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
        {
            MsiOmegaString description;
            m_error.Describe(description);
            // The cast prints the code as unsigned, so -2 appears as 4294967294.
            stream << u"Msi Error: " << static_cast<DWORD>(m_error.GetErrorCode()) << u"\r\nError Record: "
                   << description.c_str();
            return true;
        }
        case 2:
            stream << m_what;
            return true;
        default:
            // A template asking for another number, such as %3, gets a marker text instead of
            // failing.
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
