/*
 * Keeps two XML logs below the common application data folder: a summary shared by all runs, with
 * one installEvent for each, and a details file for the single run. OpenSummaryLog comes first, as
 * it sets the path and the time stamp by which later calls find their event; CreateDetailsFile
 * needs the open summary, and the detail setters do nothing before it. Each change is saved at
 * once, under m_lock and after a check for links that can give up the log for good. Unload and
 * Reload release the documents and read them again.
 */
#include "app/SystemWideLog.h"

#include <shlobj.h>
#include <windows.h>

#include <array>
#include <string>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/FileOperations.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"
#include "toolbox/XmlFile.h"
#include "toolbox/XmlFileItem.h"

using TavoToolbox::XmlFile;
using TavoToolbox::XmlFileItem;

namespace
{

// AbandonOnLink counts on the first component being 7 characters long, so a new name here needs a
// new number there.
constexpr WCHAR LogsFolderName[] = u"Velmora\\Installation Logs\\";
constexpr WCHAR SummaryFileName[] = u"InstallationSummaryLog.xml";
constexpr WCHAR DetailsFolderName[] = u"Details\\";
constexpr WCHAR SummaryRoot[] = u"summary";
constexpr WCHAR InstallEvent[] = u"installEvent";
constexpr WCHAR TimeStamp[] = u"timeStamp";

const WCHAR* Text(const WCHAR* text)
{
    return text != nullptr ? text : u"";
}

// True for symbolic links and junctions, as both are reparse points. A path that does not exist
// counts as no link.
bool IsLink(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool Exists(const std::u16string& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs the action; any error leaves the caller's answer false and the run going.
template <typename Action>
bool Guarded(Action&& action)
{
    try
    {
        return action();
    }
    catch (const TavoToolbox::TavoOutput::PrivateException&)
    {
        // Only the toolbox's own exceptions are reported; others are swallowed by the handler
        // below without a trace.
        TavoToolbox::ReportCurrentException();
    }
    catch (...)
    {
    }
    return false;
}

// The time may hold colons, which Windows does not allow in file names, so 10:20:30 becomes
// 10-20-30.
std::u16string SetAsideName(const std::u16string& path)
{
    std::u16string time = TavoToolbox::GetTimeString();
    for (WCHAR& c : time)
    {
        if (c == u':')
        {
            c = u'-';
        }
    }
    return path + u"." + time;
}

}  // namespace

SystemWideLog::SystemWideLog(std::u16string commonAppData) : m_commonAppData(std::move(commonAppData)) {}

SystemWideLog::~SystemWideLog() = default;

// Packs the time into one number that grows with it, so file names from different times sort by
// age. Year 124, day 45, 13:05:09 gives 124045, then 12404513, 1240451305 and finally
// 124045130509, which does not fit in 32 bits. The day needs three digits and the other parts two.
long long SystemWideLog::DetailsNumber(int yearsSince1900, int dayOfYear, int hour, int minute, int second)
{
    long long number = static_cast<long long>(yearsSince1900) * 1000 + dayOfYear;
    number = number * 100 + hour;
    number = number * 100 + minute;
    return number * 100 + second;
}

// Replaces control characters and those Windows forbids in file names, one for one: "A/B: C"
// becomes "A_B_ C".
std::u16string SystemWideLog::FileNameSafe(std::u16string_view text)
{
    std::u16string safe(text);
    for (WCHAR& c : safe)
    {
        if (c < 32 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
        {
            c = u'_';
        }
    }
    return safe;
}

// The folder given to the constructor wins over the system's. The result ends with a backslash, or
// is empty when Windows cannot name the folder, and callers have to test for that.
std::u16string SystemWideLog::LogsFolder() const
{
    std::u16string folder = m_commonAppData;
    if (folder.empty())
    {
        WCHAR buffer[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buffer)))
        {
            return {};
        }
        folder = buffer;
    }
    if (folder.back() != u'\\')
    {
        folder += u'\\';
    }
    return folder + LogsFolderName;
}

// Also false after Unload, until Reload has read the file again.
bool SystemWideLog::HasSummary() const
{
    std::lock_guard lock(m_lock);
    return m_summary != nullptr;
}

bool SystemWideLog::HasDetails() const
{
    std::lock_guard lock(m_lock);
    return m_details != nullptr;
}

// Ends logging for this object: with m_abandoned set, AbandonOnLink answers true at once, so
// OpenSummaryLog fails and Reload does nothing. The caller holds the lock.
void SystemWideLog::Abandon(const WCHAR* why)
{
    TavoToolbox::AddToDebugLog(u"TavoInstaller: the installation summary log is not written: %s", why);
    m_summary.reset();
    m_details.reset();
    m_abandoned = true;
}

// True means the log is given up, now or earlier, and the caller must not touch the files. A write
// through a link would land somewhere other than the path says, so this runs before each save and
// again after folders are made.
bool SystemWideLog::AbandonOnLink()
{
    if (m_abandoned)
    {
        return true;
    }
    const std::u16string folder = LogsFolder();
    if (folder.empty())
    {
        return false;
    }
    // Every step below the common folder: "Velmora", "Installation Logs", the two files, "Details".
    const size_t velmora = folder.size() - (sizeof LogsFolderName / sizeof(WCHAR) - 1) + 7;
    std::array<std::u16string, 5> steps = {folder.substr(0, velmora), folder.substr(0, folder.size() - 1),
                                           m_summaryPath, folder + u"Details", m_detailsPath};
    for (const std::u16string& step : steps)
    {
        if (!step.empty() && IsLink(step))
        {
            Abandon((u"a link lies at " + step).c_str());
            return true;
        }
    }
    return false;
}

// Loads the shared summary or begins a new one, then adds this run's event and saves. Any false
// answer or exception inside the action leaves both documents closed.
bool SystemWideLog::OpenSummaryLog()
{
    std::lock_guard lock(m_lock);
    const bool opened = Guarded(
        [this]
        {
            m_summary = std::make_unique<XmlFile>();
            const std::u16string folder = LogsFolder();
            if (folder.empty())
            {
                return false;
            }
            m_summaryPath = folder + SummaryFileName;
            if (AbandonOnLink())
            {
                return false;
            }
            if (!TavoToolbox::DirectoryExists(folder.c_str()))
            {
                TavoToolbox::CreateDirectoryRecurse(folder.c_str(), nullptr, nullptr);
                if (AbandonOnLink())  // made by someone else in between
                {
                    return false;
                }
            }
            bool loaded = false;
            if (Exists(m_summaryPath))
            {
                // Caught here and not in Guarded, so that a damaged file does not end the opening.
                try
                {
                    m_summary->Load(m_summaryPath.c_str());
                    loaded = true;
                }
                catch (const TavoToolbox::TavoOutput::PrivateException&)
                {
                    TavoToolbox::ReportCurrentException();
                }
                if (!loaded)
                {
                    // Not readable XML: kept under another name, and a new log begins.
                    MoveFileW(m_summaryPath.c_str(), SetAsideName(m_summaryPath).c_str());
                    // A fresh document, so that nothing of the failed load is carried into the new
                    // log.
                    m_summary = std::make_unique<XmlFile>();
                }
            }
            XmlFileItem& root = m_summary->RootItem();
            if (loaded)
            {
                std::u16string name;
                root.GetName(name);
                // A readable file with a different root is not set aside: it stays as it is and
                // the opening fails.
                if (name != SummaryRoot)
                {
                    TavoToolbox::ErrorTrailEntry user(UINT{9311}, SummaryFileName, m_summaryPath.c_str());
                    TavoToolbox::RaiseError(TavoToolbox::ErrorCodes::BadData,
                                            u"     Root item name '%s'; Expected name: '%s'.", name.c_str(),
                                            SummaryRoot);
                    return false;
                }
            }
            else
            {
                root.SetName(SummaryRoot);
            }
            // One installEvent per run: a run that starts within the second of another one's event
            // waits for the next second rather than take that event over.
            m_eventTimeStamp = TavoToolbox::GetTimeString();
            XmlFileItem taken;
            while (root.FindItemWithAttribute(InstallEvent, TimeStamp, m_eventTimeStamp.c_str(), taken))
            {
                Sleep(50);
                m_eventTimeStamp = TavoToolbox::GetTimeString();
            }
            XmlFileItem event;
            root.SetItemWithAttribute(InstallEvent, TimeStamp, m_eventTimeStamp.c_str(), event);
            event.SetAttribute(u"version", u"1.0");
            SaveSummary();
            // SaveSummary drops the document when it meets a link, so the pointer tells whether
            // the log is still open.
            return m_summary != nullptr;
        });
    if (!opened)
    {
        m_summary.reset();
        m_details.reset();
    }
    return opened;
}

// Needs an open summary and the lock. Searching by stamp each time keeps it working after Reload
// has replaced the document.
bool SystemWideLog::FindInstallEvent(XmlFileItem& event)
{
    return m_summary->RootItem().FindItemWithAttribute(InstallEvent, TimeStamp, m_eventTimeStamp.c_str(),
                                                       event);
}

// Does nothing without a document. The whole file is written each time, so a run that breaks off
// leaves the changes saved so far.
void SystemWideLog::SaveSummary()
{
    if (m_summary != nullptr && !AbandonOnLink())
    {
        m_summary->Save(m_summaryPath.c_str());
    }
}

void SystemWideLog::SaveDetails()
{
    if (m_details != nullptr && !AbandonOnLink())
    {
        m_details->Save(m_detailsPath.c_str());
    }
}

// Writes to this run's event and remembers "eventType", which CreateDetailsFile uses for the file
// name and the root element. It therefore has to be set before that call. A null value is written
// as empty text.
void SystemWideLog::SetInstallEventAttribute(const WCHAR* name, const WCHAR* value)
{
    std::lock_guard lock(m_lock);
    if (m_summary == nullptr)
    {
        return;
    }
    XmlFileItem event;
    if (FindInstallEvent(event))
    {
        event.SetAttribute(name, Text(value));
        SaveSummary();
    }
    if (std::u16string_view(Text(name)) == u"eventType")
    {
        m_eventType = Text(value);
    }
}

// Like SetInstallEventAttribute, but for child items. The "distribution" value is remembered as
// the title in the details file's name, so it too belongs before CreateDetailsFile.
void SystemWideLog::SetInstallEventItem(const WCHAR* name, const WCHAR* value)
{
    std::lock_guard lock(m_lock);
    if (m_summary == nullptr)
    {
        return;
    }
    XmlFileItem event;
    if (FindInstallEvent(event))
    {
        event.SetItemValue(name, Text(value));
        SaveSummary();
    }
    if (std::u16string_view(Text(name)) == u"distribution")
    {
        m_distributionTitle = Text(value);
    }
}

std::u16string SystemWideLog::MakeDetailsFileName() const
{
    // CreateDetailsFile already holds this lock when it calls here, so m_lock has to be a
    // recursive mutex.
    std::lock_guard lock(m_lock);
    const __time64_t now = _time64(nullptr);
    struct tm local = {};
    _localtime64_s(&local, &now);
    const long long number =
        DetailsNumber(local.tm_year, local.tm_yday, local.tm_hour, local.tm_min, local.tm_sec);
    // Runs without a distribution title, such as a repair, are named after their event type:
    // "124045130509 - repair.xml".
    const std::u16string& title = m_distributionTitle.empty() ? m_eventType : m_distributionTitle;
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end()) + u" - " + FileNameSafe(title) + u".xml";
}

