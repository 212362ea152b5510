// The product-notification check: the updater library brings the notification library up to date,
// the notification library answers for the parts to install and the distribution; the results go
// to the log, and a fatal condition or an unconfirmed critical warning stops the start-up's gate.
#include <richedit.h>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/CSpecFileProcessor.h"
#include "config/DistributionInfo.h"
#include "config/PhoneHomeInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "engine/InstallMessages.h"
#include "engine/SetupStrings.h"
#include "model/CPart.h"
#include "model/FeatureHost.h"
#include "notifications/NotificationClient.h"
#include "toolbox/ModuleVersion.h"
#include "toolbox/Utilities.h"

namespace
{

// Used for the ping of the updater and again for the ping of the notification library, so an
// unanswered server can cost this wait in either step.
constexpr DWORD kPingTimeoutMs = 30000;
// Both the pause between two status polls and the amount added to the waited time for each pause.
constexpr DWORD kPollMs = 100;

// Digits and a minus sign are ASCII, so copying the characters one by one gives valid UTF-16.
std::u16string Decimal(long long value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// The lengths are compared first, so different sizes never reach the system call. The comparison
// is ordinal and ignores case, so the result doesn't depend on the user's locale.
bool EqualsNoCase(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The service's severity numbers: 3 fatal, 2 critical, 1 warning, 0 alert; others are dropped.
bool SeverityList(long severity, size_t& list)
{
    // Checked before the subtraction so that the result is always a valid list index; -1, the
    // value AddNotification starts from, is refused here too.
    if (severity < 0 || severity > 3)
    {
        return false;
    }
    // Turns the scale round so that the most severe list comes first: 3 gives index 0, 2 gives 1,
    // 1 gives 2 and 0 gives 3.
    list = static_cast<size_t>(3 - severity);
    return true;
}

// Keeps the exact strings a part was announced with, because the later message queries must name
// the same product and version. Name holds a product or upgrade code, not a display name.
struct InstallingProduct
{
    std::u16string Name;
    std::u16string Version;
};

// Talks to the page, when there is one, and keeps the waits of a check without one bounded.
class CheckReporter
{
public:
    // A null page means a check without a window; only then does waitLimit have an effect.
    CheckReporter(HWND page, DWORD waitLimit) : m_page(page), m_waitLimit(waitLimit) {}
    // These reports go through SendMessageW, which returns only after the page's window procedure
    // has handled the message. A slow handler therefore holds up the check.
    void Started() const { Send(WM_NOTIFICATION_STARTED, 0); }
    void Report(long status) const { Send(WM_NOTIFICATION_STATUS, status); }
    void Finish() const { Send(WM_NOTIFICATION_FINISHED, 0); }
    void ErrorText(const std::u16string& text) const
    {
        if (m_page == nullptr)
        {
            return;
        }
        // Sent, not posted: the page copies the text before the call returns, so the text stays
        // ours and nothing is left behind when the page's window is already gone.
        SendMessageW(m_page, WM_NOTIFICATION_ERROR_TEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Polled while the service works: a page may cancel; without one, waiting ends after the limit.
    bool GiveUp(const std::atomic<bool>& cancel)
    {
        // Cancellation is tested before the limit and before the pause, so a request made during
        // the last pause takes effect without another one.
        if (cancel.load())
        {
            return true;
        }
        if (TimedOut())
        {
            return true;
        }
        Sleep(kPollMs);
        // Only the pauses are counted, not the time spent inside service calls. With a limit of
        // 300 the total goes 100, 200, 300, and the fourth call gives up.
        m_waited += kPollMs;
        return false;
    }
    // Stays true once the limit is reached, so a caller can ask after GiveUp whether it was time
    // or a cancellation that ended the wait. With a page it is never true.
    bool TimedOut() const { return m_page == nullptr && m_waited >= m_waitLimit; }

private:
    void Send(UINT message, long value) const
    {
        // Without a page this does nothing, so the check can report each step without asking
        // whether anyone listens.
        if (m_page != nullptr)
        {
            SendMessageW(m_page, message, 0, static_cast<LPARAM>(value));
        }
    }
    HWND m_page;
    DWORD m_waitLimit;
    // One reporter serves both waits of a check, so the time adds up: 100 ms spent waiting for the
    // updater leaves 200 of a 300 ms limit for the notifications.
    DWORD m_waited = 0;
};

// Appends text at the end of a rich edit control in one of the page's four styles: plain (the
// control's own format), bold, a 12-point bold heading, the same in red.
class RichTextWriter
{
public:
    enum Style
    {
        Plain,
        Bold,
        Heading,
        HeadingRed,
    };
    explicit RichTextWriter(HWND edit) : m_edit(edit)
    {
        // The control reads cbSize to tell which version of the structure it was given, so it must
        // be set before the message is sent.
        m_plain.cbSize = sizeof(m_plain);
        SendMessageW(edit, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&m_plain));
        // Limits later changes to weight, colour and size, so the font and the other attributes of
        // the control stay as they are. The size read from the default format stays in yHeight and
        // brings plain text back to normal after a heading.
        m_plain.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE;
        // With the automatic colour on, the control uses the system's text colour and ignores
        // crTextColor.
        m_plain.dwEffects = (m_plain.dwEffects & ~CFE_BOLD) | CFE_AUTOCOLOR;
    }
    void Write(const std::u16string& text, Style style) const
    {
        const int end = GetWindowTextLengthW(m_edit);
        // An empty selection at the end makes the messages below add text there instead of
        // replacing some.
        SendMessageW(m_edit, EM_SETSEL, end, end);
        // Each call starts from a fresh copy of the plain format, so no style carries over from
        // the text written before.
        CHARFORMAT2W format = m_plain;
        if (style != Plain)
        {
            format.dwEffects |= CFE_BOLD;
        }
        if (style == Heading || style == HeadingRed)
        {
            // Heights are in twips, twentieths of a point, so 12 points are 240.
            format.yHeight = 12 * 20;
        }
        if (style == HeadingRed)
        {
            // The automatic colour has to be switched off, or the red set on the next line would
            // be ignored.
            format.dwEffects &= ~CFE_AUTOCOLOR;
            format.crTextColor = RGB(255, 0, 0);
        }
        // Must come before the insertion: set on an empty selection, the format applies to the
        // text put in next at that place.
        SendMessageW(m_edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        SendMessageW(m_edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    }

private:
    HWND m_edit;
    CHARFORMAT2W m_plain{};
};

// Writes a bold title and one plain line of counts, the most severe first. With one critical
// warning and one alert the line has just those two labels, each followed by its 1.
void WriteNotificationSummary(size_t fatal, size_t critical, size_t warnings, size_t alerts,
                              const RichTextWriter& writer)
{
    writer.Write(LoadSetupString(317), RichTextWriter::Bold);
    const std::pair<size_t, UINT> counts[] = {{fatal, 321}, {critical, 320}, {warnings, 319}, {alerts, 318}};
    std::u16string line;
    for (const auto& [count, label] : counts)
    {
        // A severity without messages is left out rather than shown with a zero.
        if (count != 0)
        {
            line += u"   " + LoadSetupString(label) + u" " + Decimal(static_cast<long long>(count));
        }
    }
    writer.Write(line + u"\n\n", RichTextWriter::Plain);
}

}  // namespace

// Replaces whatever the control held with an optional summary and then the lists in order of
// severity. It must run on the lists a check returned, since it reads nothing from the check's own
// state.
void CDistribution::ShowNotifications(const NotificationLists& lists, HWND richEdit)
{
    // The read-only state is lifted only for clearing the old text; it is on again before the
    // first write and stays on afterwards.
    SendMessageW(richEdit, EM_SETREADONLY, FALSE, 0);
    // The range 0 to -1 selects the whole text, so the replacement that follows acts on all the
    // earlier content.
    SendMessageW(richEdit, EM_SETSEL, 0, -1);
    SendMessageW(richEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
    SendMessageW(richEdit, EM_SETREADONLY, TRUE, 0);
    const RichTextWriter writer(richEdit);
    writer.Write(u"\n", RichTextWriter::Plain);
    const size_t total = lists[0].size() + lists[1].size() + lists[2].size() + lists[3].size();
    // With a single message a summary would only repeat what the entry shows.
    if (total > 1)
    {
        WriteNotificationSummary(lists[0].size(), lists[1].size(), lists[2].size(), lists[3].size(), writer);
    }
    // String numbers in the order of the lists, from fatal to alert; a change to that order must
    // be made here as well as in SeverityList and in the log's prefixes.
    static constexpr UINT kHeadings[] = {315, 314, 192, 312};
    for (size_t i = 0; i < lists.size(); ++i)
    {
        if (lists[i].empty())
        {
            continue;
        }
        // Indexes 0 and 1 are the fatal and critical lists, the two that can stop an installation,
        // so these get the red heading.
        writer.Write(LoadSetupString(kHeadings[i]),
                     i < 2 ? RichTextWriter::HeadingRed : RichTextWriter::Heading);
        writer.Write(u"\n", RichTextWriter::Plain);
        for (const Notification& entry : lists[i])
        {
            writer.Write(entry.Title, RichTextWriter::Bold);
            writer.Write(u"\n", RichTextWriter::Plain);
            writer.Write(entry.Body, RichTextWriter::Plain);
            writer.Write(u"\n", RichTextWriter::Plain);
            // The link is optional; without one its label is left out too.
            if (!entry.Link.empty())
            {
                writer.Write(LoadSetupString(316) + u": ", RichTextWriter::Bold);
                writer.Write(entry.Link, RichTextWriter::Plain);
                writer.Write(u"\n", RichTextWriter::Plain);
            }
            writer.Write(u"\n", RichTextWriter::Plain);
        }
        writer.Write(u"\n", RichTextWriter::Plain);
    }
}

// Files one message under its severity unless its id or title was met before in the same check.
// The title is fetched before the body and link, so a repeated message costs no further calls. The
// first message met wins, whatever its severity.
void CDistribution::AddNotification(TidingsFunctions& functions, DWORD handle, const std::u16string& id,
                                    NotificationLists& lists)
{
    // The id is compared as a number, while the calls below still get the original text. It is
    // copied to a wstring because wcstol takes wchar_t, which isn't the type of these strings'
    // characters.
    const long number = std::wcstol(std::wstring(id.begin(), id.end()).c_str(), nullptr, 10);
    NotificationState& state = m_notifications;
    if (std::find(state.SeenIds.begin(), state.SeenIds.end(), number) != state.SeenIds.end())
    {
        return;
    }
    Notification entry;
    functions.GetMessageTitleCall(handle, id.c_str(), entry.Title);
    // Different ids can carry the same title; "Disk driver" and "DISK DRIVER" count as one
    // message.
    for (const std::u16string& seen : state.SeenTitles)
    {
        if (EqualsNoCase(seen, entry.Title))
        {
            return;
        }
    }
    // Remembered before the severity is known, so a message dropped for its severity still keeps
    // out later ones with the same id or title.
    state.SeenIds.push_back(number);
    state.SeenTitles.push_back(entry.Title);
    functions.GetMessageBodyCall(handle, id.c_str(), entry.Body);
    functions.GetMessageUrlCall(handle, id.c_str(), entry.Link);
    // Starts outside the valid range, so if the call leaves it unset the message is dropped rather
    // than filed as an alert.
    LONG severity = -1;
    functions.GetMessageSeverityCall(handle, id.c_str(), severity);
    size_t list = 0;
    if (!SeverityList(severity, list))
    {
        return;
    }
    // These two flags are what the start-up's gate decides on; warnings and alerts set neither.
    if (list == NotificationFatal)
    {
        state.Fatal = true;
    }
    else if (list == NotificationCritical)
    {
        state.Critical = true;
    }
    lists[list].push_back(std::move(entry));
}

// Only raises a flag. The running check notices it at its next poll or before it names the
// distribution, and closes its handle itself, so the check may go on for a moment after this
// returns. The next check clears the flag at its start.
void CDistribution::CancelNotificationCheck()
{
    m_notifications.Cancel = true;
    LoadHost().Log(4, 0) << u"Notification Update check cancelled. " << TavoToolbox::GetTimeString()
                         << ArdoLogOStream::flush;
}

// Runs in two stages: the updater supplies the folder of the notification library, then that
// library is told what will be installed and is polled for messages. An early end returns empty
// lists, and an exception returns those gathered so far. The outcome is also left in
// m_notifications, which the gate and the page read.
NotificationLists CDistribution::CheckForNotifications(HWND page)
{
    NotificationState& state = m_notifications;
    // Cleared before anything can fail, so a check that ends early doesn't leave the answers of an
    // earlier one behind.
    state.Found = false;
    state.Critical = false;
    state.Fatal = false;
    state.Cancel = false;
    CheckReporter reporter(page, state.WaitLimitMs);
    reporter.Started();
    NotificationLists lists;
    DistributionHost& host = LoadHost();
    // Asks the host for the log at each use, so each message starts with its own Log call and ends
    // with its own flush.
    auto log = [&host]() -> ArdoLogOStream& { return host.Log(4, 0); };
    const auto time = [] { return TavoToolbox::GetTimeString(); };

    try
    {
        const std::u16string version = TavoToolbox::GetModuleVersion(nullptr);
        const DWORD flags = host.GetCmdLine().m_nUILevel == eUILevelSilent ? 4 : 0;
        const CConfigInfo::DistributionInfo* info = LoadConfig().GetDistributionInfo();
        const WORD language = info != nullptr ? info->GetSelectedLanguage() : 0;
        const CConfigInfo::PhoneHomeInfo* phoneHome = LoadConfig().GetPhoneHomeInfo();
        std::u16string folder = phoneHome != nullptr ? phoneHome->GetLibPath() : std::u16string();

        // Bootstrap: the updater may move the notification library to a newer folder.
        bool loaded = false;
        HeraldpostFunctions* updater = LoadHeraldpostFunctions(folder.c_str(), loaded);
        if (loaded && updater != nullptr)
        {
            DWORD handle = 0;
            updater->WsOpen2Call(u"KLF", version.c_str(), u"TAVOINSTALLER", version.c_str(), language, flags,
                                 handle);
            long status = updater->PingServerCall(handle, kPingTimeoutMs);
            if (status != 0)
            {
                reporter.Report(status);
                reporter.Finish();
                log() << u"Notification Update feature (PhoneHome) BootStrapper error " << status
                      << u" on PingServer. Notification check cancelled." << time() << ArdoLogOStream::flush;
                return lists;
            }
            // The start call may already return a final status, in which case the loop is skipped.
            status = updater->WsStartPhoneHomeUpdateCall(handle);
            while (status == PhoneHome::InProgress)
            {
                // The update is cancelled before its handle is closed. The page hears only that
                // the check finished, with no status, because giving up isn't a service error.
                if (reporter.GiveUp(state.Cancel))
                {
                    updater->WsCancelPhoneHomeUpdateCall(handle);
                    updater->WsCloseCall(handle);
                    reporter.Finish();
                    // Logged only for a timeout; a cancellation has already written its own line
                    // in CancelNotificationCheck.
                    if (reporter.TimedOut())
                    {
                        log() << u"Notification Update feature (PhoneHome) BootStrapper did not finish. "
                                 u"Notification check cancelled."
                              << time() << ArdoLogOStream::flush;
                    }
                    return lists;
                }
                status = updater->WsCheckPhoneHomeUpdateCall(handle);
            }
            if (status != PhoneHome::Success)
            {
                reporter.Report(status);
                reporter.Finish();
                log() << u"Notification Update feature (PhoneHome) BootStrapper error " << status
                      << u". Notification check cancelled." << time() << ArdoLogOStream::flush;
                return lists;
            }
            // Emptied first, so that an empty folder after the call means that the updater
            // supplied none, not that the configured path was left in place.
            folder.clear();
            updater->WsGetPathToDllCall(handle, folder);
            if (folder.empty())
            {
                std::u16string text;
                updater->WsGetErrorMessageCall(handle, language, text);
                log() << u"Notification Update feature (PhoneHome) BootStrapper error message: " << text
                      << time() << ArdoLogOStream::flush;
                reporter.Finish();
                // The updater's own words are preferred; only when it has none does the page get a
                // general server error to show.
                if (!text.empty())
                {
                    reporter.ErrorText(text);
                }
                else
                {
                    reporter.Report(PhoneHome::ServerError);
                }
                updater->WsCloseCall(handle);
                return lists;
            }
            updater->WsCloseCall(handle);
        }
        else
        {
            // Without the updater the configured folder isn't passed on, and the check still goes
            // on to try the notification library.
            folder.clear();
        }

        TidingsFunctions* tidings = LoadTidingsFunctions(folder.c_str(), loaded);
        // A library that can't be loaded ends the check with both stop flags clear, so the gate
        // lets the installation continue.
        if (!loaded || tidings == nullptr)
        {
            reporter.Report(PhoneHome::UnknownError);
            reporter.Finish();
            log() << u"Notification Update feature (PhoneHome) failed to load dll. Disabling feature and "
                     u"continuing with install."
                  << time() << ArdoLogOStream::flush;
            return lists;
        }
        const std::u16string guid = info != nullptr ? info->GetGuid() : std::u16string();
        DWORD handle = 0;
        tidings->WsPhoneHomeOpen2Call(u"KLF", version.c_str(), guid.c_str(), 101, u"TAVOINSTALLER",
                                      version.c_str(), language, flags, handle);
        // From here on the status is kept in the shared state, where another thread can read it
        // while the check runs; the updater's status stayed in a local variable.
        state.LastStatus = tidings->PingServerCall(handle, kPingTimeoutMs);
        if (state.LastStatus != 0)
        {
            reporter.Report(state.LastStatus);
            reporter.Finish();
            log() << u"PhoneHome error " << state.LastStatus.load()
                  << u" on PingServer. Notification check cancelled." << time() << ArdoLogOStream::flush;
            return lists;
        }

        std::vector<InstallingProduct> products;
        for (const std::shared_ptr<CPart>& part : m_parts)
        {
            // Parts that won't be installed are neither named to the service nor asked about
            // later.
            if (!part->IsSelectedForInstall())
            {
                continue;
            }
            InstallingProduct product;
            // The update's code and version take precedence, and each falls back on its own: a
            // part with an update code but no update version is sent with that code and its
            // product version.
            product.Name =
                part->GetUpdateProductCode().empty() ? part->GetUpgradeCode() : part->GetUpdateProductCode();
            product.Version = part->GetUpdateProductVersion().empty() ? part->GetProductVersion()
                                                                      : part->GetUpdateProductVersion();
            tidings->SetInstallingProductCall(handle, product.Name.c_str(), product.Version.c_str());
            products.push_back(std::move(product));
        }
        // The polling loop above is skipped when there is no updater, so a cancellation made up to
        // here is caught before the request starts.
        if (state.Cancel)
        {
            tidings->WsPhoneHomeCloseCall(handle);
            reporter.Finish();
            return lists;
        }

        std::u16string distributionGuid;
        std::u16string distributionVersion;
        std::u16string languages;
        // The distribution is left out when running inside the suite, unless the command line
        // marks it as a linked suite distribution. It is also left out when the configuration has
        // no distribution information.
        if (!(IsRunningInTavoSuite() && !host.GetCmdLine().IsLinkedSuiteDistribution()) && info != nullptr)
        {
            distributionGuid = guid;
            const uint64_t packed = info->GetVersion();
            distributionVersion = Decimal((packed >> 48) & 0xFFFF) + u"." + Decimal((packed >> 32) & 0xFFFF) +
                                  u"." + Decimal((packed >> 16) & 0xFFFF) + u"." + Decimal(packed & 0xFFFF);
            for (size_t i = 0; i < info->GetLanguageCount(); ++i)
            {
                // The comma goes before each language but the first, so 1033 and 1031 become
                // "1033,1031" with none at the end.
                languages += (i != 0 ? u"," : u"") + Decimal(info->GetLanguage(i));
            }
            tidings->SetInstallingDistributionCall(handle, distributionGuid.c_str(),
                                                   distributionVersion.c_str(), languages.c_str());
        }

        log() << u"Starting Check for updated Notifications (phoneHome)." << time() << ArdoLogOStream::flush;
        state.LastStatus = tidings->StartGetNotificationsCall(handle);
        while (state.LastStatus == PhoneHome::InProgress)
        {
            // Same order as for the updater: cancel the request, close the handle, then tell the
            // page.
            if (reporter.GiveUp(state.Cancel))
            {
                tidings->CancelGetNotificationsCall(handle);
                tidings->WsPhoneHomeCloseCall(handle);
                reporter.Finish();
                if (reporter.TimedOut())
                {
                    log() << u"Notification check did not finish in time. Notification check cancelled."
                          << time() << ArdoLogOStream::flush;
                }
                return lists;
            }
            state.LastStatus = tidings->CheckGetNotificationsCall(handle);
        }
        log() << u"Finished checking for updated Notifications. Status: " << state.LastStatus.load() << u"  "
              << time() << ArdoLogOStream::flush;

        if (state.LastStatus == PhoneHome::Success)
        {
            // The messages now match the current selection of parts. After a failed check the flag
            // keeps its value.
            state.SelectionChanged = false;
            // Cleared once, before the parts and the distribution are asked, so a message that
            // comes back for several of them is kept only once.
            state.SeenIds.clear();
            state.SeenTitles.clear();
            for (const InstallingProduct& product : products)
            {
                // Starts at zero, so the loop below is skipped if the call doesn't fill it in.
                LONG count = 0;
                tidings->GetProductMessageCountCall(handle, product.Name.c_str(), product.Version.c_str(),
                                                    count);
                for (LONG index = 0; index < count; ++index)
                {
                    // Set for each message the service lists, even if AddNotification then drops
                    // it as a repeat or for its severity.
                    state.Found = true;
                    std::u16string id;
                    tidings->GetProductMessageIdCall(handle, product.Name.c_str(), product.Version.c_str(),
                                                     index, id);
                    AddNotification(*tidings, handle, id, lists);
                }
            }
            LONG count = 0;
            // Asked even when the distribution wasn't named above; the three strings are then
            // still blank.
            tidings->GetDistributionMessageCountCall(handle, distributionGuid.c_str(),
                                                     distributionVersion.c_str(), languages.c_str(), count);
            for (LONG index = 0; index < count; ++index)
            {
                state.Found = true;
                std::u16string id;
                tidings->GetDistributionMessageIdCall(handle, distributionGuid.c_str(),
                                                      distributionVersion.c_str(), languages.c_str(), index,
                                                      id);
                AddNotification(*tidings, handle, id, lists);
            }
        }
        else
        {
            // Three failures have a text for the user; any other status gives 0 and logs an empty
            // text, its number being in the line logged just before.
            const UINT text = state.LastStatus == PhoneHome::ServerUnreachable ? 309
                              : state.LastStatus == PhoneHome::ServerError     ? 324
                              : state.LastStatus == PhoneHome::UnknownError    ? 325
                                                                               : 0;
            log() << (text != 0 ? LoadSetupString(text) : std::u16string()) << ArdoLogOStream::flush;
        }
        tidings->WsPhoneHomeCloseCall(handle);
        reporter.Report(state.LastStatus);
        reporter.Finish();
    }
    catch (...)
    {
        // A missing function raises; the check ends with what it gathered.
        log() << u"Unknown exception occured in PhoneHome function." << ArdoLogOStream::flush;
        // Lets a caller tell this ending from a successful check that found nothing, since the
        // lists may be empty in both cases.
        state.LastStatus = PhoneHome::UnknownError;
        reporter.Finish();
        reporter.Report(PhoneHome::UnknownError);
    }
    return lists;
}

// Writes the total first and then each message in order of severity. The total counts the filed
// messages, so repeated and dropped ones aren't in it.
void CDistribution::LogNotifications(const NotificationLists& lists)
{
    // One prefix for each list, in the same order as the lists, because the list's index picks it.
    static constexpr const WCHAR* kPrefixes[] = {u"FATAL CONDITION - INSTALLATION CANNOT CONTINUE: ",
                                                 u"CRITICAL WARNING: ", u"Warning: ", u"Alert: "};
    ArdoLogOStream& log = LoadHost().Log(4, 0);
    log << u"Notification Update feature (PhoneHome) check completed successfully. ";
    size_t total = 0;
    for (const auto& list : lists)
    {
        total += list.size();
    }
    if (total == 0)
    {
        log << u"No new notifications found. " << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        return;
    }
    log << static_cast<unsigned long long>(total) << u" notifications found. " << TavoToolbox::GetTimeString()
        << ArdoLogOStream::flush;
    // The details are collected under one Log call and flushed once at the end, so all the
    // messages form a single entry after the line with the total.
    ArdoLogOStream& details = LoadHost().Log(4, 0);
    details << u"\n";
    for (size_t i = 0; i < lists.size(); ++i)
    {
        for (const Notification& entry : lists[i])
        {
            details << kPrefixes[i] << entry.Title << u"\n" << entry.Body << u"\n";
            if (!entry.Link.empty())
            {
                details << u"For more information, visit: " << entry.Link << u"\n";
            }
            details << u"\n";
        }
    }
    details << ArdoLogOStream::flush;
}

// Returns true when the start-up may go on. Only a fatal or an unconfirmed critical message gives
// false; a check that is switched off, fails or runs out of time lets the installation continue.
bool CDistribution::RunNotificationGate()
{
    DistributionHost& host = LoadHost();
    const CConfigInfo::PhoneHomeInfo* phoneHome = LoadConfig().GetPhoneHomeInfo();
    // Without a configuration section the feature is off unless the specification file below turns
    // it on.
    bool enabled = phoneHome != nullptr && phoneHome->GetDefaultState();
    if (const CSpecFileProcessor* spec = host.GetFeatureHost().GetSpecFileProcessor())
    {
        const std::u16string& answer = spec->GetPhoneHomeDefaultState();
        // A given answer overrides the configuration both ways: "1" turns the check on and "0"
        // turns it off, while an empty one leaves the default.
        if (!answer.empty())
        {
            enabled = std::wcstol(std::wstring(answer.begin(), answer.end()).c_str(), nullptr, 10) != 0;
        }
    }
    if (!enabled)
    {
        return true;
    }
    // Comes before the test for a library folder, so it is requested whenever the feature is on,
    // even if no check follows.
    SetRefreshAgentRequested();
    // The section can still be null here, when the specification file alone turned the feature on.
    if (phoneHome == nullptr || phoneHome->GetLibPathAsWritten().empty())
    {
        return true;
    }
    host.Log(16, 0) << u"Loading Notification Update feature (PhoneHome). " << ArdoLogOStream::flush;
    // No page takes part, so the waits are bounded by the state's limit. The lists are only
    // logged; the decision below rests on the flags the check set.
    LogNotifications(CheckForNotifications(nullptr));
    // Tested before the critical flag, so the confirming option on the command line can't override
    // a fatal condition.
    if (m_notifications.Fatal)
    {
        host.Log(4, 0)
            << u"Fatal Condition detected. Exiting installer. \nTo override this behavior, disable "
               u"the Notification Update feature."
            << ArdoLogOStream::flush;
        return false;
    }
    if (m_notifications.Critical)
    {
        if (host.GetCmdLine().m_bConfirmCriticalWarnings)
        {
            host.Log(4, 0) << u"Critical Warning detected and overridden by /confirmCriticalWarnings command "
                              u"line. Continuing with install."
                           << ArdoLogOStream::flush;
            return true;
        }
        host.Log(4, 0) << u"Critical Warning detected. Exiting installer. To override this behavior, re-run "
                          u"the installer with /confirmCriticalWarnings in the command line."
                       << ArdoLogOStream::flush;
        return false;
    }
    return true;
}
