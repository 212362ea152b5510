// Initialisation step 7: every feature of the merged package names an existing parent.
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/FormatWString.h"

#include <unordered_set>

// Reads all rows of the Feature table first and checks the parents in a second pass, because a
// child may be listed before its parent. The bad rows are gathered, so one InvalidFeatureTree
// names every broken link; an empty table passes.
void CDistribution::ValidateFeatureTree()
{
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT Feature_Parent, Feature FROM Feature");
    view->Execute();
    // One read of the table: every parent is looked up among the features it lists.
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    std::unordered_set<std::u16string> features;
    MsiOmegaString parent;
    MsiOmegaString feature;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        row->GetString(parent, 1);
        row->GetString(feature, 2);
        features.emplace(feature.c_str());
        rows.emplace_back(parent.c_str(), feature.c_str());
    }
    std::vector<std::u16string> lines;
    for (const auto& [parentName, featureName] : rows)
    {
        // An empty parent marks a root feature. A feature that names itself passes too, which
        // Windows Installer also takes as a root.
        if (parentName.empty() || features.contains(parentName))
        {
            continue;
        }
        std::u16string line;
        // Numbered from 1: the line for the second bad feature starts with "2.".
        FormatWString(line, u"%d. Feature '%s' has invalid parent '%s'", static_cast<int>(lines.size() + 1),
                      featureName.c_str(), parentName.c_str());
        lines.push_back(std::move(line));
    }
    if (!lines.empty())
    {
        throw InvalidFeatureTree("Distribution", 4032, std::move(lines));
    }
}
