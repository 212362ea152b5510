// heraldpost.dll: the notification updater's stand-in. It answers from heraldpost.ini beside it and
// logs each call to heraldpost.log there (see PhoneHomeStandIn.h); WsGetPathToDll answers its own
// folder unless the ini names another ("none" answers no folder, as a failed update does).
#include <phonehome.h>

#include <string>

#include "heraldpost/PhoneHomeStandIn.h"

namespace
{

// The base name behind both the ini and the log file, and the prefix under which the shared code
// counts a function's calls.
constexpr char Library[] = "heraldpost";

// Logged numbers come out in decimal, so the fallback handle 0x4801 reads 18433 in the log.
std::string Number(unsigned long long value)
{
    return std::to_string(value);
}

// Serves the entry points that take a handle and give back nothing but a status. The function name
// is both the name in the log and the key in [Status], so it must match the exported name.
LONG Simple(const char* function, DWORD handle)
{
    phonehomestandin::LogCall(Library, function, {Number(handle)});
    return phonehomestandin::Status(Library, function);
}

}  // namespace

using phonehomestandin::Text;

// The handle is written whatever status follows, so an ini that makes the call fail still yields
// one. Null texts are logged as "(null)".
PHONEHOME_EXPORT LONG WsOpen(LPCWSTR framework, LPCWSTR frameworkVersion, LPCWSTR productId,
                             LPCWSTR productVersion, DWORD* handle)
{
    phonehomestandin::LogCall(
        Library, "WsOpen", {Text(framework), Text(frameworkVersion), Text(productId), Text(productVersion)});
    // Callers may pass null when they want only the status.
    if (handle != nullptr)
    {
        *handle = phonehomestandin::Handle(Library, 0x4801);
    }
    // Asking for the status uses up one answer of the list, so it is done exactly once per call.
    return phonehomestandin::Status(Library, "WsOpen");
}

// Counts its answers apart from WsOpen, since [Status] is looked up by the full function name.
PHONEHOME_EXPORT LONG WsOpen2(LPCWSTR framework, LPCWSTR frameworkVersion, LPCWSTR productId,
                              LPCWSTR productVersion, WORD language, DWORD flags, DWORD* handle)
{
    phonehomestandin::LogCall(Library, "WsOpen2",
                              {Text(framework), Text(frameworkVersion), Text(productId), Text(productVersion),
                               Number(language), Number(flags)});
    if (handle != nullptr)
    {
        *handle = phonehomestandin::Handle(Library, 0x4801);
    }
    return phonehomestandin::Status(Library, "WsOpen2");
}

PHONEHOME_EXPORT LONG WsClose(DWORD handle)
{
    return Simple("WsClose", handle);
}

PHONEHOME_EXPORT LONG PingServer(DWORD handle, DWORD timeout)
{
    phonehomestandin::LogCall(Library, "PingServer", {Number(handle), Number(timeout)});
    return phonehomestandin::Status(Library, "PingServer");
}

// The folder is filled in independently of the status; a null folder pointer is let through by
// SetText.
PHONEHOME_EXPORT LONG WsGetPathToDll(DWORD handle, VARIANT* folder)
{
    phonehomestandin::LogCall(Library, "WsGetPathToDll", {Number(handle)});
    std::string path = phonehomestandin::IniValue(Library, "Answers", "PathToDll");
    if (path.empty())
    {
        // The host folder is turned into a Windows path, the form callers of this interface
        // expect.
        path = winplatform::ToUtf8(winplatform::WindowsPathFor(phonehomestandin::OwnFolder()));
    }
    else if (path == "none")
    {
        // The result is then an empty BSTR rather than an untouched VARIANT.
        path.clear();
    }
    phonehomestandin::SetText(folder, path);
    return phonehomestandin::Status(Library, "WsGetPathToDll");
}

PHONEHOME_EXPORT LONG WsGetErrorMessage(DWORD handle, WORD language, VARIANT* message)
{
    phonehomestandin::LogCall(Library, "WsGetErrorMessage", {Number(handle), Number(language)});
    phonehomestandin::SetText(message, phonehomestandin::IniValue(Library, "Answers", "ErrorMessage"));
    return phonehomestandin::Status(Library, "WsGetErrorMessage");
}

PHONEHOME_EXPORT LONG WsStartPhoneHomeUpdate(DWORD handle)
{
    return Simple("WsStartPhoneHomeUpdate", handle);
}

// Suited to polling: with "WsCheckPhoneHomeUpdate=1,1,0" the first two calls answer 1, the third
// and later ones 0.
PHONEHOME_EXPORT LONG WsCheckPhoneHomeUpdate(DWORD handle)
{
    return Simple("WsCheckPhoneHomeUpdate", handle);
}

PHONEHOME_EXPORT LONG WsCancelPhoneHomeUpdate(DWORD handle)
{
    return Simple("WsCancelPhoneHomeUpdate", handle);
}
