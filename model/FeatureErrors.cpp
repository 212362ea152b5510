/*
 * Builds the two installer errors of the feature model. Each constructor gives its own message id
 * and the installer's resource module to the base class and keeps one text by move. When the
 * message is formatted, argument 1 yields that text, and any other number is left to
 * WriteInvalidArgument.
 */
#include "model/FeatureErrors.h"

LinkDistFakeFeature::LinkDistFakeFeature(const char* file, int line, ZTInstallerError::ArgumentText cause)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_cause(std::move(cause))
{
}

bool LinkDistFakeFeature::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << m_cause;
    return true;
}

InvalidFakeFeature::InvalidFakeFeature(const char* file, int line, ZTInstallerError::ArgumentText feature)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_feature(std::move(feature))
{
}

bool InvalidFakeFeature::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    stream << m_feature;
    return true;
}
