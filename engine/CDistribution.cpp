/*
 * Keeps the run's Windows Installer session and properties, looks up parts and patches, and
 * carries the load's abort signal. Properties set here go into a map and also into the session
 * when there is one; reads then come from the session alone. The database is taken from the
 * session on first use and dropped when the session changes. Per-product settings take two steps:
 * ZTPropertyProduct gives the property names for a product code, then the query cache gives their
 * values. The root path must be set before it is asked for.
 */
#include "engine/CDistribution.h"

#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/PriorOperationRequired.h"

// The media-prompt event lives as long as the distribution.
void CDistribution::HandleCloser::operator()(void* handle) const
{
    if (handle != nullptr)
    {
        CloseHandle(handle);
    }
}

// The cast picks the PartHost side, since *this is a DistributionFeatures too. PartHost is already
// constructed at this point but the members of this class are not, so the base constructor must
// not call back into the host.
CDistribution::CDistribution()
    : DistributionFeatures(static_cast<PartHost&>(*this)), m_queryCache(std::make_unique<CMsiQueryCache>())
{
    // Manual reset, never reset in a run: once asked, every later test sees the abort.
    m_abortEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CDistribution::~CDistribution()
{
    // The features and rows go first, then the parts and patches, then the cache whose views
    // they may still hold.
    ReleaseFeatures();
    m_patches.clear();
    // The map holds bare pointers to the parts, so it is emptied before their owners.
    m_partsByProductCode.clear();
    m_parts.clear();
    if (m_abortEvent != nullptr)
    {
        CloseHandle(m_abortEvent);
    }
}

// A null session is accepted: the properties stay in the map and go to the next real session.
void CDistribution::SetSession(const MsiSmartPtr<MsiSession>& session)
{
    m_session = session;
    // GetDatabase fetches only while m_database is empty, so without this it would keep answering
    // with the old session's database.
    m_database = MsiSmartPtr<MsiDatabase>();
    if (m_session)
    {
        for (const auto& [name, value] : m_properties)
        {
            m_session->SetProperty(name.c_str(), value.c_str());
        }
    }
}

MsiSmartPtr<MsiDatabase> CDistribution::GetDatabase()
{
    if (!m_database && m_session)
    {
        m_database = m_session->GetActiveDatabase();
    }
    return m_database;
}

// The name becomes a map key and must not be null. A null value is kept as an empty string, while
// the session receives the null itself.
void CDistribution::SetProperty(const WCHAR* name, const WCHAR* value)
{
    m_properties[name] = value != nullptr ? value : u"";
    if (m_session)
    {
        m_session->SetProperty(name, value);
    }
}

// False means missing or empty alike, and value is overwritten in both cases. With a session the
// map is not consulted, so values the session changed itself are seen.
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
    // An empty root counts as never set and raises, so callers never receive an empty path.
    if (m_rootPath.empty())
    {
        throw PriorOperationRequired("Distribution", 5365, u"CDistribution::PopulateFromIniFile",
                                     u"CDistribution::GetCurrentRootPath",
                                     u"%1 must be called before calling %2");
    }
    return m_rootPath;
}

// The pointer is taken before the move empties part. emplace keeps the first part of a product
// code; a later one with the same code still joins m_parts but is not found by the code.
void CDistribution::AddPart(std::shared_ptr<CPart> part, const std::u16string& productCode)
{
    m_partsByProductCode.emplace(productCode, part.get());
    m_parts.push_back(std::move(part));
}

void CDistribution::AddPatch(std::shared_ptr<CPatch> patch, const std::u16string& productId,
                             const std::u16string& productCode)
{
    m_patches.push_back(PatchEntry{std::move(patch), productId, productCode});
}

CPart* CDistribution::FindPartByProductCode(const WCHAR* productCode) const
{
    const auto found = m_partsByProductCode.find(productCode != nullptr ? productCode : u"");
    return found != m_partsByProductCode.end() ? found->second : nullptr;
}

// Both codes must match exactly, case included; null counts as empty. Among equal entries the
// first added wins.
CPatch* CDistribution::FindPatchByProductIdAndCode(const WCHAR* productId, const WCHAR* productCode) const
{
    const std::u16string_view id = productId != nullptr ? productId : u"";
    const std::u16string_view code = productCode != nullptr ? productCode : u"";
    for (const PatchEntry& entry : m_patches)
    {
        if (entry.productId == id && entry.productCode == code)
        {
            return entry.patch.get();
        }
    }
    return nullptr;
}

// productCode must not be null; both callers check that first. Without a session or the table the
// list is empty, which callers treat as no settings.
std::vector<std::u16string> CDistribution::PropertyProductNames(const WCHAR* productCode)
{
    std::vector<std::u16string> names;
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    if (!database || !database->TableExists(u"ZTPropertyProduct"))
    {
        return names;
    }
    MsiSmartPtr<MsiView> view =
        database->OpenView(u"SELECT `Property_` FROM `ZTPropertyProduct` WHERE `ProductCode`=?");
    MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
    parameters->SetString(1, productCode);
    view->Execute(parameters);
    MsiOmegaString name;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        row->GetString(name, 1);
        names.emplace_back(name.c_str());
    }
    return names;
}

