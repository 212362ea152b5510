#include "msi/costing/CostingModel.h"

#include "msi/MsiDatabase.h"

namespace winplatform::msi
{

struct CostingModel::Impl
{
    std::shared_ptr<Database> database;
    CostingHost& host;
};

CostingModel::CostingModel(std::shared_ptr<Database> database, CostingHost& host)
    : m_impl(new Impl{std::move(database), host})
{
}

CostingModel::~CostingModel() = default;

UINT CostingModel::CostInitialize()
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::FileCost()
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::CostFinalize()
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::InstallValidate()
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

bool CostingModel::Initialized() const
{
    return false;
}

bool CostingModel::Finalized() const
{
    return false;
}

std::optional<int> CostingModel::FeatureInstalled(std::u16string_view feature) const
{
    (void)feature;
    return std::nullopt;
}

std::optional<int> CostingModel::FeatureAction(std::u16string_view feature) const
{
    (void)feature;
    return std::nullopt;
}

std::optional<int> CostingModel::ComponentInstalled(std::u16string_view component) const
{
    (void)component;
    return std::nullopt;
}

std::optional<int> CostingModel::ComponentAction(std::u16string_view component) const
{
    (void)component;
    return std::nullopt;
}

UINT CostingModel::GetTargetPath(std::u16string_view directory, std::u16string& path) const
{
    (void)directory;
    (void)path;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::SetTargetPath(std::u16string_view directory, std::u16string_view path)
{
    (void)directory;
    (void)path;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::GetSourcePath(std::u16string_view directory, std::u16string& path) const
{
    (void)directory;
    (void)path;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::GetFeatureState(std::u16string_view feature, INSTALLSTATE& installed, INSTALLSTATE& action) const
{
    (void)feature;
    (void)installed;
    (void)action;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::SetFeatureState(std::u16string_view feature, INSTALLSTATE state)
{
    (void)feature;
    (void)state;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::GetComponentState(std::u16string_view component, INSTALLSTATE& installed, INSTALLSTATE& action) const
{
    (void)component;
    (void)installed;
    (void)action;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::SetComponentState(std::u16string_view component, INSTALLSTATE state)
{
    (void)component;
    (void)state;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::GetFeatureValidStates(std::u16string_view feature, DWORD& mask) const
{
    (void)feature;
    (void)mask;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::SetInstallLevel(int level)
{
    (void)level;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::GetFeatureCost(std::u16string_view feature, int tree, INSTALLSTATE state, int& cost) const
{
    (void)feature;
    (void)tree;
    (void)state;
    (void)cost;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT CostingModel::ComponentCosts(std::u16string_view component, INSTALLSTATE state, std::vector<DriveCost>& costs) const
{
    (void)component;
    (void)state;
    (void)costs;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace winplatform::msi
