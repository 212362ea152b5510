#pragma once
// Feature and component states: decided from levels, Condition rows, requests from the API and
// the command line, attributes and parents.
#include "msi/costing/CostingTables.h"

namespace winplatform::msi
{

// Feature attributes.
constexpr int kFavorSource = 1;
constexpr int kFollowParent = 2;
constexpr int kFavorAdvertise = 4;
constexpr int kDisallowAdvertise = 8;
constexpr int kUIDisallowAbsent = 16;

// Component attributes: the low two bits say where it may run.
constexpr int kLocalOnly = 0;
constexpr int kSourceOnly = 1;
constexpr int kOptional = 2;

// Whether a feature's components let it run locally, and from the source (both without any).
bool ValidLocal(const CostingData& impl, int f);
bool ValidSource(const CostingData& impl, int f);

// Feature and component states, decided from levels, requests, attributes and parents.
struct StateEngine
{
    CostingData& impl;

    // The state a selected, not yet installed feature takes from its attributes.
    int FavouredState(int f, int parentState) const;
    void DecideFeature(int f, bool byLevel, int installLevel) const;
    // A feature that comes needs its parents: each missing one comes with it.
    void BringParents(int f);
    void DecideComponent(int c) const;
    // Features named on the command line replace the level's choice.
    bool FeatureListsGiven() const;
    int InstallLevel() const;
    // ADDLOCAL, REMOVE, ADDSOURCE, ADDDEFAULT, ADVERTISE: a comma list or ALL; the first that names
    // a feature decides it.
    void ApplyFeatureLists();
    void ApplyConditions();
    void DecideAll();
    // After one feature's request changed: its subtree, its parents and their components.
    void DecideFrom(int f);
};

}  // namespace winplatform::msi
