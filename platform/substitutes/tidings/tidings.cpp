// tidings.dll: the notification library's stand-in. It answers statuses and messages per product
// and distribution from tidings.ini beside it and logs each call to tidings.log there (see
// PhoneHomeStandIn.h). Built a second time without GetMessageUrl, as an older library lacks it.
#include <phonehome.h>

#include <string>
#include <vector>

#include "heraldpost/PhoneHomeStandIn.h"

namespace
{

// Goes as the first argument to each LogCall, Status, IniValue and Handle call, which are shared
// helpers and need to be told the library.
constexpr char Library[] = "tidings";

// long long holds both LONG and DWORD values unchanged, so a negative index keeps its sign in the
// log and a large handle does not turn negative.
std::string Number(long long value)
{
    return std::to_string(value);
}

// Serves the exports whose sole argument is the handle. The handle is logged but not checked, and
// the result depends on the function name alone.
LONG Simple(const char* function, DWORD handle)
{
    phonehomestandin::LogCall(Library, function, {Number(handle)});
    return phonehomestandin::Status(Library, function);
}

// Looks the list up on each call and keeps nothing here, so a count and a later index agree only
// while the section's "Messages" entry stays the same.
std::vector<std::string> Messages(const std::string& section)
{
    return phonehomestandin::SplitList(phonehomestandin::IniValue(Library, section, "Messages"));
}

// Leaves logging to the caller, which has the separate arguments that `section` was joined from.
// The count is stored whatever status is then returned, and a null `count` skips just the store.
LONG Count(const char* function, const std::string& section, LONG* count)
{
    if (count != nullptr)
    {
        *count = static_cast<LONG>(Messages(section).size());
    }
    return phonehomestandin::Status(Library, function);
}

// Indexes start at 0: with two messages, 0 and 1 are valid. For any other index the caller gets an
// empty text and 5, and Status is not consulted. Like Count, this expects the caller to have
// logged the call.
LONG MessageId(const char* function, const std::string& section, LONG index, VARIANT* id)
{
    const std::vector<std::string> messages = Messages(section);
    if (index < 0 || static_cast<size_t>(index) >= messages.size())
    {
        phonehomestandin::SetText(id, "");
        return 5;
    }
    phonehomestandin::SetText(id, messages[static_cast<size_t>(index)]);
    return phonehomestandin::Status(Library, function);
}

// Unlike Count and MessageId, logs the call itself. `key` names the entry to read in the section
// "Message <id>"; the id need not appear in any "Messages" list.
LONG MessageText(const char* function, const char* key, DWORD handle, LPCWSTR id, VARIANT* text)
{
    const std::string message = "Message " + phonehomestandin::Text(id);
    phonehomestandin::LogCall(Library, function, {Number(handle), phonehomestandin::Text(id)});
    // False only when the message's "NotText" entry equals `key`, ignoring case: "body" there
    // gives false for GetMessageBody and true for GetMessageTitle. The whole entry is compared, so
    // it can name one key per message.
    const bool asText = phonehomestandin::Lower(phonehomestandin::IniValue(Library, message, "NotText")) !=
                        phonehomestandin::Lower(key);
    phonehomestandin::SetText(text, phonehomestandin::IniValue(Library, message, key), asText);
    return phonehomestandin::Status(Library, function);
}

}  // namespace

using phonehomestandin::Text;

PHONEHOME_EXPORT LONG WsPhoneHomeOpen(LPCWSTR framework, LPCWSTR frameworkVersion, LPCWSTR distributionGuid,
                                      LONG number, DWORD* handle)
{
    phonehomestandin::LogCall(
        Library, "WsPhoneHomeOpen",
        {Text(framework), Text(frameworkVersion), Text(distributionGuid), Number(number)});
    // The handle is stored before the status is looked up, so a caller given a failure status
    // still finds one written.
    if (handle != nullptr)
    {
        *handle = phonehomestandin::Handle(Library, 0x7101);
    }
    return phonehomestandin::Status(Library, "WsPhoneHomeOpen");
}

