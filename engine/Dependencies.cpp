// Initialisation steps 8, 9 and 11: the packages' dependency rows, the missing optional products,
// the rows resolved against the parts into feature dependencies (every unmet one reported at
// once), and the outside dependencies of features being installed.
#include "config/ArdoLogOStream.h"
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "engine/DistributionHost.h"
#include "model/CFeature.h"
#include "model/CFeatureSubsetTable.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/CZtDependencyRow.h"
#include "model/FeatureSubset.h"
#include "model/PartUpgrade.h"
#include "msi/InstallerError.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/FormatWString.h"
#include "toolbox/ObjectNotFound.h"

#include <unordered_map>
#include <vector>

namespace
{

// Copies the text out, so it stays valid after the installer string is gone.
std::u16string Text(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    record->GetString(text, field);
    return text.c_str();
}

// A numbered problem of the report.
void AddProblem(std::u16string& report, const WCHAR* format, ...)
{
    // The arguments are not checked against the format: each %s needs a pointer from c_str(), and
    // each %i or %c an int. Callers pass ++number first, which keeps the numbering continuous over
    // the whole report.
    va_list args;
    va_start(args, format);
    std::u16string text;
    FormatWStringV(text, format, args);
    va_end(args);
    report += text;
}

}  // namespace

// Only loads rows. Conditions, parts and features are matched later by ResolveDependencies, so
// this has to run before it.
void CDistribution::PopulateZtDependencyInfo()
{
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    // Read ahead of the early return below, because the subsets are resolved even when the
    // packages have no dependency tables.
    GetFeatureSubsetTable().Read(*this, database);
    if (!database->TableExists(u"ZTDependency") || !database->TableExists(u"ZTFeatureProduct"))
    {
        return;
    }
    if (database->TableExists(u"ZTPartDependency"))
    {
        // The join gives one row for each pairing of a dependency with a feature and the product
        // that holds the feature. The fields below are numbered from 1 in the order of this
        // SELECT, so a column added in the middle shifts all that follow.
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT ZTDependency.Feature_, ZTPartDependency.UpgradeCode, ZTPartDependency.ZTFeatureSubset, "
            u"ZTPartDependency.VersionMin, ZTPartDependency.VersionMax, ZTPartDependency.Languages, "
            u"ZTPartDependency.Attributes, ZTFeatureProduct.ProductCode, ZTDependency.Condition FROM "
            u"ZTDependency, "
            u"ZTPartDependency, ZTFeatureProduct WHERE ZTPartDependency.Dependency=ZTDependency.Dependency_ "
            u"AND "
            u"ZTDependency.Feature_=ZTFeatureProduct.Feature_ ");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            // Field 8 is the product that owns the dependent feature, not the product it depends
            // on; that one is named by the upgrade code in field 2.
            CPart& part = GetPartByProductCode(Text(row, 8).c_str());
            // The condition in field 9 is stored as text and evaluated only when the rows are
            // resolved. A null attributes field is read as 0.
            AddDependencyRow(std::make_shared<CZtDependencyRow>(
                Text(row, 2).c_str(), Text(row, 3).c_str(), m_session, Text(row, 4).c_str(),
                Text(row, 5).c_str(), Text(row, 6).c_str(), row->GetInteger(7, 0), Text(row, 1).c_str(),
                &part, Text(row, 9).c_str()));
        }
    }
    if (database->TableExists(u"ZT3rdPartyDependency"))
    {
        // These rows describe software known only by a condition, so there is no upgrade code to
        // match against the parts. The condition is stored here, evaluated at the end of
        // ResolveDependencies, and acted on in CheckExternalDependencies.
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT ZTDependency.Feature_, ZT3rdPartyDependency.SatisfiedCondition, "
            u"ZT3rdPartyDependency.Attributes, "
            u"ZT3rdPartyDependency.Name, ZT3rdPartyDependency.VersionMin, ZT3rdPartyDependency.Info, "
            u"ZTFeatureProduct.ProductCode FROM ZTDependency, ZT3rdPartyDependency, ZTFeatureProduct WHERE "
            u"ZTDependency.Dependency_=ZT3rdPartyDependency.Dependency AND "
            u"ZTDependency.Feature_=ZTFeatureProduct.Feature_ ");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            CPart& part = GetPartByProductCode(Text(row, 7).c_str());
            m_thirdPartyDependencies.push_back(std::make_shared<OutsideDependencyRow>(
                Text(row, 1).c_str(), Text(row, 2).c_str(), row->GetInteger(3, 0), Text(row, 4).c_str(),
                Text(row, 5).c_str(), Text(row, 6).c_str(), &part, *this));
        }
    }
}

