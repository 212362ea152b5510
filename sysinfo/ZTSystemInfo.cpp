/*
 * Gives callers one place to reach the lists: each getter forwards to the Instance() of its list
 * class, and ReleaseAllLists forwards to every Release(). No state is kept here.
 */
#include "sysinfo/ZTSystemInfo.h"

#include "sysinfo/ZTCustomExecuteInfo.h"
#include "sysinfo/ZTDependencyInfo.h"
#include "sysinfo/ZTDistCacheInfo.h"
#include "sysinfo/ZTDistributionList.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTProductCacheInfo.h"
#include "sysinfo/ZTProductInfo.h"
#include "sysinfo/ZTSuiteInfo.h"

ZTDependencyList& ZTSystemInfo::GetDependencies()
{
    return ZTDependencyList::Instance();
}

ZTProductList& ZTSystemInfo::GetProducts()
{
    return ZTProductList::Instance();
}

ZTPartList& ZTSystemInfo::GetParts()
{
    return ZTPartList::Instance();
}

ZTDistributionList& ZTSystemInfo::GetDistributions()
{
    return ZTDistributionList::Instance();
}

ZTSuiteList& ZTSystemInfo::GetSuites()
{
    return ZTSuiteList::Instance();
}

ZTCustomExecuteList& ZTSystemInfo::GetCustomExecutes()
{
    return ZTCustomExecuteList::Instance();
}

ZTProductCacheList& ZTSystemInfo::GetProductCache()
{
    return ZTProductCacheList::Instance();
}

ZTDistCacheList& ZTSystemInfo::GetDistributionCache()
{
    return ZTDistCacheList::Instance();
}

// Products cache raw pointers to part records, so the part and product lists have to be dropped
// together. References and record pointers obtained earlier must not be used after this call;
// fetch them again through the getters.
void ZTSystemInfo::ReleaseAllLists()
{
    ZTPartList::Release();
    ZTProductList::Release();
    ZTDependencyList::Release();
    ZTDistributionList::Release();
    ZTSuiteList::Release();
    ZTCustomExecuteList::Release();
    ZTProductCacheList::Release();
    ZTDistCacheList::Release();
}
