#pragma once
// Suites: sets of distributions a suite installer put on the machine together, under Suites\.
// This installer only reads and prunes them.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

class ZTSuiteInfo
{
public:
    // Volume and distribution-volume numbers above this are not believed (they size arrays).
    static constexpr DWORD kMaxVolume = 256;

    struct Volume
    {
        DWORD index = 0;
        std::u16string path;
        std::u16string guid;
        std::u16string label;
        std::u16string diskPrompt;
        DWORD type = 0;
    };

    struct Distribution
    {
        std::u16string key;
        std::u16string guid;
        std::u16string packageGuid;
        std::u16string language;
        std::u16string version;
        std::vector<DWORD> suiteVolumes;
        std::vector<std::u16string> relativePaths;
    };

    // Reads subkey `name` of the open Suites key.
    ZTSuiteInfo(HKEY suitesKey, const WCHAR* name);

    const std::u16string& GetSuitePackageGUID() const { return m_suitePackageGuid; }
    const std::u16string& GetSuiteGUID() const { return m_suiteGuid; }
    const std::u16string& GetSuiteVersion() const { return m_suiteVersion; }
    size_t GetVolumeCount() const { return m_volumes.size(); }
    const Volume& GetVolume(size_t i) const;
    size_t GetDistributionCount() const { return m_distributions.size(); }
    const Distribution& GetDistribution(size_t i) const;

    bool DeleteFromRegistry() const;
    // Stale when no distribution of the suite is installed (package GUIDs compared ignoring case);
    // a stale suite's key is deleted.
    bool IsStale() const;

private:
    void ReadVolumes(HKEY suiteKey);
    void ReadDistributions(HKEY suiteKey);

    std::u16string m_suitePackageGuid;
    std::u16string m_suiteGuid;
    std::u16string m_suiteVersion;
    std::deque<Volume> m_volumes;
    std::deque<Distribution> m_distributions;
};

class ZTSuiteList
{
public:
    static ZTSuiteList& Instance();
    static void Release();

    size_t GetSize() const { return m_suites.size(); }
    ZTSuiteInfo* GetAt(size_t i) const;
    void Prune();

private:
    void Build();

    std::vector<std::unique_ptr<ZTSuiteInfo>> m_suites;
};