// Only collects the rows; none of them is evaluated or reported at this point.
void CDistribution::PopulateZtMissingSoftDependencyInfo()
{
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    if (!database->TableExists(u"ZTMissingSoftDependency"))
    {
        return;
    }
    std::u16string query;
    // The order of the eight names sets the field numbers used in the loop below.
    FormatWString(query, u"SELECT %s, %s, %s, %s, %s, %s, %s, %s FROM %s", u"ProductCode",
                  u"DependencyUpgradeCode", u"DependencyProductCode", u"DependencyName",
                  u"DependencyVersionMin", u"DependencyversionMax", u"Infocode", u"Attributes",
                  u"ZTMissingSoftDependency");
    MsiSmartPtr<MsiView> view = database->OpenView(query.c_str());
    view->Execute();
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        m_missingSoftDependencies.push_back(std::make_shared<CZtMissingSoftDependencyRow>(
            Text(row, 1).c_str(), Text(row, 2).c_str(), Text(row, 3).c_str(), Text(row, 4).c_str(),
            Text(row, 5).c_str(), Text(row, 6).c_str(), Text(row, 7).c_str(), row->GetInteger(8, 0)));
    }
}

// Problems are gathered in one report and thrown together at the end, so that a package author
// sees them all in one go. The order is fixed: subsets first, then the rows that refer to them,
// then the install level and the outside conditions, which are reached only if the report is
// empty.
void CDistribution::ResolveDependencies()
{
    std::u16string report;
    int number = 0;
    std::vector<CFeatureSubsetTable::MissingFeature> missing;
    if (!GetFeatureSubsetTable().Resolve(*this, missing))
    {
        for (const CFeatureSubsetTable::MissingFeature& entry : missing)
        {
            AddProblem(report,
                       u"%i. In product \"%s\" feature \"%s\" is referenced in subset \"%s\"\n    but is not "
                       u"defined "
                       u"in the feature table.\n\n",
                       ++number, entry.part != nullptr ? entry.part->GetProductName().c_str() : u"",
                       entry.feature.c_str(), entry.subset.c_str());
        }
    }
    // If a subset could not be resolved, the rows are not looked at, and the report holds only the
    // subset problems.
    if (report.empty())
    {
        const bool generating = IsSpecFileGenerationMode();
        // Dependencies are gathered here and take effect together at Commit, after the last row.
        FeatureDependencyBatch dependencies;
        // The parts of each upgrade code the rows name, in the distribution's order.
        std::unordered_map<std::u16string, std::vector<CPart*>> partsByUpgradeCode;
        for (const std::shared_ptr<CZtDependencyRow>& row : GetDependencyRows())
        {
            // MSICONDITION_NONE means that the row has no condition. A normal run takes rows whose
            // condition is true or absent. Spec file generation takes only those without one,
            // whatever a condition would evaluate to on this machine.
            const int counts = m_session->EvaluateCondition(row->GetCondition().c_str());
            if (generating ? counts != MSICONDITION_NONE
                           : counts != MSICONDITION_TRUE && counts != MSICONDITION_NONE)
            {
                continue;
            }
            const CPart* owner = row->GetDependentPart();
            const WCHAR* ownerName = owner != nullptr ? owner->GetProductName().c_str() : u"";
            const WCHAR* ownerCode = owner != nullptr ? owner->GetProductCode().c_str() : u"<Unknown>";
            CFeature* feature = nullptr;
            try
            {
                // An unknown feature is reported and the loop goes on, so the problems of later
                // rows are still found.
                feature = FindFeature(row->GetFeature().c_str());
            }
            catch (const ObjectNotFound&)
            {
                AddProblem(report,
                           u"%i. Feature %s listed in ZTDependency table,\n    but not in Feature "
                           u"table of %s\n(%s)\n\n",
                           ++number, row->GetFeature().c_str(), ownerName, ownerCode);
                continue;
            }
            // A part that its upgrade info does not allow to be installed needs no dependencies,
            // so its rows are passed over and cannot cause a problem.
            if (feature->GetPart() != nullptr && feature->GetPart()->GetUpgradeInfo() != nullptr &&
                !feature->GetPart()->GetUpgradeInfo()->IsInstallAllowed())
            {
                continue;
            }
            // For such a feature a missing subset or a missing product is not reported; the row
            // simply adds no dependency.
            const bool installedProductFeature = feature->IsFakeType(3);
            CFeatureSubsetOr alternatives;
            bool matched = false;
            bool subsetMissing = false;
            // `unasked` is true only the first time an upgrade code is seen, and then the loop
            // below fills its list. A code without parts keeps an empty list and is not asked for
            // again either.
            const auto [parts, unasked] = partsByUpgradeCode.try_emplace(row->GetUpgradeCode());
            for (size_t n = 0; unasked; ++n)
            {
                CPart* part = GetDependencyListEntry(row->GetUpgradeCode().c_str(), n);
                // The end of the list is marked by null, since no count is available here.
                if (part == nullptr)
                {
                    break;
                }
                parts->second.push_back(part);
            }
            for (CPart* candidate : parts->second)
            {
                if (!row->MatchesPart(*candidate))
                {
                    continue;
                }
                // Set before the subset is looked up, so that a missing subset is not also
                // reported as a product missing from the distribution.
                matched = true;
                int flags = 0;
                CPart::RelatedPartList& related = candidate->GetRelatedParts();
                const WCHAR* subset =
                    row->GetFeatureSubset().empty() ? nullptr : row->GetFeatureSubset().c_str();
                // Flag 4 is set when a related product outside the distribution also meets the
                // row. One match is enough, so the search stops there.
                for (size_t r = 0; r < related.size() && flags == 0; ++r)
                {
                    if (!related[r].IsDistributionPart(*this) &&
                        row->MatchesRelatedProduct(related[r], subset))
                    {
                        flags = 4;
                    }
                }
                // Attribute 4 of the row becomes flag 8 of the dependency. Together with a related
                // product found above the flags are 12.
                if ((row->GetAttributes() & 4) != 0)
                {
                    flags |= 8;
                }
                try
                {
                    // Each matching part adds one alternative, and any one of them can satisfy the
                    // row.
                    alternatives.Add(CFeatureSubsetDependency(
                        GetFeatureSubsetTable().GetSubset(*candidate, row->GetFeatureSubset()), flags));
                }
                catch (const ObjectNotFound&)
                {
                    if (!installedProductFeature)
                    {
                        AddProblem(report,
                                   u"%i. FeatureSubset %s in %s (%s)\n    requested by %s (%s) but is not "
                                   u"defined.\n\n",
                                   ++number, row->GetFeatureSubset().c_str(),
                                   candidate->GetProductName().c_str(), candidate->GetProductCode().c_str(),
                                   ownerName, ownerCode);
                    }
                    // One candidate without the subset discards the whole row, including the
                    // alternatives already gathered from earlier candidates.
                    subsetMissing = true;
                    break;
                }
            }
            // Without alternatives nothing is added, since an empty choice could not be satisfied.
            if (!subsetMissing && alternatives.GetCount() != 0)
            {
                dependencies.Add(*feature, std::move(alternatives));
            }
            if (!matched && !installedProductFeature)
            {
                const int attributes = row->GetAttributes();
                std::u16string language;
                if (row->GetLanguages().empty())
                {
                    language = u"any language";
                }
                else
                {
                    // With 0x400 the list names excluded languages: "1033" gives "language not in
                    // {1033}", and without the bit "language in {1033}".
                    FormatWString(language, u"language %sin {%s}", (attributes & 0x400) != 0 ? u"not " : u"",
                                  row->GetLanguages().c_str());
                }
                // Bits 0x100 and 0x200 make the lower and the upper bound inclusive, shown by
                // square brackets. With 0x100 alone, 1.0 and 2.0 print as "version [1.0,2.0)".
                AddProblem(report,
                           u"%i. Product %s (%s) depends on\n    product with upgrade code %s,\n    version "
                           u"%c%s,%s%c, %s\n    which is not in the distribution.\n\n",
                           ++number, ownerName, ownerCode, row->GetUpgradeCode().c_str(),
                           static_cast<int>((attributes & 0x100) != 0 ? u'[' : u'('),
                           row->GetVersionMin().c_str(), row->GetVersionMax().c_str(),
                           static_cast<int>((attributes & 0x200) != 0 ? u']' : u')'), language.c_str());
            }
        }
        dependencies.Commit();
    }
    if (!report.empty())
    {
        throw InvalidDependencies("Distribution", 2109, report);
    }
    if (!IsSpecFileGenerationMode())
    {
        // Comes after Commit, when the feature dependencies are in place, and is left out when a
        // spec file is generated.
        SetInstallLevel(LoadHost().GetInstallLevel(), false, true);
    }
    for (const std::shared_ptr<OutsideDependencyRow>& row : m_thirdPartyDependencies)
    {
        try
        {
            const int result = m_session->EvaluateCondition(row->SatisfiedCondition.c_str());
            // Only MSICONDITION_FALSE counts as unsatisfied, so a row with an empty condition is
            // satisfied.
            row->CachedState = result == MSICONDITION_FALSE ? 0 : 1;
        }
        catch (const MsiInstallerError&)
        {
            // A condition that cannot be evaluated does not stop the initialisation; -1 is kept
            // for CheckExternalDependencies to return.
            row->CachedState = -1;
        }
    }
}

