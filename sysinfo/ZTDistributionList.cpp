/*
 * Keeps one process-wide list of distribution records, read from the registry on first use.
 * Instance builds it, Release drops it, and the next Instance reads the registry again, so
 * references and record pointers taken before a Release must not be used after it. Prune asks each
 * record whether it is still installed and then tidies up the parent key.
 */
#include "sysinfo/ZTDistributionList.h"

#include <stdexcept>

using namespace ZTSystemInfoUtil;

namespace
{

std::unique_ptr<ZTDistributionList> g_distributions;

}  // namespace

ZTDistributionList& ZTDistributionList::Instance()
{
    if (!g_distributions)
    {
        // Stored only after Build has finished; if Build throws, the next call starts afresh.
        auto list = std::make_unique<ZTDistributionList>();
        list->Build();
        g_distributions = std::move(list);
    }
    return *g_distributions;
}

void ZTDistributionList::Release()
{
    g_distributions.reset();
}

void ZTDistributionList::Build()
{
    RegKey distributions;
    if (distributions.Open(HKEY_LOCAL_MACHINE, RecordKindKey(u"Distributions").c_str()) != ERROR_SUCCESS)
    {
        return;
    }
    std::u16string name;
    for (DWORD index = 0; EnumSubkey(distributions.get(), index, name); ++index)
    {
        RegKey test;
        if (test.Open(distributions.get(), name.c_str()) != ERROR_SUCCESS)
        {
            continue;
        }
        auto record = std::make_unique<ZTDistributionInfo>(distributions.get(), name.c_str());
        if (record->HasIdentity())
        {
            m_records.push_back(std::move(record));
        }
    }
}

ZTDistributionInfo* ZTDistributionList::GetDistribution(size_t i) const
{
    if (i >= m_records.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_records[i].get();
}

ZTDistributionInfo* ZTDistributionList::FindByPackageGUID(const WCHAR* text) const
{
    for (const auto& record : m_records)
    {
        // Null counts as empty on both sides, so a null text finds the first record without a
        // package GUID.
        if (std::u16string_view(OrEmpty(record->GetDistPackageGUID())) == OrEmpty(text))
        {
            return record.get();
        }
    }
    return nullptr;
}

void ZTDistributionList::Prune()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_records.size();)
    {
        if (m_records[i]->RemoveIfUninstalled())
        {
            // The index stays put, since the next record moves into this place: after record 0 of
            // two is erased, the second one is at 0.
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++kept;
            ++i;
        }
    }
    if (kept == 0)
    {
        DeleteKeyIfNoSubkeys(HKEY_LOCAL_MACHINE, RecordKindKey(u"Distributions").c_str());
    }
}

bool ZTDistributionList::DeleteAllRegistryRecords()
{
    return DeleteRegistryTree(HKEY_LOCAL_MACHINE, RecordKindKey(u"Distributions").c_str());
}
