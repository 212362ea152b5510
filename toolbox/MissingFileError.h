/*
 * Declares an installer error that carries its list of files with it, so the message can be put
 * together after the throwing code has gone.
 */
#pragma once
// Installation files are missing; %1 lists them.
#include "toolbox/ArdoInstallerError.h"

class MissingFileError : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11501;

    MissingFileError(const char* file, int line, ZTInstallerError::ArgumentText files,
                     const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_files;
};
