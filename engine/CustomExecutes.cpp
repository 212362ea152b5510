// Custom executes: the list built from the packages' tables once per install, and the run of the
// entries of one kind (or their record in the cache file).
#include <algorithm>
#include <map>
#include <set>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/CConfigInfo.h"
#include "config/ConfigHost.h"
#include "config/ControlSettings.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "engine/InstallMessages.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/Utilities.h"
#include "toolbox/Version.h"

namespace
{

// Both markers have to survive Windows Installer formatting, because their values are known only
// when a program is about to start. While the list is built a property is set to the marker's
// text, so "[ZTTAVOREBOOT]" formats to plain ZTTAVOREBOOT, and CustomExecute swaps that text for
// the value at launch.
constexpr const char16_t* kRebootPlaceholder = u"ZTTAVOREBOOT";
constexpr const char16_t* kCheckboxPlaceholder = u"ZTENDDLGCHECKBOXSTATE";
// In the order they are replaced.
constexpr const char16_t* kPlaceholders[] = {kRebootPlaceholder, kCheckboxPlaceholder};

// The run flags both kinds of entry carry in their attributes.
void ApplyRunAttributes(CustomExecuteInfo& entry, int attributes)
{
    // Bit 0x1 is inverted: set means do not wait. Attributes 0 therefore give a waited-for entry
    // that needs a dialog, and 0x21 gives one that is not waited for and has no user interface.
    // Bits 0x4 and 0x8 are left to KindOf.
    entry.Wait = (attributes & 0x1) == 0;
    entry.RunWithoutDialog = (attributes & 0x2) != 0;
    entry.IgnoreErrors = (attributes & 0x10) != 0;
    entry.NoUserInterface = (attributes & 0x20) != 0;
    entry.KeepInLinkedLevels = (attributes & 0x40) != 0;
}

// Bit 0x4 is tested first and wins over 0x8, so 0xE (0x2, 0x4 and 0x8) is a pre-install entry.
// With neither bit set the entry is post-endDialog.
int KindOf(int attributes)
{
    if ((attributes & 0x4) != 0)
    {
        return CustomExecuteInfo::PreInstall;
    }
    return (attributes & 0x8) != 0 ? CustomExecuteInfo::PreEndDialog : CustomExecuteInfo::PostEndDialog;
}

bool IsLinkedLevel(int level)
{
    return level == eUILevelLinked || level == eUILevelLinkedCustom;
}

std::u16string Text(const MsiSmartPtr<MsiRecord>& row, UINT field)
{
    MsiOmegaString text;
    return row->GetString(text, field).c_str();
}

// A null attributes column counts as 0, that is, no flag set.
int Integer(const MsiSmartPtr<MsiRecord>& row, UINT field)
{
    const int value = row->GetInteger(field);
    return value == MSI_NULL_INTEGER ? 0 : value;
}

// The search resumes behind the inserted text. That matters when the replacement contains the
// searched text, as when CustomExecute replaces the reboot marker by itself: resuming at the same
// place would never end. `what` must not be empty for the same reason.
void ReplaceAll(std::u16string& text, std::u16string_view what, const std::u16string& with)
{
    for (size_t at = 0; (at = text.find(what, at)) != std::u16string::npos; at += with.size())
    {
        text.replace(at, what.size(), with);
    }
}

const char16_t* KindName(int kind)
{
    switch (kind)
    {
        case CustomExecuteInfo::PreInstall:
            return u"pre-install";
        case CustomExecuteInfo::PreEndDialog:
            return u"pre-endDialog";
        default:
            return u"post-endDialog";
    }
}

// Gives null when there is no dialog info to be had or when it is not an EndDialogInfo, so callers
// must check the result.
CConfigInfo::EndDialogInfo* EndPage(CConfigInfo& config)
{
    CConfigInfo::DialogInfo* info = nullptr;
    config.GetDialogInfo(18, info);
    return dynamic_cast<CConfigInfo::EndDialogInfo*>(info);
}

// Takes a null page, so the result of EndPage can be passed straight in; null comes back for a
// missing page and for a page without a checkbox.
CheckboxInfo* EndPageCheckbox(CConfigInfo::EndDialogInfo* page)
{
    CheckboxInfo* checkbox = nullptr;
    return page != nullptr && page->GetCheckbox(checkbox) ? checkbox : nullptr;
}

// The values of the query are its parameters: a name from a table may hold a quote.
MsiSmartPtr<MsiRecord> Parameters(const std::u16string& text)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    record->SetString(1, text.c_str());
    return record;
}

