#include "sysinfo/LegacyTables.h"

namespace
{

// The older products and dependents this installer knows of. No rows are known yet: records of
// the registry describe every product it has installed.
const std::vector<LegacyProductRow> kLegacyProducts = {};
const std::vector<LegacyDependentRow> kLegacyDependents = {};

const std::vector<LegacyProductRow>* g_products = &kLegacyProducts;
const std::vector<LegacyDependentRow>* g_dependents = &kLegacyDependents;

}  // namespace

const std::vector<LegacyProductRow>& LegacyProducts()
{
    return *g_products;
}

const std::vector<LegacyDependentRow>& LegacyDependents()
{
    return *g_dependents;
}

void UseLegacyProducts(const std::vector<LegacyProductRow>* rows)
{
    g_products = rows != nullptr ? rows : &kLegacyProducts;
}

void UseLegacyDependents(const std::vector<LegacyDependentRow>* rows)
{
    g_dependents = rows != nullptr ? rows : &kLegacyDependents;
}
