#pragma once
// The error classes of the part module.
#include <string>

#include "toolbox/ArdoInstallerError.h"

// The summary row of a part could not be read; the debug text names the product code.
class ZTSystemInfoFailure : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10014;
    ZTSystemInfoFailure(const char* file, int line, const WCHAR* debugText);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
};

// %1 the part's product name, %2 its product code.
class Mult3rdPartyFeatures : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 11010;
    Mult3rdPartyFeatures(const char* file, int line, ZTInstallerError::ArgumentText productName,
                         ZTInstallerError::ArgumentText productCode);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_productName;
    ZTInstallerError::ArgumentText m_productCode;
};

// %1 the package path as configured, %2 the root of the volume in use, %3 the volume in use,
// %4 the part's volume.
class IncorrectVolume : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10010;
    IncorrectVolume(const char* file, int line, ZTInstallerError::ArgumentText packagePath,
                    ZTInstallerError::ArgumentText rootPath, int currentVolume, int partVolume);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
    const std::u16string& GetPackagePath() const { return m_packagePath.str(); }
    const std::u16string& GetRootPath() const { return m_rootPath.str(); }
    int GetCurrentVolume() const { return m_currentVolume; }
    int GetPartVolume() const { return m_partVolume; }

private:
    ZTInstallerError::ArgumentText m_packagePath;
    ZTInstallerError::ArgumentText m_rootPath;
    int m_currentVolume;
    int m_partVolume;
};
