/*
 * Declares an installer error that keeps the operation's text as a member, so that the message can
 * be written after the constructor has returned.
 */
#pragma once
// An operation was aborted; %1 says which.
#include "toolbox/ArdoInstallerError.h"

class OperationAborted : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10004;

    OperationAborted(const char* file, int line, ZTInstallerError::ArgumentText text,
                     const WCHAR* debugText = nullptr);

    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_text;
};
