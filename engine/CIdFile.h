#pragma once
// A distribution identity file (ztdist.id): which distribution, version and volume a folder or disc
// holds and where its installer program lies.
#include <string>

#include "toolbox/WinApi.h"

class CIdFile
{
public:
    // Strict: a missing "ExePath" is an error too.
    explicit CIdFile(bool strict) : m_strict(strict) {}
    virtual ~CIdFile() = default;

    // Reads section "Volume Id" (names in any letter case); IniFileErrors listing every missing
    // section or required key. What was read stays filled.
    void Read(const WCHAR* path);

    const std::u16string& GetExePath() const { return m_exePath; }
    const std::u16string& GetDistributionGUID() const { return m_distributionGuid; }
    const std::u16string& GetDistributionType() const { return m_distributionType; }
    const std::u16string& GetDistributionLanguage() const { return m_distributionLanguage; }
    const std::u16string& GetUpdateInfoFile() const { return m_updateInfoFile; }
    const std::u16string& GetDistPackageGUID() const { return m_distPackageGuid; }
    const std::u16string& GetDistributionVersion() const { return m_distributionVersion; }
    const std::u16string& GetVolume() const { return m_volume; }

private:
    bool m_strict;
    std::u16string m_exePath;
    std::u16string m_distributionGuid;
    std::u16string m_distributionType;
    std::u16string m_distributionLanguage;
    std::u16string m_updateInfoFile;
    std::u16string m_distPackageGuid;
    std::u16string m_distributionVersion;
    std::u16string m_volume;
};
