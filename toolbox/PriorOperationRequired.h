/*
 * Declares an installer error that holds two texts of the same type. The compiler can't notice
 * swapped arguments, so callers must pass the operation first and the prior one second.
 */
#pragma once
// Operations were called out of sequence; %1 and %2 say which.
#include "toolbox/ArdoInstallerError.h"

class PriorOperationRequired : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10005;

    PriorOperationRequired(const char* file, int line, ZTInstallerError::ArgumentText operation,
                           ZTInstallerError::ArgumentText prior, const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_operation;
    ZTInstallerError::ArgumentText m_prior;
};