// Needs the CachedState values set by ResolveDependencies. Returns 1 if nothing is unsatisfied, 0
// for an unsatisfied dependency, and -1 if a condition could not be evaluated and no unsatisfied
// one was found. `fatal` is true only together with 0.
int CDistribution::CheckExternalDependencies(bool& fatal)
{
    fatal = false;
    int result = 1;
    for (const std::shared_ptr<OutsideDependencyRow>& row : m_thirdPartyDependencies)
    {
        // The loop ends at the first unsatisfied dependency, so one at most is logged per call.
        if (result == 0)
        {
            break;
        }
        // Rows without a feature, and those whose feature has an action state of 2 or less, do not
        // count in this run.
        if (row->DependentFeature == nullptr || row->DependentFeature->GetActionState() <= 2)
        {
            continue;
        }
        if (row->CachedState == -1)
        {
            // The loop goes on after an evaluation error, and an unsatisfied row found later still
            // changes the result to 0.
            result = -1;
            continue;
        }
        if (row->CachedState != 0)
        {
            continue;
        }
        // Attribute 4 marks the dependency as optional: the result is 0 all the same, but `fatal`
        // stays false and the text is logged as a warning.
        const bool optional = (row->Attributes & 4) != 0;
        fatal = !optional;
        LoadHost().Log(optional ? 4 : 2, 80) << (optional ? u"Warning: Unsatisfied Optional Dependency: "
                                                          : u"Error: Unsatisfied Required Dependency: ")
                                             << u"\n"
                                             << row->Name << u"\n"
                                             << row->Info << ArdoLogOStream::flush;
        result = 0;
    }
    return result;
}
