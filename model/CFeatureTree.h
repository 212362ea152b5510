#pragma once
// The distribution's one feature tree: every Feature row of the merged package, each tied to its
// part through ZTFeatureProduct, and a hidden placeholder for each installed product whose
// dependencies this installation must honour. The tree owns its features, finds them by key and
// serves the run's query cache to them.
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/CFeature.h"
#include "msi/MsiQueryCache.h"
#include "msi/MsiSession.h"
#include "msi/MsiView.h"

class PartHost;
class FeatureHost;

class CFeatureTree
{
public:
    CFeatureTree(PartHost& distribution, FeatureHost& host);
    virtual ~CFeatureTree();
    CFeatureTree(const CFeatureTree&) = delete;
    CFeatureTree& operator=(const CFeatureTree&) = delete;

    void Populate(const MsiSmartPtr<MsiSession>& session);
    // Raises ObjectNotFound when no feature has the key.
    CFeature* FindFeature(const WCHAR* key);
    // Null when none.
    CFeature* FindFeatureByNameAndProduct(const WCHAR* packageName, const WCHAR* productCode);
    void AddComponentCost(MsiSmartPtr<MsiDatabase> database, const WCHAR* component, const WCHAR* condition,
                          int attributes, int& installedState, int& newState, CFeature** owner);
    // A Component row and the keys of the features that hold it, in FeatureComponents' row order.
    struct ComponentRow
    {
        std::u16string ComponentId;
        std::u16string Directory;
        std::vector<std::u16string> Features;
        // The products the machine keeps the component for: the folder of each one's copy and its
        // state. Asked of the installer once per tree (a registry walk per component), not per pass.
        struct Client
        {
            std::u16string Folder;
            int State = 0;
        };
        bool ClientsRead = false;
        std::vector<Client> Clients;
    };
    // Null when the Component table has no such row. Both tables are read once per tree, so
    // costing asks no query per component.
    ComponentRow* GetComponentRow(MsiSmartPtr<MsiDatabase> database, const std::u16string& component);
    // Rows were added to FeatureComponents: read them again at the next question.
    void ForgetComponentFeatures()
    {
        m_componentFeatures.clear();
        m_componentFeaturesRead = false;
    }
    CFeature* GetRoot() const { return m_root; }
    std::u16string GetProductInfoString(const WCHAR* product, const WCHAR* property);

    PartHost& GetDistribution() const { return *m_distribution; }
    FeatureHost& GetHost() const { return *m_host; }
    CMsiQueryCache& GetQueryCache() const;
    size_t GetFeatureCount() const { return m_features.size(); }

private:
    void PrepareQueries(MsiSmartPtr<MsiDatabase> database);
    void ReadFeatures(const MsiSmartPtr<MsiSession>& session, MsiSmartPtr<MsiDatabase> database,
                      CFeature* parent, size_t depth);
    void AddInstalledPartFeatures(const MsiSmartPtr<MsiSession>& session, MsiSmartPtr<MsiDatabase> database);
    CFeature* NewFeature();
    void Progress(const std::u16string& text);

    PartHost* m_distribution;
    FeatureHost* m_host;
    CFeature* m_root = nullptr;
    std::unordered_map<std::u16string, CFeature*> m_keyCache;
    std::unordered_map<std::u16string, ComponentRow> m_componentFeatures;
    bool m_componentFeaturesRead = false;
    bool m_hasTransitiveTable = false;
    bool m_hasTransitiveColumns = false;
    bool m_hasTransitiveAttributesTable = false;
    // Feature key to the product code of its part, read once: the tree asks it of every feature.
    std::unordered_map<std::u16string, std::u16string> m_featureProducts;
    bool m_hasFakeFeatureTable = false;
    std::vector<MsiSmartPtr<MsiView>> m_featureRowsViews;
    MsiSmartPtr<MsiView> m_transitiveView;
    MsiSmartPtr<MsiView> m_transitiveAttributesView;
    MsiSmartPtr<MsiView> m_fakeFeatureView;
    MsiSmartPtr<MsiView> m_featureComponentsView;
    std::list<std::unique_ptr<CFeature>> m_features;
};
