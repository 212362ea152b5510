/*
 * Loads one patch from its setup.ini section and its ZTSummaryPatch row, groups patches under a
 * core patch, and decides whether the patch's condition holds. Populate comes first: it sets the
 * pointers and the condition that the other methods use, and for a core patch it collects the
 * member codes. ResolveCorePatch then turns those codes into links and discards them, so it needs
 * the distribution's patches to be findable by then. IsConditionTrue evaluates once and keeps the
 * answer.
 */
#include "model/CPatch.h"

#include "config/ArdoLogOStream.h"
#include "config/ConfigHost.h"
#include "config/PartInfo.h"
#include "model/CPart.h"
#include "model/DistributionErrorBox.h"
#include "model/PartHost.h"
#include "msi/MsiQueryCache.h"
#include "msi/MsiSession.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/Utilities.h"

namespace
{

// The comparison is ordinal, so the user's locale cannot change it: MINOR equals minor even under
// Turkish casing rules.
bool EqualsNoCase(const std::u16string& a, const WCHAR* b)
{
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Copies the text into the returned string before the local buffer is destroyed. Record fields
// count from 1.
std::u16string Field(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    return record->GetString(text, field).c_str();
}

// Builds the record that fills the ? markers of a query. Its values go in marker order, so first
// must belong to the first ? and second, when given, to the next.
MsiSmartPtr<MsiRecord> Parameters(const std::u16string& first, const std::u16string* second = nullptr)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(second != nullptr ? 2 : 1);
    record->SetString(1, first.c_str());
    if (second != nullptr)
    {
        record->SetString(2, second->c_str());
    }
    return record;
}

}  // namespace

bool CPatch::Populate(MsiSmartPtr<MsiDatabase> database, PartHost& distribution,
                      CConfigInfo::PatchInfo& patchInfo)
{
    CConfigHost& host = patchInfo.GetOwner()->GetHost();
    const std::u16string& section = patchInfo.GetSectionName();
    m_distribution = &distribution;
    m_patchInfo = &patchInfo;
    m_productId = patchInfo.GetProductId();
    m_productCode = patchInfo.GetProductCode();
    m_patchCode = patchInfo.GetPatchCode();

    const std::u16string& type = patchInfo.GetType();
    // The type is matched without regard to case, and an unknown word stops the load instead of
    // falling back to a default.
    if (EqualsNoCase(type, u"major"))
    {
        m_type = 2;
    }
    else if (EqualsNoCase(type, u"minor"))
    {
        m_type = 1;
    }
    else if (EqualsNoCase(type, u"smallUpdate"))
    {
        m_type = 0;
    }
    else
    {
        AbortLoadWithDistributionError(host, distribution,
                                       u"Initialization aborted. Patch section [" + section +
                                           u"] in setup.ini file contains an invalid Type value (=" + type +
                                           u").",
                                       u"CPatch::Populate", 2567);
    }

    // The table may lack the product columns. With them a row is found by ProductId and
    // ProductCode together, without them by ProductCode alone.
    const bool withProductId = distribution.GetQueryCache().SummaryPatchHasProductColumns(database);
    const WCHAR* columns =
        u"SELECT ProductName, CoreProductCode, PatchVersion, BaseProductVersion, Condition, VisibleInSummary "
        u"FROM "
        u"ZTSummaryPatch WHERE ";
    MsiSmartPtr<MsiView> view;
    if (withProductId)
    {
        // %s only pastes the fixed column list into the query text; the values from setup.ini are
        // bound through the ? markers.
        view = database->OpenView(u"%sProductId = ? AND ProductCode = ?", columns);
        view->Execute(Parameters(m_productId, &m_productCode));
    }
    else
    {
        view = database->OpenView(u"%sProductCode = ?", columns);
        view->Execute(Parameters(m_productCode));
    }
    MsiSmartPtr<MsiRecord> row = view->Fetch();
    // No row means the section's keys do not match the package. The fields below are read straight
    // from row, so loading cannot go on without one.
    if (!row)
    {
        AbortLoadWithDistributionError(host, distribution,
                                       u"Initialization aborted. Patch section [" + section +
                                           u"] in setup.ini file contains an invalid ProductId key value (=" +
                                           m_productId + u") or invalid ProductCode key value (=" +
                                           m_productCode + u").",
                                       u"CPatch::Populate", 2617);
    }
    m_productName = Field(row, 1);
    m_coreProductCode = Field(row, 2);
    const std::u16string& coreProductCode = m_coreProductCode;
    m_patchVersion = Field(row, 3);
    m_baseProductVersion = Field(row, 4);
    m_condition = Field(row, 5);
    // Only the exact text 0 hides the patch; an empty field counts as visible.
    m_visibleInSummary = Field(row, 6) != u"0";
    // The entry message is logged this late because the product name is known only once the row
    // has been read.
    host.Log(16, 0) << u"***Progress Info*** Entering CPatch::Populate for " << m_productName << u". "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;

    // Only a patch that names itself as core collects members. Its own row matches either query as
    // well, so its own code is in the list.
    if (coreProductCode == m_productCode)
    {
        MsiSmartPtr<MsiView> members =
            withProductId
                ? database->OpenView(u"SELECT ProductCode FROM ZTSummaryPatch WHERE ProductId = ?")
                : database->OpenView(u"SELECT ProductCode FROM ZTSummaryPatch WHERE CoreProductCode = ?");
        members->Execute(Parameters(withProductId ? m_productId : m_productCode));
        while (MsiSmartPtr<MsiRecord> member = members->Fetch())
        {
            // The list is created with the first member, so a null pointer tells ResolveCorePatch
            // that there is nothing to claim.
            if (!m_patchProductCodes)
            {
                m_patchProductCodes = std::make_unique<std::vector<std::u16string>>();
            }
            m_patchProductCodes->push_back(Field(member, 1));
        }
    }

    const std::u16string& path = patchInfo.GetPath();
    const size_t dot = path.find_last_of(u'.');
    // A path without a dot gives an empty extension and so counts as no MSP. For p1\fix.MSP the
    // extension is MSP, which matches whatever its case.
    const std::u16string extension = dot == std::u16string::npos ? u"" : path.substr(dot + 1);
    m_isMsp = EqualsNoCase(extension, u"msp");
    // This check and the next tie the two together: an MSP must have a patch code and another
    // package must not. After them, m_isMsp is true exactly when m_patchCode is not empty.
    if (m_isMsp && m_patchCode.empty())
    {
        AbortLoadWithDistributionError(
            host, distribution,
            u"Initialization aborted. Patch section [" + section +
                u"] in setup.ini file specifies an MSP but does not contain a PatchCode "
                u"item.",
            u"CPatch::Populate", 2675);
    }
    if (!m_isMsp && !m_patchCode.empty())
    {
        AbortLoadWithDistributionError(
            host, distribution,
            u"Initialization aborted. Patch section [" + section +
                u"] in setup.ini file specifies an MSI but also contains a PatchCode "
                u"item, which should only be set for MSPs.",
            u"CPatch::Populate", 2688);
    }
    host.Log(16, 0) << u"***Progress Info*** Exiting CPatch::Populate for " << m_productName << u". "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    // True is the only result; the failures above leave through AbortLoadWithDistributionError.
    return true;
}

