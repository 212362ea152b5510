#pragma once
// What the part, patch and feature model asks of the distribution that holds it: the session and
// its database, the run's query cache, the parts and patches by their codes, the distribution's
// properties and flags, the volume in use, what the install reports while it runs, and the feature
// side of the distribution. The distribution engine implements it; the model never sees the engine.
#include <string>

#include "msi/MsiQueryCache.h"
#include "msi/MsiSession.h"
#include "toolbox/WinApi.h"

class CPart;
class CPatch;
class DistributionFeatures;

class PartHost
{
public:
    virtual ~PartHost() = default;

    // ---- Session
    // The session of the distribution's merged package (empty until set).
    virtual MsiSmartPtr<MsiSession> GetSession() const = 0;
    // The session's database, opened once per session.
    virtual MsiSmartPtr<MsiDatabase> GetDatabase() = 0;
    // The run's one cache of answers about the distribution's database: every part's prepared views
    // come from it.
    virtual CMsiQueryCache& GetQueryCache() = 0;
    // True when the property is not empty (the session's value once there is a session).
    virtual bool GetProperty(const WCHAR* name, std::u16string& value) const = 0;

    // ---- Parts and patches, in configuration order
    virtual size_t GetPartCount() const = 0;
    virtual CPart* GetPart(size_t index) const = 0;
    // The part added with that product code; null when none was.
    virtual CPart* FindPartByProductCode(const WCHAR* productCode) const = 0;
    // The first patch added with both values (exact); null when none was.
    virtual CPatch* FindPatchByProductIdAndCode(const WCHAR* productId, const WCHAR* productCode) const = 0;
    // As the two lookups above, raising ObjectNotFound where they find nothing.
    CPart& GetPartByProductCode(const WCHAR* productCode) const;
    CPatch& GetPatchByProductIdAndCode(const WCHAR* productId, const WCHAR* productCode) const;

    // ---- The distribution's flags and values
    // The root folder of the volume in use; PriorOperationRequired before it was filled.
    virtual std::u16string GetCurrentRootPath() const = 0;
    virtual int GetCurrentVolume() const = 0;
    // The install level last applied to the features.
    virtual int GetCurrentInstallLevel() const = 0;
    // The ZTPropertyProduct rows of a product code (null: nothing read, 1 and false): kind 1, then
    // 2 for a non-empty ZTPROD32BITOSEXC..., 3 for ZTPROD64BITOSEXC..., and the hide flag for a
    // non-empty ZTHIDEFROMSUMMARYDIALOG...
    virtual void ReadZTPropertyProductFlags(const WCHAR* productCode, int& osExclusion,
                                            bool& hideFromSummary) = 0;
    // The value of the first row of the product code named `name` + "." + more whose Property value
    // is not empty; `value` unchanged when none.
    virtual void ReadZTPropertyProductList(const WCHAR* productCode, const WCHAR* name,
                                           std::u16string& value) = 0;
    // The database properties ZTRVKBUILTDIST and ZTOEMBUILTDIST are set (asked once each).
    virtual bool IsRVKBuiltDist() = 0;
    virtual bool IsOEMBuiltDist() = 0;
    // The run belongs to a suite installation: ZTRUNNINGINTAVOSUITE is set (asked once).
    virtual bool IsRunningInTavoSuite() = 0;
    // The run only records answers into a spec file.
    virtual bool IsSpecFileGenerationMode() const = 0;
    // 0 off, 1 to 3 as the command line and the installer settings decide.
    virtual int GetProductCacheMode() const = 0;
    // Some part has no ZTComponentCost table: costing asks Windows Installer instead.
    virtual bool IsMsiCosting() const = 0;
    virtual void SetNoComponentCostTable() = 0;
    // The feature selection changed since the last notification check.
    virtual void SetFeatureSelectionChanged() = 0;
    // A load step ends the run.
    virtual void CancelLoad() = 0;

    // ---- What the install reports while it runs
    // The optional progress display: its two texts and its window (null without one).
    struct ProgressDisplay
    {
        std::u16string PartLine;
        std::u16string ActionText;
        HWND Window = nullptr;
    };
    virtual ProgressDisplay* GetProgressDisplay() const = 0;
    // The number of the part being installed and the number of parts the install runs.
    virtual int GetCurrentPartNumber() const = 0;
    virtual int GetInstallPartCount() const = 0;
    virtual bool IsRefreshAgentRequested() const = 0;
    // The installer's own version as one decimal number.
    virtual const std::u16string& GetInstallerVersionNumber() const = 0;
    // The certificate notice: index 0 the trust value name, 1 the install-certificate property, 2
    // the certificate-included property, 3 the checkbox text, 4 the notice text; false without a
    // certificate or for another index.
    virtual bool GetCertificateInfo(int index, std::u16string& text) = 0;
    virtual const std::u16string& GetCertificateAnswer() const = 0;

    // ---- The feature side: the tree, subsets, dependency rows and component costs
    virtual DistributionFeatures& GetFeatures() = 0;
};
