#pragma once
// The two errors of a linked distribution's launch.
#include "toolbox/ArdoInstallerError.h"

// The chosen folder does not hold the linked distribution: %1 title, %2 folder as given, %3 id-file
// path, %4 GUID read from the id file, %5 slave program path (empty where not known).
class LinkedDistVolumeInvalid : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12005;

    LinkedDistVolumeInvalid(const char* file, int line, const WCHAR* debugText,
                            ZTInstallerError::ArgumentText title, ZTInstallerError::ArgumentText folder,
                            ZTInstallerError::ArgumentText idFile, ZTInstallerError::ArgumentText guid,
                            ZTInstallerError::ArgumentText program);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_title;
    ZTInstallerError::ArgumentText m_folder;
    ZTInstallerError::ArgumentText m_idFile;
    ZTInstallerError::ArgumentText m_guid;
    ZTInstallerError::ArgumentText m_program;
};

// The slave could not be started: %1 title, %2 command line, %3 the Windows error.
class LinkedDistCreateProcess : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10008;

    LinkedDistCreateProcess(const char* file, int line, ZTInstallerError::ArgumentText title,
                            ZTInstallerError::ArgumentText commandLine, DWORD error);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_title;
    ZTInstallerError::ArgumentText m_commandLine;
    DWORD m_error;
};