// Logs and looks up its status under its own name, apart from WsPhoneHomeOpen, but asks for its
// handle with the same 0x7101. The product, language and flags only reach the log.
PHONEHOME_EXPORT LONG WsPhoneHomeOpen2(LPCWSTR framework, LPCWSTR frameworkVersion, LPCWSTR distributionGuid,
                                       LONG number, LPCWSTR productId, LPCWSTR productVersion, WORD language,
                                       DWORD flags, DWORD* handle)
{
    phonehomestandin::LogCall(
        Library, "WsPhoneHomeOpen2",
        {Text(framework), Text(frameworkVersion), Text(distributionGuid), Number(number), Text(productId),
         Text(productVersion), Number(language), Number(flags)});
    if (handle != nullptr)
    {
        *handle = phonehomestandin::Handle(Library, 0x7101);
    }
    return phonehomestandin::Status(Library, "WsPhoneHomeOpen2");
}

// Has nothing to release, as no session is kept here; closing a handle that was never opened is
// answered the same way.
PHONEHOME_EXPORT LONG WsPhoneHomeClose(DWORD handle)
{
    return Simple("WsPhoneHomeClose", handle);
}

// Does no waiting of its own: the timeout is only logged.
PHONEHOME_EXPORT LONG PingServer(DWORD handle, DWORD timeout)
{
    phonehomestandin::LogCall(Library, "PingServer", {Number(handle), Number(timeout)});
    return phonehomestandin::Status(Library, "PingServer");
}

// The product is logged but not remembered. GetProductMessageCount and GetProductMessageId take
// name and version again, so their answers do not depend on this call.
PHONEHOME_EXPORT LONG SetInstallingProduct(DWORD handle, LPCWSTR name, LPCWSTR version)
{
    phonehomestandin::LogCall(Library, "SetInstallingProduct", {Number(handle), Text(name), Text(version)});
    return phonehomestandin::Status(Library, "SetInstallingProduct");
}

// Logs the same three texts that the distribution queries later use to build their section name;
// nothing is carried over to them.
PHONEHOME_EXPORT LONG SetInstallingDistribution(DWORD handle, LPCWSTR guid, LPCWSTR version,
                                                LPCWSTR languages)
{
    phonehomestandin::LogCall(Library, "SetInstallingDistribution",
                              {Number(handle), Text(guid), Text(version), Text(languages)});
    return phonehomestandin::Status(Library, "SetInstallingDistribution");
}

PHONEHOME_EXPORT LONG SetInstallingSuite(DWORD handle, LPCWSTR name, LPCWSTR version)
{
    phonehomestandin::LogCall(Library, "SetInstallingSuite", {Number(handle), Text(name), Text(version)});
    return phonehomestandin::Status(Library, "SetInstallingSuite");
}

// Starts no work. CheckGetNotifications takes its answer from its own status, so it does not
// depend on this call having come first.
PHONEHOME_EXPORT LONG StartGetNotifications(DWORD handle)
{
    return Simple("StartGetNotifications", handle);
}

PHONEHOME_EXPORT LONG CheckGetNotifications(DWORD handle)
{
    return Simple("CheckGetNotifications", handle);
}

PHONEHOME_EXPORT LONG CancelGetNotifications(DWORD handle)
{
    return Simple("CancelGetNotifications", handle);
}

// Name "App" with version "1.0" reads the section "Product App 1.0".
PHONEHOME_EXPORT LONG GetProductMessageCount(DWORD handle, LPCWSTR name, LPCWSTR version, LONG* count)
{
    phonehomestandin::LogCall(Library, "GetProductMessageCount", {Number(handle), Text(name), Text(version)});
    return Count("GetProductMessageCount", "Product " + Text(name) + " " + Text(version), count);
}

