#pragma once
// [Linked Distributions]: one record per listed distribution, read from a section of its own,
// keyed by the name as listed (ordered by code unit), and the property names the linked
// installers are handed.
#include <map>
#include <string>
#include <vector>

#include "config/CLinkedDistribution.h"
#include "config/InfoBase.h"

class CConfigInfo::LinkedDistributionInfo : public CConfigInfo::InfoBase
{
public:
    explicit LinkedDistributionInfo(CConfigInfo* owner) : InfoBase(owner) {}
    void Read(IniFileErrors::ErrorList& errors) override;

    size_t GetCount() const { return m_linkedDistributions.size(); }
    // ObjectNotFound for an index at or past the count.
    CLinkedDistribution& GetLinkedDistribution(size_t index);
    // ObjectNotFound for a key that is not configured (compared exactly).
    CLinkedDistribution& FindIndex(const WCHAR* key);
    const std::vector<std::u16string>& GetPropertyNames() const { return m_propertyNames; }

private:
    std::map<std::u16string, CLinkedDistribution> m_linkedDistributions;
    std::vector<std::u16string> m_propertyNames;
};
