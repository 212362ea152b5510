#pragma once
// The user running the installation is not an administrator.
#include "toolbox/ArdoInstallerError.h"

class NoAdminPriv : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12004;

    NoAdminPriv(const char* file, int line, const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
};