// Picks a free name for this run's details file, notes it in the summary event as "fileName" and
// writes the file with its root element. Fails at once while the summary is not open.
bool SystemWideLog::CreateDetailsFile()
{
    std::lock_guard lock(m_lock);
    if (m_summary == nullptr)
    {
        return false;
    }
    const bool created = Guarded(
        [this]
        {
            m_details = std::make_unique<XmlFile>();
            const std::u16string folder = LogsFolder();
            if (folder.empty())
            {
                return false;
            }
            const std::u16string detailsFolder = folder + DetailsFolderName;
            if (AbandonOnLink())
            {
                return false;
            }
            if (!TavoToolbox::DirectoryExists(detailsFolder.c_str()))
            {
                TavoToolbox::CreateDirectoryRecurse(detailsFolder.c_str(), nullptr, nullptr);
            }
            // A name another run of the same second took gets a number of its own.
            std::u16string name = MakeDetailsFileName();
            // Drops the 4 characters of ".xml" so that the counter goes before the extension: if
            // "N - T.xml" exists, "N - T (2).xml" is tried, then "N - T (3).xml".
            const std::u16string stem = name.substr(0, name.size() - 4);
            for (int n = 2; Exists(detailsFolder + name); ++n)
            {
                const std::string digits = std::to_string(n);
                name = stem + u" (" + std::u16string(digits.begin(), digits.end()) + u").xml";
            }
            m_detailsPath = detailsFolder + name;
            // Checked a second time because the new m_detailsPath was not among the steps of the
            // first check.
            if (AbandonOnLink())
            {
                return false;
            }
            XmlFileItem event;
            if (FindInstallEvent(event))
            {
                event.SetItemValue(u"fileName", name.c_str());
                SaveSummary();
            }
            const WCHAR* root = u"installDetails";
            // The title takes precedence: an event of type "repair" gets repairDetails only when
            // no distribution title was set, otherwise installDetails.
            if (m_distributionTitle.empty() && m_eventType == u"repair")
            {
                root = u"repairDetails";
            }
            else if (m_distributionTitle.empty() && m_eventType == u"uninstall")
            {
                root = u"uninstallDetails";
            }
            m_details->RootItem().SetName(root);
            m_details->RootItem().SetAttribute(u"version", u"1.0");
            SaveDetails();
            return m_details != nullptr;
        });
    if (!created)
    {
        // The path is cleared too, because Reload takes a path that is not empty as a details file
        // to load.
        m_details.reset();
        m_detailsPath.clear();
    }
    return created;
}

