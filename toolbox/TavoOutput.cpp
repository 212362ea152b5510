// Finding or creating the shared channel, its language and texts, progress, abort and reporters.
#include "toolbox/TavoOutput.h"

#include <cstdio>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/FormatWString.h"
#include "toolbox/OutputInternals.h"
#include "toolbox/ProcessObjects.h"
#include "toolbox/StringTable.h"
#include "toolbox/SystemBridge.h"
#include "toolbox/TavoOutputData.h"
#include "toolbox/Utilities.h"

// Hands out this module's channel pointer without creating one, so the answer is null until the
// module has a channel. C linkage keeps the exported name undecorated, which the search by name
// depends on.
extern "C" LONG ZT_TavoToolbox_TavoOutput_GetSharedGlobalData(TavoToolbox::TavoOutputData** out)
{
    *out = TavoToolbox::ProcessObjects::Get().output.data;
    return 0;
}

namespace TavoToolbox
{

namespace
{

// Must match the exported function's name letter for letter, since other modules are searched for
// this string.
constexpr const char* kSharedDataExport = "ZT_TavoToolbox_TavoOutput_GetSharedGlobalData";

enum class ResourceState
{
    Untested,
    Available,
    Missing,
};
// Kept per module, because each module carries its own resources even when the channel is shared.
ResourceState g_resourceState = ResourceState::Untested;

}  // namespace

// Returns the known channel, else adopts one from another module, else creates one. The owned flag
// records which case applied and so decides who deletes the object.
TavoOutput* TavoOutput::GetOutputData()
{
    OutputHolder& holder = ProcessObjects::Get().output;
    if (holder.data != nullptr)
    {
        return holder.data;
    }
    {
        // Another module of the process may have made the channel already; the first one in
        // ascending handle order that answers with an object wins. This module answers null.
        ModuleSearch search;
        while (holder.data == nullptr && search.FindNext(kSharedDataExport))
        {
            DynamicFunc<LONG> getShared(&search, kSharedDataExport);
            TavoOutputData* shared = nullptr;
            getShared.As<LONG(TavoOutputData**)>()(&shared);
            if (shared != nullptr)
            {
                holder.data = shared;
                holder.owned = false;
            }
        }
    }
    if (holder.data == nullptr)
    {
        holder.data = new TavoOutputData;
        holder.owned = true;
    }
    // Runs after holder.data is set. If the probe asks for the channel itself, it gets this one
    // through the early return above instead of starting another search.
    CheckToolboxResources();
    return holder.data;
}

// An adopted channel is only forgotten, since the module that created it deletes it. For an owned
// one the pointer is cleared last, so code that asks for the channel while the log closes still
// finds the same object.
void ReleaseOutputData()
{
    OutputHolder& holder = ProcessObjects::Get().output;
    if (holder.owned && holder.data != nullptr)
    {
        holder.owned = false;
        Internal::CloseDebugLog(holder.data, Internal::FlushFailure::Report);
        delete holder.data;
    }
    holder.data = nullptr;
}

// The start count must be in the unit of the branch taken. At a frequency of 10,000,000, a
// difference of 25,000,000 gives 2.5 seconds; with no frequency the counts are milliseconds, and
// 2,500 gives the same.
double TavoOutput::GetElapsedSeconds()
{
    const int64_t frequency = GetCounterFrequency();
    if (frequency != 0)
    {
        int64_t now = 0;
        Bridge::QueryCounter(now);
        return static_cast<double>(now - GetStartCount()) / static_cast<double>(frequency);
    }
    const auto ticks = static_cast<int64_t>(static_cast<uint64_t>(Bridge::TickCount()));
    return static_cast<double>(ticks - GetStartCount()) / 1000.0;
}

// Probes once by asking for the size of one known string, then answers from the stored state. A
// failure is shown, written to the console and reported here, not thrown, so the message box
// appears once and later calls just return false.
bool CheckToolboxResources()
{
    if (g_resourceState != ResourceState::Untested)
    {
        return g_resourceState == ResourceState::Available;
    }
    // A call made while probing sees "missing".
    g_resourceState = ResourceState::Missing;
    try
    {
        DWORD size = 0;
        LoadStringFromResource(GetToolboxModuleHandle(), 9000, static_cast<WCHAR*>(nullptr), &size, 9, false);
        g_resourceState = ResourceState::Available;
        return true;
    }
    catch (...)
    {
        WCHAR file[MAX_PATH + 1] = {};
        GetModuleFileNameW(GetToolboxModuleHandle(), file, MAX_PATH + 1);
        std::u16string text;
        FormatWString(
            text,
            u"Error: '%s' missing TavoToolbox resources! Project for DLL needs TavoToolbox.rc in its "
            u"resource includes.\n",
            file);
        Bridge::ShowErrorBox(text, u"TavoToolbox");
        Bridge::ConsoleWrite(text);
        Bridge::ConsoleFlush();
        ReportCurrentException();
        return false;
    }
}

// Leaves a usable text in out even on failure: a missing string gives # and its id, for example
// #9000. Whether it also raises depends on the error state.
void TavoOutput::LoadToolboxString(UINT id, std::u16string& out)
{
    if (!CheckToolboxResources())
    {
        FormatWString(out, u"#%d", static_cast<int>(id));
        // With an error already current or an exception unwinding, the problem is only logged. A
        // new raise would get in the way of the first error, and one that escaped a destructor
        // during unwinding would end the process.
        if (GetCurrentError().code != 0 || Internal::ExceptionUnwinding())
        {
            AddToDebugLog(
                u"Resource id could not be loaded because TavoToolbox resources are not available: %u", id);
            return;
        }
        RaiseError(ErrorCodes::Internal,
                   u"Resource id could not be loaded because TavoToolbox resources are not available: %u",
                   id);
        return;
    }
    // Id 0 stands for free text: the pattern %1 makes the caller's first argument the whole
    // message.
    if (id == 0)
    {
        out = u"%1";
        return;
    }
    try
    {
        const HMODULE module = GetToolboxModuleHandle();
        DWORD size = 0;
        // The first call has no buffer and only asks for the size; the second fills the string.
        // The final resize cuts it at the first null, so no terminator or unused space stays in
        // the text.
        LoadStringFromResource(module, id, static_cast<WCHAR*>(nullptr), &size, GetOutputLanguage(), false);
        out.assign(size, u'\0');
        LoadStringFromResource(module, id, out.data(), &size, GetOutputLanguage(), false);
        out.resize(std::char_traits<WCHAR>::length(out.c_str()));
    }
    catch (...)
    {
        FormatWString(out, u"#%d", static_cast<int>(id));
        AddToDebugLog(u"Resource string ID, %u, not valid. The language resource DLL may be missing.", id);
        throw;
    }
}

// Takes the next queued line, or returns null when there is none. The text belongs to the channel,
// so the caller must not free it. In OutputUserLogMessages mode the call is refused with an error.
const WCHAR* TavoOutput::GetNextUserLogMessage()
{
    if (GetLoggingMode() == OutputUserLogMessages)
    {
        RaiseError(
            ErrorCodes::BadArgument,
            u"Call to GetNextUserLogMessage not allowed when LoggingMode is set to OutputUserLogMessages.");
        return nullptr;
    }
    const std::u16string* line = PeekUserLogMessage();
    if (line == nullptr)
    {
        return nullptr;
    }
    AdvanceUserLogMessage();
    return line->c_str();
}

const WCHAR* TavoOutput::GetNextErrorReport()
{
    const std::u16string* report = PeekErrorReport();
    if (report == nullptr)
    {
        return nullptr;
    }
    // Advancing comes after the peek, so each call hands out one report and the next call moves
    // on.
    AdvanceErrorReport();
    return report->c_str();
}

TavoOutput::~TavoOutput() = default;

LANGID GetOutputLanguage()
{
    Internal::ChannelLock out;
    return out->GetOutputLanguage();
}

void SetOutputLanguage(LANGID language)
{
    Internal::ChannelLock out;
    out->SetOutputLanguage(language);
}

std::u16string FormatToolboxString(UINT id, ...)
{
    va_list args;
    va_start(args, id);
    std::u16string text;
    // The catch is there so that va_end runs when formatting throws as well as on the normal way
    // out.
    try
    {
        text = FormatToolboxStringV(id, &args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
    return text;
}

// Loads the pattern and fills in its inserts under one channel lock, so the language cannot change
// between the two through SetOutputLanguage. A formatting failure gives an empty string, while a
// failed load can raise.
std::u16string FormatToolboxStringV(UINT id, va_list* args)
{
    Internal::ChannelLock out;
    std::u16string source;
    out->LoadToolboxString(id, source);
    std::u16string text;
    if (!Bridge::FormatMessageFromString(text, source.c_str(), args))
    {
        text.clear();
    }
    return text;
}

void SetProgress(LONG value, LONG maximum, UINT id, ...)
{
    va_list args;
    va_start(args, id);
    try
    {
        SetProgressV(value, maximum, id, &args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
}

// The new value and maximum are stored before the text is loaded, so they stay in place if loading
// raises; the callback is then not reached.
void SetProgressV(LONG value, LONG maximum, UINT id, va_list* args)
{
    Internal::ChannelLock out;
    out->SetProgressValue(value);
    out->SetProgressMaximum(maximum);
    std::u16string text;
    out->LoadToolboxString(id, text);
    out->FormatProgressText(text.c_str(), args);
    if (const ProgressCallback callback = out->GetProgressCallback())
    {
        // The callback gets a copy, since a callback that sets progress itself would otherwise
        // change the string it was handed. It runs while this thread holds the channel lock, so it
        // should be short.
        const std::u16string snapshot = out->GetProgressText();
        callback(snapshot.c_str(), value, maximum);
    }
}

// Either pointer may be null when that number is not wanted. The returned text is the channel's
// own string, so a caller that keeps it must copy it before the progress text changes.
const WCHAR* GetProgress(LONG* value, LONG* maximum)
{
    Internal::ChannelLock out;
    if (value != nullptr)
    {
        *value = out->GetProgressValue();
    }
    if (maximum != nullptr)
    {
        *maximum = out->GetProgressMaximum();
    }
    return out->GetProgressText().c_str();
}

void SetProgressCallback(ProgressCallback callback)
{
    Internal::ChannelLock out;
    out->SetProgressCallback(callback);
}

// Only sets a flag. Work stops when the working code next calls CheckForAbort.
void RequestAbort()
{
    Internal::ChannelLock out;
    out->SetAbortRequested(true);
}

void ClearAbortRequest()
{
    Internal::ChannelLock out;
    out->SetAbortRequested(false);
}

bool IsAbortRequested()
{
    Internal::ChannelLock out;
    return out->GetAbortRequested();
}

// Raises the abort error if one was requested, but not while errors are deferred or an abort is
// already the current error. The flag is not cleared here, so until ClearAbortRequest is called a
// later check can raise again.
void CheckForAbort()
{
    Internal::ChannelLock out;
    if (out->GetErrorDeferred())
    {
        return;
    }
    if (out->GetCurrentError().code == ErrorCodes::Abort)
    {
        // Inside the abort's own handler: let it go on.
        if (std::current_exception())
        {
            throw;
        }
        return;
    }
    if (out->GetAbortRequested())
    {
        RaiseError(ErrorCodes::Abort);
    }
}

// The list holds each function once with a use count, so registering the same one again adds a use
// instead of a second entry. Each registration needs its own unregister.
bool RegisterExceptionReporter(ExceptionReporterFunc reporter)
{
    Internal::ChannelLock out;
    for (size_t i = 0; i < out->GetExceptionReporterCount(); ++i)
    {
        if (out->GetExceptionReporter(i) == reporter)
        {
            out->AddExceptionReporterUse(i);
            return true;
        }
    }
    out->AppendExceptionReporter(reporter);
    return true;
}

// Drops one use and removes the entry when none are left; an unknown function is ignored. A
// function registered twice therefore survives the first call.
void UnregisterExceptionReporter(ExceptionReporterFunc reporter)
{
    Internal::ChannelLock out;
    for (size_t i = 0; i < out->GetExceptionReporterCount(); ++i)
    {
        if (out->GetExceptionReporter(i) != reporter)
        {
            continue;
        }
        if (out->GetExceptionReporterUses(i) > 0)
        {
            out->RemoveExceptionReporterUse(i);
        }
        // While an exception unwinds the entry stays, so that it can still report it.
        if (!Internal::ExceptionUnwinding() && out->GetExceptionReporterUses(i) == 0)
        {
            out->RemoveExceptionReporter(i);
        }
        return;
    }
}

namespace Internal
{

// Removes the entries that UnregisterExceptionReporter left at zero uses during unwinding. Going
// from the end means a removal shifts only entries already visited: with uses 0, 1, 0 it removes
// index 2, keeps 1 and removes 0. Testing i > 0 and using i - 1 keeps the unsigned index from
// wrapping.
void PurgeExceptionReporters(TavoOutput* out)
{
    for (size_t i = out->GetExceptionReporterCount(); i > 0; --i)
    {
        if (out->GetExceptionReporterUses(i - 1) == 0)
        {
            out->RemoveExceptionReporter(i - 1);
        }
    }
}

}  // namespace Internal

}  // namespace TavoToolbox
