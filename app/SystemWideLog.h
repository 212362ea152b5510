#pragma once
// The machine-readable record of a run: one installEvent in the installation summary log that every
// installer of the family appends to, and one details file per run, both under the common
// application-data folder "Velmora\Installation Logs\". Every change rewrites its document whole.
//
// The folder is shared and writable by any user while setup runs elevated, so a link on the way to
// either file, or at it, ends the record of the run: both documents are dropped and nothing is
// written through it. One lock guards the object: the load, install and UI threads all write.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{
class XmlFile;
class XmlFileItem;
}  // namespace TavoToolbox

// The eight values of the distribution's identity file, in the order the details file lists them.
struct VolumeIdValues
{
    std::u16string distributionGuid;
    std::u16string distPackageGuid;
    std::u16string distributionVersion;
    std::u16string distributionType;
    std::u16string distributionLanguage;
    std::u16string volume;
    std::u16string exePath;
    std::u16string updateInfoFile;
};

class SystemWideLog
{
public:
    // Base folder: the common application-data folder; empty asks the system for it.
    explicit SystemWideLog(std::u16string commonAppData = {});
    ~SystemWideLog();
    SystemWideLog(const SystemWideLog&) = delete;
    SystemWideLog& operator=(const SystemWideLog&) = delete;

    // Opens (or starts) the summary log and adds this run's installEvent; false when the run must
    // keep no record (no folder, a foreign root, a link, any error).
    bool OpenSummaryLog();
    void SetInstallEventAttribute(const WCHAR* name, const WCHAR* value);
    void SetInstallEventItem(const WCHAR* name, const WCHAR* value);
    // "<number> - <title or event type>.xml", characters a file name cannot hold made "_".
    std::u16string MakeDetailsFileName() const;
    bool CreateDetailsFile();

    void SetVolumeId(const VolumeIdValues& values);
    void SetDetailsItem(const WCHAR* name, const WCHAR* value);
    void SetDirectory(const WCHAR* name, const WCHAR* path);
    void SetFeatureDirectory(const WCHAR* feature, const WCHAR* directory, const WCHAR* path);
    void SetFeature(const WCHAR* title, const WCHAR* key, const WCHAR* oldState, const WCHAR* newState);
    void SetMsi(const WCHAR* package, const WCHAR* returnCode);
    void SetCustomExecute(const WCHAR* name, const WCHAR* commandLine, const WCHAR* returnCode);
    void SetTimeStamp(const WCHAR* name, const WCHAR* timeText);

    // Releases both documents (the files stay as last saved) while other installer processes write
    // the summary log; Reload reads both back.
    void Unload();
    void Reload();

    bool HasSummary() const;
    bool HasDetails() const;
    const std::u16string& GetEventTimeStamp() const { return m_eventTimeStamp; }
    const std::u16string& GetSummaryPath() const { return m_summaryPath; }
    const std::u16string& GetDetailsPath() const { return m_detailsPath; }

    // The details file's number: (((years since 1900 * 1000 + day of the year from 0) * 100 + hour)
    // * 100 + minute) * 100 + second.
    static long long DetailsNumber(int yearsSince1900, int dayOfYear, int hour, int minute, int second);
    // The text as a file name may hold it.
    static std::u16string FileNameSafe(std::u16string_view text);

private:
    std::u16string LogsFolder() const;
    bool FindInstallEvent(TavoToolbox::XmlFileItem& event);
    void SaveSummary();
    void SaveDetails();
    // True (and the record dropped) when a link lies on the way to the summary or details file.
    bool AbandonOnLink();
    void Abandon(const WCHAR* why);

    mutable std::recursive_mutex m_lock;
    std::u16string m_commonAppData;
    std::unique_ptr<TavoToolbox::XmlFile> m_summary;
    std::unique_ptr<TavoToolbox::XmlFile> m_details;
    std::u16string m_eventTimeStamp;
    std::u16string m_eventType;
    std::u16string m_distributionTitle;
    std::u16string m_summaryPath;
    std::u16string m_detailsPath;
    bool m_abandoned = false;
};
