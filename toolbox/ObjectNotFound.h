#pragma once
// An object the code looked for is not there: %1 its type, %2 and %3 what was sought.
#include <typeinfo>

#include "toolbox/ArdoInstallerError.h"

class ObjectNotFound : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10002;

    ObjectNotFound(const char* file, int line, const std::type_info& type,
                   ZTInstallerError::ArgumentText first, ZTInstallerError::ArgumentText second,
                   const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    const std::type_info* m_type;
    ZTInstallerError::ArgumentText m_first;
    ZTInstallerError::ArgumentText m_second;
};
