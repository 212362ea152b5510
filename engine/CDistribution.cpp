#include "engine/CDistribution.h"

#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/PriorOperationRequired.h"

void CDistribution::SetSession(const MsiSmartPtr<MsiSession>& session)
{
    m_session = session;
    if (m_session)
    {
        for (const auto& [name, value] : m_properties)
        {
            m_session->SetProperty(name.c_str(), value.c_str());
        }
    }
}

void CDistribution::SetProperty(const WCHAR* name, const WCHAR* value)
{
    m_properties[name] = value != nullptr ? value : u"";
    if (m_session)
    {
        m_session->SetProperty(name, value);
    }
}

bool CDistribution::GetProperty(const WCHAR* name, std::u16string& value) const
{
    if (m_session)
    {
        MsiOmegaString text;
        m_session->GetProperty(text, name);
        value = text.c_str();
    }
    else
    {
        const auto found = m_properties.find(name);
        value = found != m_properties.end() ? found->second : std::u16string();
    }
    return !value.empty();
}

std::u16string CDistribution::GetCurrentRootPath() const
{
    if (m_rootPath.empty())
    {
        throw PriorOperationRequired("Distribution", 0, u"CDistribution::PopulateFromConfig",
                                     u"CDistribution::GetCurrentRootPath",
                                     u"%1 must be called before calling %2");
    }
    return m_rootPath;
}

int CDistribution::GetZTPathsDefinitionAttributes(const WCHAR* property) const
{
    if (!m_session)
    {
        return 0;
    }
    MsiSmartPtr<MsiDatabase> database = m_session->GetActiveDatabase();
    if (!database->TableExists(u"ZTPathsDefinition"))
    {
        return 0;
    }
    // The name goes in as a parameter, never into the statement's text.
    MsiSmartPtr<MsiView> view =
        database->OpenView(u"SELECT `Attributes` FROM `ZTPathsDefinition` WHERE `Property` = ?");
    MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
    parameters->SetString(1, property != nullptr ? property : u"");
    view->Execute(parameters);
    MsiSmartPtr<MsiRecord> row = view->Fetch();
    if (!row)
    {
        return 0;
    }
    return (row->GetInteger(1, 0) & 2) != 0 ? 2 : 1;
}
