#pragma once
// What the model's benchmarks share: a machine of their own, so a run never meets the developer's
// or another run's products, and a feature host that answers without logging anywhere.
#include <string>

#include "config/ArdoLogOStream.h"
#include "config/CLinkedDistribution.h"
#include "model/FeatureHost.h"
#include "testsupport/BenchMachine.h"

namespace modelbench
{

using OwnMachine = testsupport::BenchMachine;

class QuietHost : public FeatureHost
{
public:
    explicit QuietHost(int installLevel) : m_installLevel(installLevel) {}
    ArdoLogOStream& Log(int, unsigned) override { return m_log; }
    int GetInstallLevel() const override { return m_installLevel; }
    bool IsMaintenanceMode() override { return false; }
    std::u16string GetLinkedMenuResetText() override { return {}; }
    bool IsReinstallRequested() override { return false; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return nullptr; }
    CLinkedDistribution& FindLinkedDistribution(const WCHAR*) override { return m_linked; }
    void SetDetailedLogDirectoryFeatureItem(const WCHAR*, const WCHAR*, const WCHAR*) override {}

private:
    int m_installLevel;
    ArdoLogOStream m_log;
    CLinkedDistribution m_linked;
};

}  // namespace modelbench
