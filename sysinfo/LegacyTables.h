#pragma once
// The built-in tables of the maker's older products and dependents, which predate the registry
// records. Their rows live in LegacyTables.cpp; tests put rows of their own in place.
#include <vector>

#include "toolbox/WinApi.h"

struct LegacyProductRow
{
    const WCHAR* productCode;
    const WCHAR* upgradeCode;
    const WCHAR* version;
    const WCHAR* name;
    int visible;
    const WCHAR* language;
    std::vector<const WCHAR*> partCodes;
    int legacyKind;
};

struct LegacyTargetRow
{
    const WCHAR* upgradeCode;
    const WCHAR* versionMin;
    const WCHAR* versionMax;
    const WCHAR* languages;
    const WCHAR* feature;
    const WCHAR* featureSubset;
    DWORD attributes;
    const WCHAR* condition;
};

struct LegacyDependentRow
{
    const WCHAR* productCode;
    const WCHAR* upgradeCode;
    const WCHAR* version;
    const WCHAR* language;
    std::vector<LegacyTargetRow> targets;
};

const std::vector<LegacyProductRow>& LegacyProducts();
const std::vector<LegacyDependentRow>& LegacyDependents();

// Tests only: the rows the lists read from now on (null: the built-in rows).
void UseLegacyProducts(const std::vector<LegacyProductRow>* rows);
void UseLegacyDependents(const std::vector<LegacyDependentRow>* rows);