// Empty when the table is absent or does not name the executable. If several products name it, the
// first row fetched decides.
std::u16string ProductCodeOf(MsiDatabase& database, const std::u16string& executable)
{
    if (!database.TableExists(u"ZTCustomExecuteProduct"))
    {
        return std::u16string();
    }
    MsiSmartPtr<MsiView> view =
        database.OpenView(u"SELECT ProductCode FROM ZTCustomExecuteProduct WHERE ZTExecutable=?");
    // The record supplies the value for the question mark in the query.
    view->Execute(Parameters(executable));
    MsiSmartPtr<MsiRecord> row = view->Fetch();
    return row ? Text(row, 1) : std::u16string();
}

}  // namespace

// `commandLine` goes in as the raw table text and comes out formatted. When the condition does not
// hold the result is false, the text is left as it was, and the caller drops the entry.
bool CDistribution::PrepareCustomExecute(const std::u16string& name, std::u16string& commandLine,
                                         const std::u16string& condition)
{
    // Conditions and formatted text can refer to feature states, so pending ones have to reach the
    // session before either is evaluated.
    if (AreFeatureStatesPending())
    {
        PushFeatureStatesToSession();
    }
    // An empty condition holds without asking the session; otherwise only a result of 0 rejects
    // the entry.
    const bool holds = condition.empty() || EvaluateCondition(condition.c_str()) != 0;
    InstallLog(2) << u"CustomExecute " << name << u" condition \"" << condition << u"\" evaluates to "
                  << (holds ? u"TRUE" : u"FALSE") << ArdoLogOStream::flush;
    if (!holds)
    {
        return false;
    }
    // A property that is not set formats to nothing, which would lose the marker. Setting it to
    // its own name turns "app.exe [ZTTAVOREBOOT]" into "app.exe ZTTAVOREBOOT". The checkbox marker
    // is left out here because its property has a name of its own, handled below.
    for (const char16_t* placeholder : kPlaceholders)
    {
        if (std::u16string_view(placeholder) != kCheckboxPlaceholder &&
            commandLine.find(placeholder) != std::u16string::npos)
        {
            SetProperty(placeholder, placeholder);
        }
    }
    // The configuration names the property that holds the checkbox state. If that were LAUNCH,
    // "[LAUNCH]" would format to ZTENDDLGCHECKBOXSTATE, and the user's final choice is filled in
    // when the program starts. The property's value in the session is overwritten by this.
    if (CheckboxInfo* checkbox = EndPageCheckbox(EndPage(InstallConfig())))
    {
        const std::u16string& property = checkbox->GetStateProperty();
        if (!property.empty() && commandLine.find(property) != std::u16string::npos)
        {
            SetProperty(property.c_str(), kCheckboxPlaceholder);
        }
    }
    // Formatting has to come last: it resolves the properties set just above.
    MsiOmegaString formatted;
    commandLine = GetSession()->Format(formatted, commandLine.c_str()).c_str();
    return true;
}

