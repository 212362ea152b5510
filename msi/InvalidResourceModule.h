#pragma once
// A localized resource module could not be loaded: %1 its path, %2 the Windows error.
#include "msi/InstallerError.h"
#include "toolbox/ArdoInstallerError.h"

class InvalidResourceModule : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10007;

    InvalidResourceModule(const char* file, int line, ZTInstallerError::ArgumentText path,
                          const WindowsError& error, const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_path;
    WindowsError m_error;
};
