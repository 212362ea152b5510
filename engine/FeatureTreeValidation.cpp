// Initialisation step 7: every feature of the merged package names an existing parent.
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/FormatWString.h"

void CDistribution::ValidateFeatureTree()
{
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    MsiSmartPtr<MsiView> features = database->OpenView(u"SELECT Feature_Parent, Feature FROM Feature");
    features->Execute();
    MsiSmartPtr<MsiView> parents = database->OpenView(u"SELECT Feature FROM Feature WHERE Feature=?");
    std::vector<std::u16string> lines;
    MsiOmegaString parent;
    MsiOmegaString feature;
    while (MsiSmartPtr<MsiRecord> row = features->Fetch())
    {
        row->GetString(parent, 1);
        if (*parent.c_str() == 0)
        {
            continue;
        }
        parents->Execute(row);
        if (parents->Fetch())
        {
            continue;
        }
        row->GetString(feature, 2);
        std::u16string line;
        FormatWString(line, u"%d. Feature '%s' has invalid parent '%s'", static_cast<int>(lines.size() + 1),
                      feature.c_str(), parent.c_str());
        lines.push_back(std::move(line));
    }
    if (!lines.empty())
    {
        throw InvalidFeatureTree("Distribution", 4032, std::move(lines));
    }
}
