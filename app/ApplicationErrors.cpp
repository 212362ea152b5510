/*
 * Defines start-up errors that are shown through numbered resource messages. Each constructor
 * passes its message number and the resource module to the base class and keeps the values the
 * text needs; WriteMessageArgument later writes them when the text is put together. Its numbers
 * must match the %1 and %2 of the message.
 */
#include "app/ApplicationErrors.h"

#include "toolbox/InstallerResourceModule.h"

MutexNotGrabbed::MutexNotGrabbed(const char* file, int line)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr)
{
}

// This message takes no arguments, so any number asked for is an invalid one.
bool MutexNotGrabbed::WriteMessageArgument(int, ZTInstallerError::MessageStream& stream) const
{
    return ZTInstallerError::WriteInvalidArgument(stream);
}

MissingOSReq::MissingOSReq(const char* file, int line, ZTInstallerError::ArgumentText userText,
                           ZTInstallerError::ArgumentText detail, const WCHAR* debugText)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_userText(std::move(userText)),
      m_detail(std::move(detail))
{
}

bool MissingOSReq::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_userText;
            return true;
        // Argument 2 is also what the default debug text "%2" refers to, so the detail reaches
        // that text through here.
        case 2:
            stream << m_detail;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

DlgCreateError::DlgCreateError(const char* file, int line, ZTInstallerError::ArgumentText window,
                               DWORD windowsError, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_window(std::move(window)),
      m_windowsError(windowsError)
{
}

bool DlgCreateError::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_window;
            return true;
        case 2:
            stream << static_cast<unsigned long>(m_windowsError);
            return true;
        default:
            // Numbers other than 1 and 2 go to the base class, which decides what stands in for
            // them.
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
