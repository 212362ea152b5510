/*
 * Builds the part module's errors and supplies the values for their numbered message placeholders.
 * Each constructor passes its MessageId and the installer's resource module to ArdoInstallerError,
 * and WriteMessageArgument later streams the value for one number and returns true. A number the
 * message has no value for goes to WriteInvalidArgument, whose result is returned.
 */
#include "model/PartErrors.h"

ZTSystemInfoFailure::ZTSystemInfoFailure(const char* file, int line, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText)
{
}

// The message takes no arguments of its own, so whatever number is asked for is answered as
// invalid.
bool ZTSystemInfoFailure::WriteMessageArgument(int, ZTInstallerError::MessageStream& stream) const
{
    return ZTInstallerError::WriteInvalidArgument(stream);
}

Mult3rdPartyFeatures::Mult3rdPartyFeatures(const char* file, int line,
                                           ZTInstallerError::ArgumentText productName,
                                           ZTInstallerError::ArgumentText productCode)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_productName(std::move(productName)),
      m_productCode(std::move(productCode))
{
}

bool Mult3rdPartyFeatures::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_productName;
            return true;
        case 2:
            stream << m_productCode;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

// The numbers in the text are not in reading order: %4 is the part's volume, %3 the one in use.
// With currentVolume 1 and partVolume 2 it reads "expected volume 2 ... Found volume 1", so the
// cases in WriteMessageArgument must keep this numbering.
IncorrectVolume::IncorrectVolume(const char* file, int line, ZTInstallerError::ArgumentText packagePath,
                                 ZTInstallerError::ArgumentText rootPath, int currentVolume, int partVolume)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId,
                         u"While looking for %1, expected volume %4 to be at %2.  Found volume %3"),
      m_packagePath(std::move(packagePath)),
      m_rootPath(std::move(rootPath)),
      m_currentVolume(currentVolume),
      m_partVolume(partVolume)
{
}

bool IncorrectVolume::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_packagePath;
            return true;
        case 2:
            stream << m_rootPath;
            return true;
        case 3:
            stream << static_cast<long long>(m_currentVolume);
            return true;
        case 4:
            stream << static_cast<long long>(m_partVolume);
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}
