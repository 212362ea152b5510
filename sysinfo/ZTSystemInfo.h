#pragma once
// The installed-product registry's facade: the process-wide list of each record kind.
class ZTDependencyList;
class ZTProductList;
class ZTPartList;
class ZTDistributionList;
class ZTSuiteList;
class ZTCustomExecuteList;
class ZTProductCacheList;
class ZTDistCacheList;

class ZTSystemInfo
{
public:
    static ZTDependencyList& GetDependencies();
    static ZTProductList& GetProducts();
    static ZTPartList& GetParts();
    static ZTDistributionList& GetDistributions();
    static ZTSuiteList& GetSuites();
    static ZTCustomExecuteList& GetCustomExecutes();
    static ZTProductCacheList& GetProductCache();
    static ZTDistCacheList& GetDistributionCache();
    // Drops every list; the next use of each reads the machine again.
    static void ReleaseAllLists();
};
