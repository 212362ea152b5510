#pragma once
// The application's entry points to the installation summary log and the details file: one call per
// moment of the run. Each does nothing while a spec file is being generated or when the run keeps
// no record, and none lets an error out: a failure is one line in the installer log, and the
// installation goes on. The application owns one and forwards its wrappers of the same names.
#include <functional>
#include <memory>
#include <string>

#include "app/SystemWideLog.h"
#include "toolbox/WinApi.h"

class ArdoLogOStream;

class SystemWideLogging
{
public:
    // What the opening reads of the run.
    struct RunFacts
    {
        bool modify = false;  // the command line's "tree" switch
        std::u16string distributionTitle;
        // The identity file's values; may throw (the values are then left out).
        std::function<VolumeIdValues()> readVolumeId;
        // The common application-data folder; empty asks the system.
        std::u16string commonAppData;
    };

    explicit SystemWideLogging(ArdoLogOStream& log) : m_log(log) {}
    ~SystemWideLogging();
    SystemWideLogging(const SystemWideLogging&) = delete;
    SystemWideLogging& operator=(const SystemWideLogging&) = delete;

    // Spec-file generation touches neither file.
    void SetSpecFileGenerationMode(bool on) { m_specFileGeneration = on; }

    void InitializeSystemWideLogging(const RunFacts& facts);
    void SetDetailedLogStartTime(const WCHAR* timeText);
    void SetDetailedLogPathItemValue(const WCHAR* rootPath);
    void SetDetailedLogDistTypeItemValue(const WCHAR* type);
    void SetDetailedLogLaunchedByItemValue(const WCHAR* launcher);
    void SetDetailedLogInitializationEndTime(const WCHAR* timeText);
    void SetDetailedLogDirectoryDirItem(const WCHAR* name, const WCHAR* path);
    void SetDetailedLogDirectoryFeatureItem(const WCHAR* feature, const WCHAR* directory, const WCHAR* path);
    void SetDetailedLogFeatureItem(const WCHAR* title, const WCHAR* key, const WCHAR* oldState,
                                   const WCHAR* newState);
    void SetDetailedLogMSIItem(const WCHAR* package, const WCHAR* returnCode);
    void SetDetailedLogCustomExecuteItem(const WCHAR* name, const WCHAR* commandLine,
                                         const WCHAR* returnCode);
    void SetSummaryLogInstallEventAttrReturnValue(const WCHAR* returnCode);
    void SetDetailedLogReturnCodeItemValue(const WCHAR* returnCode);
    void SetDetailedLogEndTime(const WCHAR* timeText);
    void UnloadSystemWideLogging();
    void ReloadSystemWideLogging();

    // The record of the run; null when it keeps none.
    SystemWideLog* Get() const { return m_record.get(); }

    // The text of an install state as the details file records it: "removed" (1), "absent" (2),
    // "local" (3), "source" (4), "default" (5), else empty.
    static const WCHAR* StateText(int state);

private:
    // Runs the change unless the run keeps no record; an error becomes the log line naming the
    // wrapper.
    template <typename Change>
    void Write(const WCHAR* wrapper, Change&& change);
    void LogFailure(const WCHAR* wrapper);

    ArdoLogOStream& m_log;
    std::unique_ptr<SystemWideLog> m_record;
    bool m_specFileGeneration = false;
};
