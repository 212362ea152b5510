#pragma once
// The installed distributions: every record under Distributions\ that carries its identity. The
// only list rebuilt in a run: after an install it is released, read again and pruned.
#include <memory>
#include <vector>

#include "sysinfo/ZTDistributionInfo.h"

class ZTDistributionList
{
public:
    static ZTDistributionList& Instance();
    static void Release();

    size_t GetSize() const { return m_records.size(); }
    ZTDistributionInfo* GetDistribution(size_t i) const;
    // Exact comparison: suites that need another rule search on their own.
    ZTDistributionInfo* FindByPackageGUID(const WCHAR* text) const;
    // Removes the records of which nothing is installed; the Distributions key goes only when no
    // record is left in it (records this list could not read stay, and so does the key).
    void Prune();
    bool DeleteAllRegistryRecords();

private:
    void Build();

    std::vector<std::unique_ptr<ZTDistributionInfo>> m_records;
};