// Looks up the command line by executable and leaves `commandLine` untouched unless it returns
// true. A missing table, a missing row and a condition that evaluates to 0 all give false.
bool CDistribution::PrepareTavoCustomExecute(const std::u16string& executable, std::u16string& commandLine)
{
    if (AreFeatureStatesPending())
    {
        PushFeatureStatesToSession();
    }
    MsiSmartPtr<MsiDatabase> database = GetSession()->GetActiveDatabase();
    if (!database->TableExists(u"ZTTavoCustomExecute"))
    {
        return false;
    }
    MsiSmartPtr<MsiView> view = database->OpenView(
        u"SELECT ZTTavoCustomExecute.Condition, ZTTavoCustomExecute.CmdLineFormatted FROM "
        u"ZTTavoCustomExecute "
        u"WHERE ZTTavoCustomExecute.ZTExecutable=?");
    view->Execute(Parameters(executable));
    MsiSmartPtr<MsiRecord> row = view->Fetch();
    if (!row)
    {
        return false;
    }
    const std::u16string condition = Text(row, 1);
    if (!condition.empty() && EvaluateCondition(condition.c_str()) == 0)
    {
        return false;
    }
    MsiOmegaString formatted;
    commandLine = GetSession()->Format(formatted, Text(row, 2).c_str()).c_str();
    return true;
}