namespace
{
// A text shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::u16string& text, std::u16string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

// Without a matching row the answers are 1 and false. A name counts only when its property has a
// value in the database: a filled ZTPROD64BITOSEXC gives 3. If both the 32 and 64 names are
// filled, the later row decides.
void CDistribution::ReadZTPropertyProductFlags(const WCHAR* productCode, int& osExclusion,
                                               bool& hideFromSummary)
{
    osExclusion = 1;
    hideFromSummary = false;
    if (productCode == nullptr)
    {
        return;
    }
    for (const std::u16string& name : PropertyProductNames(productCode))
    {
        const bool os32 = StartsWith(name, u"ZTPROD32BITOSEXC");
        const bool os64 = StartsWith(name, u"ZTPROD64BITOSEXC");
        const bool hide = StartsWith(name, u"ZTHIDEFROMSUMMARYDIALOG");
        // The prefixes are tested first, so unrelated names cost no database query.
        if ((os32 || os64 || hide) && !m_queryCache->GetDatabaseProperty(GetDatabase(), name.c_str()).empty())
        {
            if (os32)
            {
                osExclusion = 2;
            }
            else if (os64)
            {
                osExclusion = 3;
            }
            else
            {
                hideFromSummary = true;
            }
        }
    }
}

// The caller's value stays untouched when nothing is found, so it can hold a default. The first
// matching property with a non-empty value wins.
void CDistribution::ReadZTPropertyProductList(const WCHAR* productCode, const WCHAR* name,
                                              std::u16string& value)
{
    if (productCode == nullptr || name == nullptr || *name == 0)
    {
        return;
    }
    const std::u16string prefix = std::u16string(name) + u".";
    for (const std::u16string& property : PropertyProductNames(productCode))
    {
        // Something must follow the dot: for the name "ABC", "ABC.1" matches, but "ABC." and
        // "ABCD.1" do not.
        if (property.size() > prefix.size() && StartsWith(property, prefix))
        {
            std::u16string found = m_queryCache->GetDatabaseProperty(GetDatabase(), property.c_str());
            if (!found.empty())
            {
                value = std::move(found);
                return;
            }
        }
    }
}

// -1 means not read yet; afterwards the answer is fixed at 0 or 1, and later changes of the
// property go unseen. Any non-empty value counts as set, even "0".
bool CDistribution::ReadFlagOnce(int& flag, const WCHAR* property)
{
    if (flag == -1)
    {
        std::u16string value;
        flag = GetProperty(property, value) ? 1 : 0;
    }
    return flag == 1;
}

bool CDistribution::IsRVKBuiltDist()
{
    return ReadFlagOnce(m_rvkBuilt, u"ZTRVKBUILTDIST");
}

bool CDistribution::IsRunningInTavoSuite()
{
    // The suite version is read along with the flag's first reading. This must come before
    // ReadFlagOnce, which replaces the -1.
    if (m_runningInSuite == -1)
    {
        GetProperty(u"ZTTAVOSUITEVERSION", m_suiteVersion);
    }
    return ReadFlagOnce(m_runningInSuite, u"ZTRUNNINGINTAVOSUITE");
}

bool CDistribution::IsOEMBuiltDist()
{
    return ReadFlagOnce(m_oemBuilt, u"ZTOEMBUILTDIST");
}

void CDistribution::SetRefreshAgentRequested()
{
    SetProperty(u"REFRESHAGENTREQUESTED", u"1");
    m_refreshAgentRequested = true;
}

// A registered handler takes the place of the abort request: the event is not signalled here, so
// the handler must call RequestAbort if the load's steps are to see it.
void CDistribution::CancelLoad()
{
    if (m_cancelLoad)
    {
        m_cancelLoad();
    }
    else
    {
        RequestAbort();
    }
}

void CDistribution::RequestAbort()
{
    SetEvent(m_abortEvent);
}

// The zero timeout makes this a poll that never blocks. An event that could not be created reads
// as no abort.
bool CDistribution::IsAbortRequested() const
{
    return m_abortEvent != nullptr && WaitForSingleObject(m_abortEvent, 0) == WAIT_OBJECT_0;
}

int CDistribution::GetZTPathsDefinitionAttributes(const WCHAR* property) const
{
    if (!m_session)
    {
        return 0;
    }
    // This method is const and cannot use GetDatabase, which stores the handle it fetches.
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
    // Only bit 2 counts: Attributes 6 gives 2, while 4 gives 1. An existing row never answers 0,
    // which is kept for no row.
    return (row->GetInteger(1, 0) & 2) != 0 ? 2 : 1;
}
