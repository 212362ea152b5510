#pragma once
// The error classes of the feature model.
#include <string>

#include "toolbox/ArdoInstallerError.h"

// A linked distribution's fake feature could not be made; %1 the text of the error behind it.
class LinkDistFakeFeature : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11007;
    LinkDistFakeFeature(const char* file, int line, ZTInstallerError::ArgumentText cause);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_cause;
};

// A feature marked fake has components; %1 the feature key.
class InvalidFakeFeature : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11012;
    InvalidFakeFeature(const char* file, int line, ZTInstallerError::ArgumentText feature);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_feature;
};