// Works in two passes: first the executables named by the end page, in the page's order, then the
// type 2 rows of ZTCustomExecute. Entries are added to m_customExecutes without clearing it, so a
// second call would list them twice.
void CDistribution::PopulateCustomExecuteList()
{
    MsiSmartPtr<MsiDatabase> database = GetSession()->GetActiveDatabase();
    CConfigInfo::EndDialogInfo* page = EndPage(InstallConfig());
    const int level = InstallHost().GetCmdLine().m_nUILevel;
    InstallLog(16) << u" --- Start: Populating CustomExecute list\n" << ArdoLogOStream::flush;

    const bool hasExecutes = database->TableExists(u"ZTCustomExecute");
    const bool hasPublished = database->TableExists(u"ZTCustomExecutePublish");
    // Without an end page this pass is skipped and only the type 2 rows can give entries.
    for (size_t index = 0; page != nullptr && index < page->GetEndExecuteCount(); ++index)
    {
        std::u16string executable;
        page->GetEndExecute(index, executable);
        // Stays null when the table is absent or has no matching row; both cases fall through to
        // the published executables further down.
        MsiSmartPtr<MsiRecord> row;
        if (hasExecutes)
        {
            MsiSmartPtr<MsiView> view = database->OpenView(
                u"SELECT Name, CmdLineFormatted, Condition, Attributes FROM ZTCustomExecute "
                u"WHERE ZTExecutable=? AND CustomExecuteType=1");
            view->Execute(Parameters(executable));
            row = view->Fetch();
        }
        if (row)
        {
            const int attributes = Integer(row, 4);
            CustomExecuteInfo entry;
            entry.Kind = KindOf(attributes);
            // At a linked UI level a pre-endDialog entry is kept only with bit 0x40: attributes
            // 0x8 are dropped, 0x48 stay. The test comes before PrepareCustomExecute, so a dropped
            // entry sets no properties and logs no condition.
            if (entry.Kind == CustomExecuteInfo::PreEndDialog && IsLinkedLevel(level) &&
                (attributes & 0x40) == 0)
            {
                continue;
            }
            entry.Name = Text(row, 1);
            entry.CommandLine = Text(row, 2);
            if (!PrepareCustomExecute(entry.Name, entry.CommandLine, Text(row, 3)))
            {
                continue;
            }
            CheckboxInfo* checkbox = EndPageCheckbox(page);
            // The checkbox belongs to the page's first executable alone, and that entry becomes
            // post-endDialog whatever its attributes say, since the user's choice is known only
            // once the page has been shown. `index` counts the page's executables, not the entries
            // added: if the first is dropped, the second does not inherit the box.
            if (index == 0 && checkbox != nullptr)
            {
                entry.Kind = CustomExecuteInfo::PostEndDialog;
                entry.CheckBoxState =
                    checkbox->GetDefaultState() ? CustomExecuteInfo::Checked : CustomExecuteInfo::Unchecked;
            }
            entry.ProductCode = ProductCodeOf(*database, executable);
            ApplyRunAttributes(entry, attributes);
            m_customExecutes.push_back(entry);
            continue;
        }
        // From here on the executable has no type 1 row and can only come from the published
        // table.
        if (!hasPublished)
        {
            continue;
        }
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT ZTCustomExecutePublish.Name FROM ZTCustomExecutePublish WHERE "
            u"ZTCustomExecutePublish.ZTExecutable_=?");
        view->Execute(Parameters(executable));
        MsiSmartPtr<MsiRecord> published = view->Fetch();
        // No attributes are read for a published executable, so the defaults of CustomExecuteInfo
        // apply: it is waited for, and CustomExecute passes over it when there is no dialog.
        CustomExecuteInfo entry;
        // The name and the command line come from different tables, and both must be found for the
        // entry to be added.
        if (published && PrepareTavoCustomExecute(executable, entry.CommandLine))
        {
            entry.Name = Text(published, 1);
            entry.Kind = CustomExecuteInfo::PostEndDialog;
            m_customExecutes.push_back(entry);
        }
    }

    if (hasExecutes)
    {
        // Of two rows with one executable the first fetched stays; the executables run in name order.
        std::map<std::u16string, MsiSmartPtr<MsiRecord>> rows;
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT Name, CmdLineFormatted, Condition, SpecialIdentifier, Attributes, "
            u"ZTExecutable FROM ZTCustomExecute WHERE CustomExecuteType=2");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            // Field 6 is the executable. The map orders keys by character, not by number, so
            // "exe10" comes before "exe2".
            rows.emplace(Text(row, 6), row);
        }
        for (const auto& [executable, row] : rows)
        {
            const int attributes = Integer(row, 5);
            CustomExecuteInfo entry;
            entry.Kind = KindOf(attributes);
            // The same linked-level rule as for the end page's executables.
            if (entry.Kind == CustomExecuteInfo::PreEndDialog && IsLinkedLevel(level) &&
                (attributes & 0x40) == 0)
            {
                continue;
            }
            entry.Name = Text(row, 1);
            entry.CommandLine = Text(row, 2);
            if (!PrepareCustomExecute(entry.Name, entry.CommandLine, Text(row, 3)))
            {
                continue;
            }
            entry.SpecialIdentifier = Text(row, 4);
            entry.ProductCode = ProductCodeOf(*database, executable);
            ApplyRunAttributes(entry, attributes);
            // The two reboot bits are read for type 2 rows only; entries from the end page keep
            // both flags false.
            entry.SkipIfRebootPending = (attributes & 0x80) != 0;
            entry.SkipUnlessRebootPending = (attributes & 0x100) != 0;
            // Appending is the normal case. A "ZTDriverSigning" entry goes to the very front,
            // ahead of the end page's entries too, and a later one lands before an earlier one.
            auto place = m_customExecutes.end();
            if (entry.SpecialIdentifier == u"ZTDriverSigning")
            {
                place = m_customExecutes.begin();
            }
            else if (!m_customExecutes.empty() &&
                     m_customExecutes.back().SpecialIdentifier == u"RefreshAgentEndExe")
            {
                // Inserting before the last element keeps "RefreshAgentEndExe" at the end: with A
                // and Refresh listed, a new B gives A, B, Refresh.
                place = m_customExecutes.end() - 1;
            }
            m_customExecutes.insert(place, entry);
        }
    }
    InstallLog(16) << u" --- End: Populating CustomExecute list\n" << ArdoLogOStream::flush;
}

