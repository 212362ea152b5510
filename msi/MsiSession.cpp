/*
 * Wraps a Windows Installer install handle: it opens packages and products, forwards property,
 * path, state and action calls to msi.dll, and hands the result codes to CheckMsiResult. The text
 * getters share one two-call reader, and the feature and component queries share GetStates. A
 * formatted message is built by BuildMessageText, stored in field 0 of a record and sent by
 * ProcessMessage, where only -1 counts as failure. The destructor closes the handle only if the
 * object owns it.
 */
#include "msi/MsiSession.h"

#include <vector>

#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "msi/OmegaText.h"

using msiaccess::AppendFormat;
using msiaccess::AppendText;

namespace
{

// Reads a session string (a property, a target path): a first result of 0 leaves `out` as it is.
template <class Call>
IOmegaStringW& ReadSessionText(IOmegaStringW& out, Call&& call)
{
    // Size probe: with a stated length of 0, a non-empty value answers ERROR_MORE_DATA and leaves
    // its length in `length`.
    WCHAR empty[1] = {};
    DWORD length = 0;
    UINT result = call(empty, &length);
    if (result == ERROR_MORE_DATA)
    {
        // Windows Installer counts the terminator in the size it is given but not in the length it
        // returns. For "hello" the probe yields 5, the second call is offered 6 and sets `size`
        // back to 5, so the resize drops the terminator.
        std::u16string text(length + 1, u'\0');
        DWORD size = length + 1;
        result = call(text.data(), &size);
        if (result == ERROR_SUCCESS)
        {
            text.resize(size);
            msiaccess::SetText(out, text);
        }
    }
    // Covers whichever call ran last. There is no third attempt: a value that grew between the two
    // calls ends here with ERROR_MORE_DATA.
    CheckMsiResult(result);
    return out;
}

}  // namespace

namespace msiaccess
{

std::u16string BuildMessageText(const WCHAR* format, va_list args, size_t* capacity)
{
    // This is both the first buffer size and the increment: a format of 40 characters tries 80,
    // 160, 240 and so on. A null or empty format gives 0, which could never grow, so it has to
    // return before the loop.
    const size_t step = 2 * std::u16string_view(format != nullptr ? format : u"").size();
    if (step == 0)
    {
        if (capacity != nullptr)
        {
            *capacity = 0;
        }
        return {};
    }
    va_list probe;
    // A formatting call uses up the va_list it gets, so the probe and each pass of the loop work
    // on their own copy of `args`.
    va_copy(probe, args);
    const int needed = _vscwprintf(format, probe);
    va_end(probe);
    // A format that cannot be produced must be caught here: in the loop it would fail at every
    // size and never end.
    if (needed < 0)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    std::vector<WCHAR> buffer;
    for (size_t size = step;; size += step)
    {
        buffer.resize(size);
        va_list copy;
        va_copy(copy, args);
        const int written = _vsnwprintf(buffer.data(), size, format, copy);
        va_end(copy);
        // A negative result means the text did not fit. Otherwise three characters must be left
        // over: 200 characters need 203, so 160 is too small and 240 is taken. The string is built
        // from the count, not from a terminator.
        if (written >= 0 && static_cast<size_t>(written) + 3 <= size)
        {
            if (capacity != nullptr)
            {
                *capacity = size;
            }
            return std::u16string(buffer.data(), static_cast<size_t>(written));
        }
    }
}

}  // namespace msiaccess

// A null `openedOn` becomes empty text, which makes Describe leave out the "opened on" part.
MsiSession::MsiSession(MSIHANDLE handle, const WCHAR* openedOn, bool ownsHandle)
    : m_handle(handle), m_openedOn(openedOn != nullptr ? openedOn : u""), m_ownsHandle(ownsHandle)
{
}

MsiSession::~MsiSession()
{
    if (m_handle != 0 && m_ownsHandle)
    {
        msidll::MsiCloseHandle(m_handle);
    }
}

MsiSmartPtr<MsiSession> MsiSession::OpenOwned(const WCHAR* package, const WCHAR* openedOn)
{
    MSIHANDLE handle = 0;
    CheckMsiResult(msidll::MsiOpenPackageW(package, &handle));
    // Nothing owns the handle until the session is constructed, and a throwing constructor runs no
    // destructor, so the handle is closed here before the exception goes on.
    try
    {
        return MsiSmartPtr<MsiSession>(new MsiSession(handle, openedOn, true));
    }
    catch (...)
    {
        msidll::MsiCloseHandle(handle);
        throw;
    }
}

