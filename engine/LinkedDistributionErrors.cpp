/*
 * Builds the two launch errors and fills the numbered places of their messages. The constructors
 * keep the arguments as members, and WriteMessageArgument later streams the one that a place asks
 * for. Numbers outside a class's range are handed to WriteInvalidArgument.
 */
#include "engine/LinkedDistributionErrors.h"

// The caller passes the debug text because several different checks throw this error; the message
// id stays 12005 for all of them.
LinkedDistVolumeInvalid::LinkedDistVolumeInvalid(const char* file, int line, const WCHAR* debugText,
                                                 ZTInstallerError::ArgumentText title,
                                                 ZTInstallerError::ArgumentText folder,
                                                 ZTInstallerError::ArgumentText idFile,
                                                 ZTInstallerError::ArgumentText guid,
                                                 ZTInstallerError::ArgumentText program)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_title(std::move(title)),
      m_folder(std::move(folder)),
      m_idFile(std::move(idFile)),
      m_guid(std::move(guid)),
      m_program(std::move(program))
{
}

bool LinkedDistVolumeInvalid::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    // The order of this array is the numbering of the places: %1 is the title at index 0, %5 the
    // program at index 4.
    const ZTInstallerError::ArgumentText* arguments[] = {&m_title, &m_folder, &m_idFile, &m_guid, &m_program};
    // This check comes before the lookup, since n = 0 would read index -1 and n = 6 would read
    // index 5, both outside the array.
    if (n < 1 || n > 5)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << *arguments[n - 1];
    return true;
}

LinkedDistCreateProcess::LinkedDistCreateProcess(const char* file, int line,
                                                 ZTInstallerError::ArgumentText title,
                                                 ZTInstallerError::ArgumentText commandLine, DWORD error)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId,
                         u"Failed to start %1 with command line %2.\nWindows Error %3"),
      m_title(std::move(title)),
      m_commandLine(std::move(commandLine)),
      m_error(error)
{
}

bool LinkedDistCreateProcess::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_title;
            return true;
        case 2:
            stream << m_commandLine;
            return true;
        case 3:
            stream << static_cast<long long>(m_error);
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
