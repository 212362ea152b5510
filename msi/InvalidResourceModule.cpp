/*
 * Carries a module path and a Windows error into the installer's error system and writes them into
 * the message when it is rendered.
 */
#include "msi/InvalidResourceModule.h"

#include <utility>

#include "toolbox/InstallerResourceModule.h"

InvalidResourceModule::InvalidResourceModule(const char* file, int line, ZTInstallerError::ArgumentText path,
                                             const WindowsError& error, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_path(std::move(path)),
      m_error(error)
{
}

bool InvalidResourceModule::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_path;
            return true;
        case 2:
        {
            // The description is fetched only now, while the message is being written. With error
            // code 5 the argument begins "Windows Error 5: ".
            MsiOmegaString description;
            m_error.Describe(description);
            stream << u"Windows Error " << m_error.GetErrorCode() << u": " << description.c_str();
            return true;
        }
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
