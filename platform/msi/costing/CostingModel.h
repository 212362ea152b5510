#pragma once
// Directories, feature and component states and costs of one install session. The model knows no
// session: it reads the package's tables from its database and asks its host for properties,
// conditions and log lines. The session owns one model and runs its steps from the costing actions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msiquery.h"

namespace winplatform::msi
{

class Database;
struct CostingData;  // the model's copy of the tables (CostingTables.h)

// What the model asks of the session that owns it.
class CostingHost
{
public:
    virtual ~CostingHost() = default;
    // "" for an unset property.
    virtual std::u16string GetProperty(std::u16string_view name) const = 0;
    // An empty value removes the property.
    virtual void SetProperty(std::u16string_view name, std::u16string_view value) = 0;
    // The whole condition language, with the model's states behind &, !, $ and ?.
    virtual MSICONDITION EvaluateCondition(std::u16string_view condition) = 0;
    // One line for the install log (INSTALLMESSAGE_INFO).
    virtual void Log(std::u16string_view line) = 0;
};

// One volume's share of a component's cost, in 512-byte units.
struct DriveCost
{
    std::u16string drive;  // "C:"
    int cost = 0;
    int temporaryCost = 0;
};

class CostingModel
{
public:
    CostingModel(std::shared_ptr<Database> database, CostingHost& host);
    ~CostingModel();
    CostingModel(const CostingModel&) = delete;
    CostingModel& operator=(const CostingModel&) = delete;

    // The costing actions; each answers an action result (0, or an error such as 1603 for a
    // Directory table with a cycle).
    UINT CostInitialize();   // reads Directory, Feature, Component, FeatureComponents, Condition
    UINT FileCost();         // reads File and ReserveCost
    UINT CostFinalize();     // resolves target paths, applies levels and conditions, computes states
    UINT InstallValidate();  // checks the chosen states against free space (logged, never fatal)

    bool Initialized() const;  // CostInitialize has run
    bool Finalized() const;    // CostFinalize has run

    // States for the condition language (INSTALLSTATE values); nullopt for an unknown name, and
    // before CostInitialize.
    std::optional<int> FeatureInstalled(std::u16string_view feature) const;
    std::optional<int> FeatureAction(std::u16string_view feature) const;
    std::optional<int> ComponentInstalled(std::u16string_view component) const;
    std::optional<int> ComponentAction(std::u16string_view component) const;

    // Paths end with a backslash. 267 for an unknown directory and before CostFinalize.
    UINT GetTargetPath(std::u16string_view directory, std::u16string& path) const;
    // Sets the path (and the directory's property) and moves the directories below that follow it.
    UINT SetTargetPath(std::u16string_view directory, std::u16string_view path);
    UINT GetSourcePath(std::u16string_view directory, std::u16string& path) const;

    // Windows' results: 1606 unknown feature, 1607 unknown component, 87 a bad state.
    UINT GetFeatureState(std::u16string_view feature, INSTALLSTATE& installed, INSTALLSTATE& action) const;
    UINT SetFeatureState(std::u16string_view feature, INSTALLSTATE state);
    UINT GetComponentState(std::u16string_view component, INSTALLSTATE& installed,
                           INSTALLSTATE& action) const;
    UINT SetComponentState(std::u16string_view component, INSTALLSTATE state);
    // Bit n set when INSTALLSTATE n is valid. 1609 with error record 2731 before CostFinalize.
    UINT GetFeatureValidStates(std::u16string_view feature, DWORD& mask) const;
    // Sets INSTALLLEVEL, applies Condition rows again and recomputes every feature's state.
    UINT SetInstallLevel(int level);
    // 512-byte units. tree: 0 the feature, 1 with its children, 2 with its parents.
    UINT GetFeatureCost(std::u16string_view feature, int tree, INSTALLSTATE state, int& cost) const;
    // Costs per volume of one component (or, for an empty name, of every component at its action
    // state), including ReserveCost rows.
    UINT ComponentCosts(std::u16string_view component, INSTALLSTATE state,
                        std::vector<DriveCost>& costs) const;

private:
    std::unique_ptr<CostingData> m_impl;
};

}  // namespace winplatform::msi