// Handles the entries of one kind in list order. A null `dialog` means a run without user
// interface. The return value is 0 whatever happens; a program that fails to start shows only in
// the log and in the item given to the host.
int CDistribution::CustomExecute(int kind, HWND dialog)
{
    DistributionHost& host = InstallHost();
    // Only post-endDialog entries are recorded instead of run; with the same option set, the other
    // two kinds still start their programs.
    const bool recording =
        host.GetCmdLine().m_bCacheSkipCustomExecutes && kind == CustomExecuteInfo::PostEndDialog;
    std::set<std::u16string> handled;
    bool started = false;
    // Entries are copied: a window answering a message may change the list.
    const std::vector<CustomExecuteInfo> entries = m_customExecutes;
    for (const CustomExecuteInfo& entry : entries)
    {
        // Recording passes over these two filters because the record carries the silent mode and
        // the checkbox state as attributes of its own.
        if (!recording)
        {
            if ((dialog == nullptr && !entry.RunWithoutDialog) ||
                entry.CheckBoxState == CustomExecuteInfo::Unchecked)
            {
                continue;
            }
        }
        // Pre-endDialog entries are handled here only if they are waited for.
        if (entry.Kind != kind || (kind == CustomExecuteInfo::PreEndDialog && !entry.Wait))
        {
            continue;
        }
        // The host is asked only when one of the flags is set. With both set the entry is skipped
        // either way: a pending reboot meets the first test, no reboot the second. In a suite
        // neither flag has an effect.
        if (!IsRunningInTavoSuite() && (entry.SkipIfRebootPending || entry.SkipUnlessRebootPending))
        {
            const bool reboot = host.ShouldReboot(false, false);
            if (entry.SkipIfRebootPending && reboot)
            {
                InstallLog(2) << u"CustomExecute: Skipping because of attribute 128. Name: " << entry.Name
                              << u" CmdLineFormatted: \"" << entry.CommandLine << u"\"."
                              << ArdoLogOStream::flush;
                continue;
            }
            if (entry.SkipUnlessRebootPending && !reboot)
            {
                InstallLog(2) << u"CustomExecute: Skipping because of attribute 256. Name: " << entry.Name
                              << u" CmdLineFormatted: \"" << entry.CommandLine << u"\"."
                              << ArdoLogOStream::flush;
                continue;
            }
        }
        // Replacement is done on a copy, so the list keeps its markers and each call fills in the
        // values of that moment.
        std::u16string commandLine = entry.CommandLine;
        for (const char16_t* placeholder : kPlaceholders)
        {
            if (commandLine.find(placeholder) == std::u16string::npos)
            {
                continue;
            }
            std::u16string value;
            if (std::u16string_view(placeholder) == kCheckboxPlaceholder)
            {
                // State 1 gives "1" and 0 gives "0"; any other state gives an empty text, so the
                // program can tell unchecked from no state.
                const int state = host.GetEndPageCheckboxState(dialog);
                value = state == 1 ? u"1" : (state == 0 ? u"0" : u"");
            }
            else
            {
                const std::u16string& suite = GetSuiteVersion();
                if (IsRunningInTavoSuite() && !suite.empty() &&
                    TavoToolbox::ParseVersion(suite.c_str()) >= TavoToolbox::ParseVersion(u"2.7.0.0"))
                {
                    value = placeholder;
                }
                else
                {
                    // No reboot gives an empty text, not "0": "one ZTTAVOREBOOT" becomes "one 1"
                    // or "one ".
                    value = host.ShouldReboot(dialog == nullptr, true) ? u"1" : u"";
                }
            }
            ReplaceAll(commandLine, placeholder, value);
        }
        // Duplicates are compared after replacement, and the set lives for one call only. The
        // first entry wins with its name and flags. Entries skipped above are not in the set, so
        // they do not block a later one with the same command line.
        if (!handled.insert(commandLine).second)
        {
            continue;
        }
        if (recording)
        {
            // Apart from the name, an attribute is written only where the entry departs from the
            // default. Attributes 0x21 give synchronous=false and hasNoUI=true and nothing else.
            std::vector<std::pair<std::u16string, std::u16string>> attributes = {{u"name", entry.Name}};
            if (entry.CheckBoxState == CustomExecuteInfo::Checked)
            {
                attributes.emplace_back(u"checkState", u"checked");
            }
            else if (entry.CheckBoxState == CustomExecuteInfo::Unchecked)
            {
                attributes.emplace_back(u"checkState", u"unchecked");
            }
            if (entry.RunWithoutDialog)
            {
                attributes.emplace_back(u"silentMode", u"true");
            }
            if (!entry.Wait)
            {
                attributes.emplace_back(u"synchronous", u"false");
            }
            if (entry.IgnoreErrors)
            {
                attributes.emplace_back(u"ignoreError", u"true");
            }
            if (entry.NoUserInterface)
            {
                attributes.emplace_back(u"hasNoUI", u"true");
            }
            if (!entry.SpecialIdentifier.empty())
            {
                attributes.emplace_back(u"specialIdentifier", entry.SpecialIdentifier);
            }
            host.AddCacheFileElement(u"customExecute", attributes, commandLine.c_str());
            continue;
        }
        if (!started)
        {
            InstallLog(16) << u"--- Starting launching " << KindName(kind) << u" executes: "
                           << TavoToolbox::GetTimeString() << u" ---" << ArdoLogOStream::flush;
            started = true;
        }
        // SendMessageW returns only after the dialog has handled the message, so the pointer to
        // the name is good for that long and must not be kept by the receiver.
        if (kind == CustomExecuteInfo::PreEndDialog && entry.Wait && dialog != nullptr)
        {
            SendMessageW(dialog, WM_CUSTOM_EXECUTE_STARTED, 0, reinterpret_cast<LPARAM>(entry.Name.c_str()));
        }
        InstallLog(16) << u"CustomExecute: About to get launched. Action: " << entry.Name
                       << u". CmdLineFormatted: " << commandLine << u"." << ArdoLogOStream::flush;
        std::u16string result;
        if (RunCustomExecute(entry, commandLine, dialog, result))
        {
            InstallLog(2) << u"CustomExecute: Successfully returned. Action: " << entry.Name << u"."
                          << ArdoLogOStream::flush;
        }
        // Reported for failed starts too: `result` is then the error number in decimal, otherwise
        // "0".
        host.SetDetailedLogCustomExecuteItem(entry.Name.c_str(), commandLine.c_str(), result.c_str());
    }
    // Called on every run, whether or not an element was added.
    host.WriteCacheFile();
    // Sent even if no entry was launched, so the dialog gets its end signal in every case.
    if (kind == CustomExecuteInfo::PreEndDialog && dialog != nullptr)
    {
        SendMessageW(dialog, WM_CUSTOM_EXECUTES_DONE, 0, 0);
    }
    if (started)
    {
        InstallLog(16) << u"--- Finished launching " << KindName(kind) << u" executes: "
                       << TavoToolbox::GetTimeString() << u" ---" << ArdoLogOStream::flush;
    }
    return 0;
}

