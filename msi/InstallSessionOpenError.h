#pragma once
// A Windows Installer handle could not be opened: %1 the Windows Installer error, %2 what was opened
// (the package path or a description).
#include "msi/InstallerError.h"
#include "toolbox/ArdoInstallerError.h"

class InstallSessionOpenError : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11002;

    InstallSessionOpenError(const char* file, int line, const MsiInstallerError& error,
                            ZTInstallerError::ArgumentText what, const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    MsiInstallerError m_error;
    ZTInstallerError::ArgumentText m_what;
};