MsiSmartPtr<MsiSession> MsiSession::OpenPackage(const WCHAR* packagePath)
{
    return OpenOwned(packagePath, packagePath);
}

MsiSmartPtr<MsiSession> MsiSession::OpenProduct(const WCHAR* productCode)
{
    MSIHANDLE handle = 0;
    CheckMsiResult(msidll::MsiOpenProductW(productCode, &handle));
    try
    {
        return MsiSmartPtr<MsiSession>(new MsiSession(handle, productCode, true));
    }
    catch (...)
    {
        msidll::MsiCloseHandle(handle);
        throw;
    }
}

// The handle is not checked: 0 is accepted, and GetActiveDatabase then refuses it.
MsiSmartPtr<MsiSession> MsiSession::FromHandle(MSIHANDLE handle, bool ownsHandle)
{
    return MsiSmartPtr<MsiSession>(new MsiSession(handle, u"(on active MSI)", ownsHandle));
}

IOmegaStringW& MsiSession::Describe(IOmegaStringW& out) const
{
    if (m_openedOn.empty())
    {
        AppendText(out, u"MsiSession Object");
    }
    else
    {
        AppendFormat(out, u"MsiSession Object opened on %s", m_openedOn.c_str());
    }
    return out;
}

void MsiSession::SetProperty(const WCHAR* name, const WCHAR* value)
{
    CheckMsiResult(msidll::MsiSetPropertyW(m_handle, name, value));
}

void MsiSession::SetProperty(const WCHAR* name, int value)
{
    MsiOmegaString text;
    text.format(u"%d", value);
    SetProperty(name, text.c_str());
}

IOmegaStringW& MsiSession::GetProperty(IOmegaStringW& out, const WCHAR* name)
{
    return ReadSessionText(out, [&](WCHAR* buffer, DWORD* length)
                           { return msidll::MsiGetPropertyW(m_handle, name, buffer, length); });
}

void MsiSession::SetTargetPath(const WCHAR* folder, const WCHAR* path)
{
    CheckMsiResult(msidll::MsiSetTargetPathW(m_handle, folder, path));
}

IOmegaStringW& MsiSession::GetTargetPath(IOmegaStringW& out, const WCHAR* folder)
{
    return ReadSessionText(out, [&](WCHAR* buffer, DWORD* length)
                           { return msidll::MsiGetTargetPathW(m_handle, folder, buffer, length); });
}

void MsiSession::SetInstallLevel(int level)
{
    CheckMsiResult(msidll::MsiSetInstallLevel(m_handle, level));
}

// The feature and component queries have the same signature, so the function to call is passed in.
// One call fills both states and the four public getters each keep one of them. Both start as
// INSTALLSTATE_UNKNOWN, so they are never read uninitialised.
void MsiSession::GetStates(UINT (*call)(MSIHANDLE, LPCWSTR, INSTALLSTATE*, INSTALLSTATE*), const WCHAR* name,
                           INSTALLSTATE& installed, INSTALLSTATE& action)
{
    installed = INSTALLSTATE_UNKNOWN;
    action = INSTALLSTATE_UNKNOWN;
    CheckMsiResult(call(m_handle, name, &installed, &action));
}

INSTALLSTATE MsiSession::GetFeatureState(const WCHAR* feature)
{
    INSTALLSTATE installed, action;
    GetStates(&msidll::MsiGetFeatureStateW, feature, installed, action);
    return installed;
}

INSTALLSTATE MsiSession::GetFeatureAction(const WCHAR* feature)
{
    INSTALLSTATE installed, action;
    GetStates(&msidll::MsiGetFeatureStateW, feature, installed, action);
    return action;
}

INSTALLSTATE MsiSession::GetComponentState(const WCHAR* component)
{
    INSTALLSTATE installed, action;
    GetStates(&msidll::MsiGetComponentStateW, component, installed, action);
    return installed;
}

INSTALLSTATE MsiSession::GetComponentAction(const WCHAR* component)
{
    INSTALLSTATE installed, action;
    GetStates(&msidll::MsiGetComponentStateW, component, installed, action);
    return action;
}