// True means that the program was started, not that it succeeded: its exit code is not read, and
// `result` is "0" even if the program itself fails.
bool CDistribution::RunCustomExecute(const CustomExecuteInfo& entry, std::u16string& commandLine, HWND dialog,
                                     std::u16string& result)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it needs the string's own buffer and not
    // a constant. With no application name given, the program is taken from the start of the line,
    // so a path with spaces has to be quoted there.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    {
        // Must be read before any other call, which could overwrite it.
        const DWORD error = GetLastError();
        const std::string decimal = std::to_string(error);
        // Decimal digits are plain ASCII, so widening them one by one is exact.
        result.assign(decimal.begin(), decimal.end());
        WCHAR format[256] = {};
        // The resource text serves as the format and must take the error number first and the
        // entry's name second, as passed below.
        LoadStringW(InstallConfig().GetHost().GetProgramModule(), 5010, format, 256);
        WCHAR message[1024] = {};
        swprintf_s(message, 1024, format, static_cast<int>(error), entry.Name.c_str());
        // Never a box a quiet or unattended run would wait on.
        const int level = InstallHost().GetCmdLine().m_nUILevel;
        // IgnoreErrors suppresses only the box; the failure is still logged and still returned as
        // false.
        if (dialog != nullptr && !entry.IgnoreErrors && level != eUILevelSilent &&
            level != eUILevelBasicNoModal)
        {
            MessageBoxW(dialog, message, u"setup", MB_OK | MB_ICONERROR);
        }
        InstallLog(2) << u"CustomExecute: " << message << u" CmdLineFormatted: " << commandLine << u"."
                      << ArdoLogOStream::flush;
        return false;
    }
    result = u"0";
    // The thread handle is not needed, while the process handle has to stay open until the wait is
    // over.
    CloseHandle(process.hThread);
    if (entry.Wait)
    {
        WaitWithMessages(process.hProcess, dialog);
    }
    CloseHandle(process.hProcess);
    return true;
}