// Writes the values below ztdist.id/VolumeId. UseExisting takes up elements already there, so a
// second call updates them instead of adding another set.
void SystemWideLog::SetVolumeId(const VolumeIdValues& values)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    XmlFileItem id(m_details->RootItem(), u"ztdist.id", XmlFileItem::UseExisting);
    XmlFileItem volume(id, u"VolumeId", XmlFileItem::UseExisting);
    // The table only points into `values`, which lives as long as the call. Empty values are
    // written as well.
    const std::pair<const WCHAR*, const std::u16string*> items[] = {
        {u"DistributionGUID", &values.distributionGuid},
        {u"DistPackageGUID", &values.distPackageGuid},
        {u"DistributionVersion", &values.distributionVersion},
        {u"DistributionType", &values.distributionType},
        {u"DistributionLanguage", &values.distributionLanguage},
        {u"Volume", &values.volume},
        {u"ExePath", &values.exePath},
        {u"UpdateInfoFile", &values.updateInfoFile},
    };
    for (const auto& [name, value] : items)
    {
        volume.SetItemValue(name, value->c_str());
    }
    SaveDetails();
}

void SystemWideLog::SetDetailsItem(const WCHAR* name, const WCHAR* value)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    m_details->RootItem().SetItemValue(name, Text(value));
    SaveDetails();
}