void MsiSession::SetFeatureState(const WCHAR* feature, INSTALLSTATE state)
{
    CheckMsiResult(msidll::MsiSetFeatureStateW(m_handle, feature, state));
}

void MsiSession::SetComponentState(const WCHAR* component, INSTALLSTATE state)
{
    CheckMsiResult(msidll::MsiSetComponentStateW(m_handle, component, state));
}

void MsiSession::DoAction(const WCHAR* action)
{
    CheckMsiResult(msidll::MsiDoActionW(m_handle, action));
}

void MsiSession::Sequence(const WCHAR* table)
{
    // The last argument is reserved by Windows Installer and must be 0.
    CheckMsiResult(msidll::MsiSequenceW(m_handle, table, 0));
}

DWORD MsiSession::GetFeatureValidStates(const WCHAR* feature)
{
    // The answer is a bit mask in which bit n stands for INSTALLSTATE value n; INSTALLSTATE_LOCAL
    // is 3, so it is tested with 8.
    DWORD states = 0;
    CheckMsiResult(msidll::MsiGetFeatureValidStatesW(m_handle, feature, &states));
    return states;
}

void MsiSession::ProcessMessage(int messageType, const MsiSmartPtr<MsiRecord>& record)
{
    // A null record is sent as handle 0.
    const int result = msidll::MsiProcessMessage(m_handle, static_cast<INSTALLMESSAGE>(messageType),
                                                 record ? record->GetHandle() : 0);
    if (result == -1)
    {
        RaiseMsiError(-1);
    }
}

void MsiSession::ProcessFormattedMessageV(int messageType, const WCHAR* format, va_list args)
{
    const std::u16string text = msiaccess::BuildMessageText(format, args);
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    // Field 0 is a template, so bracketed parts of the finished message are open to expansion by
    // Windows Installer.
    record->SetString(0, text.c_str());
    ProcessMessage(messageType, record);
}

void MsiSession::ProcessFormattedMessage(int messageType, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    // va_end has to run on both ways out, because building or sending the message can raise.
    try
    {
        ProcessFormattedMessageV(messageType, format, args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
}

void MsiSession::LogInfo(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    try
    {
        ProcessFormattedMessageV(kMessageInfo, format, args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
}

IOmegaStringW& MsiSession::Format(IOmegaStringW& out, const WCHAR* text)
{
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
    // The template only pulls in field 1, and references inside the inserted text are then
    // resolved against the session: with GREETING set to hello, "[GREETING]!" gives "hello!".
    record->SetString(0, u"[1]");
    record->SetString(1, text);
    return record->FormatRecord(out, MsiSmartPtr<MsiSession>(this));
}

int MsiSession::EvaluateCondition(const WCHAR* condition)
{
    const int result = msidll::MsiEvaluateConditionW(m_handle, condition);
    if (result != MSICONDITION_ERROR)
    {
        return result;
    }
    // Only MSICONDITION_ERROR gets here. The error carries a record whose field 0 names the
    // session, the condition and the returned value, so a handler can show what was evaluated.
    MsiInstallerError error(ERROR_INVALID_PARAMETER);
    MsiOmegaString self;
    Describe(self);
    MsiOmegaString text;
    text.format(u"MsiEvaluateCondition. InstallSession=%s, Condition=%s, Returned=%i", self.c_str(),
                condition != nullptr ? condition : u"", result);
    MsiSmartPtr<MsiRecord> record = MsiRecord::Create(2);
    record->SetString(0, text.c_str());
    record->SetInteger(1, 1);
    error.SetRecord(record);
    throw error;
}

MsiSmartPtr<MsiDatabase> MsiSession::GetActiveDatabase()
{
    // MsiGetActiveDatabase returns a handle instead of a result code, with 0 for failure. There is
    // no code to pass on, so a missing session handle and a failed call both raise
    // ERROR_INVALID_PARAMETER.
    if (m_handle == 0)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    const MSIHANDLE database = msidll::MsiGetActiveDatabase(m_handle);
    if (database == 0)
    {
        RaiseMsiError(ERROR_INVALID_PARAMETER);
    }
    return MsiDatabase::FromHandle(database, true);
}