// Keeps the windows of this thread responding while the program runs. The wait has no time limit;
// it ends when the process does, when the wait fails, or on WM_QUIT.
void CDistribution::WaitWithMessages(HANDLE process, HWND dialog)
{
    bool quit = false;
    WPARAM quitCode = 0;
    while (!quit)
    {
        const DWORD wait = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
        // With one handle, WAIT_OBJECT_0 + 1 means that messages have arrived. Everything else
        // ends the loop, a failed wait included, which would otherwise spin.
        if (wait != WAIT_OBJECT_0 + 1)
        {
            break;
        }
        MSG message = {};
        // The queue is emptied before waiting again, because messages already seen but left in it
        // would not wake the next wait.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_QUIT)
            {
                // Leaves both loops although the program may still be running; the code is kept
                // for posting the quit again below.
                quit = true;
                quitCode = message.wParam;
                break;
            }
            // A message the host has dealt with must not be dispatched a second time.
            if (!InstallHost().PreTranslateDialogMessage(dialog, message))
            {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    if (quit)
    {
        // The quit belongs to the caller's loop: put it back and stop waiting.
        PostQuitMessage(static_cast<int>(quitCode));
    }
}

// An unchecked box counts as well: the question is whether an entry has a checkbox, not whether it
// will run.
bool CDistribution::HasCheckboxCustomExecute() const
{
    return std::any_of(m_customExecutes.begin(), m_customExecutes.end(),
                       [](const CustomExecuteInfo& entry)
                       { return entry.CheckBoxState != CustomExecuteInfo::NoCheckBox; });
}

// Without `countAll`, unchecked entries are left out. The dialog and reboot rules of CustomExecute
// are not applied, so the number can be higher than that of the programs started.
int CDistribution::CountCustomExecutes(int kind, bool countAll) const
{
    return static_cast<int>(std::count_if(
        m_customExecutes.begin(), m_customExecutes.end(),
        [&](const CustomExecuteInfo& entry)
        { return entry.Kind == kind && (countAll || entry.CheckBoxState != CustomExecuteInfo::Unchecked); }));
}

bool CDistribution::HasPlainPostEndDialogExecute() const
{
    return std::any_of(m_customExecutes.begin(), m_customExecutes.end(),
                       [](const CustomExecuteInfo& entry)
                       {
                           return entry.Kind == CustomExecuteInfo::PostEndDialog && !entry.NoUserInterface &&
                                  entry.CheckBoxState == CustomExecuteInfo::NoCheckBox;
                       });
}

// Stopping at the first checked entry is enough for the list as built, where only the end page's
// first executable gets a checkbox. CustomExecute then passes over the entry, except when
// recording.
void CDistribution::UncheckEndDialogExecute()
{
    for (CustomExecuteInfo& entry : m_customExecutes)
    {
        if (entry.CheckBoxState == CustomExecuteInfo::Checked)
        {
            entry.CheckBoxState = CustomExecuteInfo::Unchecked;
            return;
        }
    }
}
