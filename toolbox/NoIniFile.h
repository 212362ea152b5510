/*
 * Declares an installer error that holds its own path argument, so the message can be written
 * later, when the error is reported.
 */
#pragma once
// The configuration file is missing; %1 is its path.
#include "toolbox/ArdoInstallerError.h"

class NoIniFile : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11005;

    NoIniFile(const char* file, int line, ZTInstallerError::ArgumentText path,
              const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_path;
};