// The stamps share one timeStamps element, and the text is stored just as the caller passes it.
void SystemWideLog::SetTimeStamp(const WCHAR* name, const WCHAR* timeText)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    XmlFileItem stamps(m_details->RootItem(), u"timeStamps", XmlFileItem::UseExisting);
    stamps.SetItemValue(name, Text(timeText));
    SaveDetails();
}

// Entries are looked up by name, so a second call with the same name replaces the path.
void SystemWideLog::SetDirectory(const WCHAR* name, const WCHAR* path)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    XmlFileItem directories(m_details->RootItem(), u"directories", XmlFileItem::UseExisting);
    XmlFileItem directory(directories, u"directory", u"name", Text(name), XmlFileItem::UseExisting);
    directory.SetAttribute(u"name", Text(name));
    directory.SetValue(Text(path));
    SaveDetails();
}

// Shares the directories element with SetDirectory but uses "feature" entries, so a feature and a
// directory of the same name do not collide. The feature name alone is the key: another directory
// for the same feature replaces the first.
void SystemWideLog::SetFeatureDirectory(const WCHAR* feature, const WCHAR* directory, const WCHAR* path)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    XmlFileItem directories(m_details->RootItem(), u"directories", XmlFileItem::UseExisting);
    XmlFileItem item(directories, u"feature", u"name", Text(feature), XmlFileItem::UseExisting);
    item.SetAttribute(u"name", Text(feature));
    item.SetAttribute(u"directory", Text(directory));
    item.SetValue(Text(path));
    SaveDetails();
}