// Claims the patches whose codes Populate collected, and adds a report to conflicts for one that
// already has a core patch. The earlier claim stays in force.
void CPatch::ResolveCorePatch(PartHost& distribution, std::vector<std::u16string>& conflicts)
{
    if (!m_patchProductCodes)
    {
        return;
    }
    for (const std::u16string& code : *m_patchProductCodes)
    {
        CPatch* member = nullptr;
        try
        {
            member = &distribution.GetPatchByProductIdAndCode(m_productId.c_str(), code.c_str());
        }
        catch (const ObjectNotFound&)
        {
            // The table can list patches that the distribution does not hold; those codes are
            // skipped without a report.
            continue;
        }
        if (member->m_corePatch != nullptr)
        {
            conflicts.push_back(CorePartConflictReport(
                member->m_productName, member->m_productCode, member->m_corePatch->m_productName,
                member->m_corePatch->m_productCode, m_productName, m_productCode));
        }
        else
        {
            member->m_corePatch = this;
            // A member without a ProductId of its own takes the one of its core patch; an existing
            // one is never overwritten.
            if (member->m_productId.empty())
            {
                member->m_productId = m_productId;
            }
            m_memberPatches.push_back(member);
        }
    }
    // A patch that nobody has claimed by now, itself included, becomes its own core but is not
    // added to m_memberPatches.
    if (m_corePatch == nullptr)
    {
        m_corePatch = this;
    }
    // With the list gone, a repeated call returns at the top and cannot report its own members as
    // conflicts.
    m_patchProductCodes.reset();
}

bool CPatch::IsConditionTrue()
{
    // -1 means not evaluated yet. The first answer is kept, so properties that change in the
    // session later do not alter it.
    if (m_conditionResult == -1)
    {
        // The merged part's session is preferred, and the distribution's own serves only when
        // there is no merged part.
        CConfigInfo::PartInfo* merged = m_patchInfo->GetOwner()->GetMergedPart();
        MsiSmartPtr<MsiSession> session =
            merged != nullptr ? merged->GetSession() : m_distribution->GetSession();
        const int answer = session->EvaluateCondition(m_condition.c_str());
        // MSICONDITION_NONE is the answer for an absent condition, so a patch without one applies.
        // False and a condition that cannot be evaluated both become 0.
        m_conditionResult = answer == MSICONDITION_TRUE || answer == MSICONDITION_NONE ? 1 : 0;
    }
    return m_conditionResult == 1;
}