// Must build the section name exactly as GetProductMessageCount does, or the index would refer to
// a different list than the one counted.
PHONEHOME_EXPORT LONG GetProductMessageId(DWORD handle, LPCWSTR name, LPCWSTR version, LONG index,
                                          VARIANT* id)
{
    phonehomestandin::LogCall(Library, "GetProductMessageId",
                              {Number(handle), Text(name), Text(version), Number(index)});
    return MessageId("GetProductMessageId", "Product " + Text(name) + " " + Text(version), index, id);
}

// The languages text is part of the section name, so the same guid and version with other
// languages is a separate list.
PHONEHOME_EXPORT LONG GetDistributionMessageCount(DWORD handle, LPCWSTR guid, LPCWSTR version,
                                                  LPCWSTR languages, LONG* count)
{
    phonehomestandin::LogCall(Library, "GetDistributionMessageCount",
                              {Number(handle), Text(guid), Text(version), Text(languages)});
    return Count("GetDistributionMessageCount",
                 "Distribution " + Text(guid) + " " + Text(version) + " " + Text(languages), count);
}

PHONEHOME_EXPORT LONG GetDistributionMessageId(DWORD handle, LPCWSTR guid, LPCWSTR version, LPCWSTR languages,
                                               LONG index, VARIANT* id)
{
    phonehomestandin::LogCall(Library, "GetDistributionMessageId",
                              {Number(handle), Text(guid), Text(version), Text(languages), Number(index)});
    return MessageId("GetDistributionMessageId",
                     "Distribution " + Text(guid) + " " + Text(version) + " " + Text(languages), index, id);
}

// The "Suite" prefix keeps this list apart from that of a product with the same name and version.
PHONEHOME_EXPORT LONG GetSuiteMessageCount(DWORD handle, LPCWSTR name, LPCWSTR version, LONG* count)
{
    phonehomestandin::LogCall(Library, "GetSuiteMessageCount", {Number(handle), Text(name), Text(version)});
    return Count("GetSuiteMessageCount", "Suite " + Text(name) + " " + Text(version), count);
}

PHONEHOME_EXPORT LONG GetSuiteMessageId(DWORD handle, LPCWSTR name, LPCWSTR version, LONG index, VARIANT* id)
{
    phonehomestandin::LogCall(Library, "GetSuiteMessageId",
                              {Number(handle), Text(name), Text(version), Number(index)});
    return MessageId("GetSuiteMessageId", "Suite " + Text(name) + " " + Text(version), index, id);
}

PHONEHOME_EXPORT LONG GetMessageTitle(DWORD handle, LPCWSTR id, VARIANT* title)
{
    return MessageText("GetMessageTitle", "Title", handle, id, title);
}

PHONEHOME_EXPORT LONG GetMessageBody(DWORD handle, LPCWSTR id, VARIANT* body)
{
    return MessageText("GetMessageBody", "Body", handle, id, body);
}

#ifndef TIDINGS_WITHOUT_MESSAGE_URL
// A build with TIDINGS_WITHOUT_MESSAGE_URL has no such export, so a caller that resolves it by
// name must cope with not finding it.
PHONEHOME_EXPORT LONG GetMessageUrl(DWORD handle, LPCWSTR id, VARIANT* url)
{
    return MessageText("GetMessageUrl", "Url", handle, id, url);
}
#endif

// Fills a LONG rather than a VARIANT, so it does its own logging and lookup instead of going
// through MessageText.
PHONEHOME_EXPORT LONG GetMessageSeverity(DWORD handle, LPCWSTR id, LONG* severity)
{
    phonehomestandin::LogCall(Library, "GetMessageSeverity", {Number(handle), Text(id)});
    if (severity != nullptr)
    {
        // An empty entry gives 0 without reaching std::stol, which throws on an empty string; "3"
        // gives 3.
        const std::string value = phonehomestandin::IniValue(Library, "Message " + Text(id), "Severity");
        *severity = value.empty() ? 0 : static_cast<LONG>(std::stol(value));
    }
    return phonehomestandin::Status(Library, "GetMessageSeverity");
}