// The key, not the title, identifies the feature, so two features with equal titles keep separate
// entries.
void SystemWideLog::SetFeature(const WCHAR* title, const WCHAR* key, const WCHAR* oldState,
                               const WCHAR* newState)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    XmlFileItem features(m_details->RootItem(), u"features", XmlFileItem::UseExisting);
    XmlFileItem feature(features, u"feature", u"key", Text(key), XmlFileItem::UseExisting);
    feature.SetAttribute(u"key", Text(key));
    feature.SetAttribute(u"name", Text(title));
    feature.SetItemValue(u"oldState", Text(oldState));
    feature.SetItemValue(u"newState", Text(newState));
    SaveDetails();
}

// One entry per package name: reporting the same package again overwrites its return code.
void SystemWideLog::SetMsi(const WCHAR* package, const WCHAR* returnCode)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    XmlFileItem msis(m_details->RootItem(), u"MSIs", XmlFileItem::UseExisting);
    XmlFileItem msi(msis, u"MSI", u"name", Text(package), XmlFileItem::UseExisting);
    msi.SetAttribute(u"name", Text(package));
    msi.SetItemValue(u"returnCode", Text(returnCode));
    SaveDetails();
}

void SystemWideLog::SetCustomExecute(const WCHAR* name, const WCHAR* commandLine, const WCHAR* returnCode)
{
    std::lock_guard lock(m_lock);
    if (m_details == nullptr)
    {
        return;
    }
    // The container and its entries have the same element name; the entries are those below it
    // that carry a "name" attribute.
    XmlFileItem executes(m_details->RootItem(), u"customExecute", XmlFileItem::UseExisting);
    XmlFileItem execute(executes, u"customExecute", u"name", Text(name), XmlFileItem::UseExisting);
    execute.SetAttribute(u"name", Text(name));
    execute.SetItemValue(u"commandLine", Text(commandLine));
    execute.SetItemValue(u"returnCode", Text(returnCode));
    SaveDetails();
}

// Frees both documents without saving, relying on the setters having saved their changes. Paths
// and time stamp stay for Reload. Values set in between are dropped, as the setters return early
// without a document.
void SystemWideLog::Unload()
{
    std::lock_guard lock(m_lock);
    m_summary.reset();
    m_details.reset();
}

// Does nothing when the log is abandoned, still loaded, or has no summary path yet. Loading is not
// wrapped in Guarded, so an exception from it goes to the caller.
void SystemWideLog::Reload()
{
    std::lock_guard lock(m_lock);
    if (m_abandoned || m_summary != nullptr || m_details != nullptr || m_summaryPath.empty())
    {
        return;
    }
    if (AbandonOnLink())
    {
        return;
    }
    // Both files as they are now: other installers appended their events meanwhile.
    auto summary = std::make_unique<XmlFile>();
    summary->Load(m_summaryPath.c_str());
    std::unique_ptr<XmlFile> details;
    if (!m_detailsPath.empty())
    {
        details = std::make_unique<XmlFile>();
        details->Load(m_detailsPath.c_str());
    }
    // The members change only after both loads are done, so a failed load leaves both null rather
    // than one open without the other.
    m_summary = std::move(summary);
    m_details = std::move(details);
}
