#pragma once
// A resource could not be loaded: %1 the module, %2 the resource type, %3 the resource's name or
// id, %4 the Windows error code.
#include "toolbox/ArdoInstallerError.h"
#include "toolbox/StringOrId.h"

class ResourceNotFound : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10006;

    // `name` is a resource id (0xFFFF or less) or a name; a name is copied.
    ResourceNotFound(const char* file, int line, HMODULE module, ZTInstallerError::ArgumentText resourceType,
                     const WCHAR* name, DWORD windowsError, const WCHAR* debugText = nullptr);
    ResourceNotFound(const char* file, int line, HMODULE module, ZTInstallerError::ArgumentText resourceType,
                     const StringOrId& name, DWORD windowsError, const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    HMODULE m_module;
    ZTInstallerError::ArgumentText m_resourceType;
    StringOrId m_name;
    DWORD m_windowsError;
};
