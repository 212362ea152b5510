#pragma once
// The state solver's work items: one feature asked for a state at a priority, with the positions
// of the alternatives it currently takes for its dependencies, and what the feature held before.
#include <cstddef>
#include <deque>
#include <vector>

class CFeature;

struct FeatureSolverEntry
{
    CFeature* feature = nullptr;
    // One position per dependency of the feature, each at its first alternative to start with.
    std::vector<size_t> alternatives;
    // The entry changed its feature: removing its level gives the saved values back.
    bool changed = false;
    int priority = 0;
    bool subtree = false;
    int savedRequest = 2;
    int savedLastUserRequest = 2;
    int savedPriority = 0;

    void ResetAlternatives();
    // Advances like an odometer whose first position moves fastest; false when every position wrapped.
    bool NextAlternative();
};

using FeatureSolverLevel = std::vector<FeatureSolverEntry>;
using FeatureSolverStack = std::deque<FeatureSolverLevel>;

// The next combination of a level's alternatives: the first entry that can advance does, each that
// wraps is reset; false when all wrapped.
bool NextCombination(FeatureSolverLevel& level);
